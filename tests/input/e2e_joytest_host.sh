#!/bin/sh
# The shared joy-test program through the test host with a per-frame input
# script: START and then X held on a 6-button pad in port 1 light up their
# letters in the first pad's row of the legend (U at cell 15,5, one letter
# every two cells: U D L R A B C S X Y Z M); X held on the 3-button pad of
# port 2 shows nothing.
# Usage: e2e_joytest_host.sh HOST JOY_TEST_ROM
set -u
HOST=$1; ROM=$2
. "$(dirname "$0")/../support/e2e_lib.sh" # fail
[ -r "$ROM" ] || { echo "SKIP: $ROM not found"; exit 0; }
OUT=$(mktemp -d); trap 'rm -rf "$OUT"' EXIT
cat >"$OUT/script" <<'SCRIPT'
# frame(s) port buttons
45-60 0 START
65-80 0 L
65-80 1 L
SCRIPT
"$HOST" --frames 80 --quiet --port-device 0=513 --port-device 1=257 --input "$OUT/script" \
  --png "$OUT/joy.png" --png-every 20 "$ROM" >"$OUT/log" 2>&1 || { cat "$OUT/log"; fail "vantrel-host failed"; }

python3 - "$OUT/joy-40.png" "$OUT/joy-60.png" "$OUT/joy-80.png" <<'PY' || exit 1
import struct, sys, zlib

def load(path):
    data = open(path, 'rb').read()
    assert data[:8] == b'\x89PNG\r\n\x1a\n', path
    pos, idat = 8, b''
    while pos < len(data):
        n, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b'IHDR':
            w, h, depth, ctype = struct.unpack('>IIBB', body[:10])
        elif kind == b'IDAT':
            idat += body
        pos += 12 + n
    bpp = {2: 3, 6: 4}[ctype]
    stride, raw = w * bpp, zlib.decompress(idat)
    rows, prev = [], bytearray(w * bpp)
    for y in range(h):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1: line[i] = (line[i] + a) & 255
            elif f == 2: line[i] = (line[i] + b) & 255
            elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return w, h, bpp, rows

def changed_cells(first, second):
    w, h, bpp, a = first
    _, _, _, b = second
    cells = set()
    for y in range(h):
        if a[y] != b[y]:
            for x in range(w):
                if a[y][x * bpp:x * bpp + 3] != b[y][x * bpp:x * bpp + 3]:
                    cells.add((x // 8, y // 8))
    return cells

base, start, x = (load(p) for p in sys.argv[1:4])
if base[:2] != (320, 224):
    print('FAIL: picture is %dx%d' % base[:2]); sys.exit(1)
for name, pic, want in (('START', start, {(15 + 2 * 7, 5)}), ('X', x, {(15 + 2 * 8, 5)})):
    got = changed_cells(base, pic)
    if got != want:
        print('FAIL: %s held: changed cells %s, expected %s' % (name, sorted(got), sorted(want)))
        sys.exit(1)
PY
echo "PASS"
