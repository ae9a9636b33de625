#!/usr/bin/env python3
# Sends one command to RetroArch's command port and prints its answer.
# Usage: ra_command.py PORT COMMAND [SECONDS]; exit status 1 without an answer.
import socket
import sys

port, command = int(sys.argv[1]), sys.argv[2]
wait = float(sys.argv[3]) if len(sys.argv) > 3 else 2.0
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.settimeout(wait)
s.sendto(command.encode(), ("127.0.0.1", port))
try:
    reply, _ = s.recvfrom(65536)
except socket.timeout:
    sys.exit(1)
print(reply.decode(errors="replace").strip())
