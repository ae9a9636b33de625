#!/bin/sh
# Writes the seed inputs of fuzz_cue: real cue sheets with track files made
# by sox and oggenc, in the harness's input layout (see fuzz_cue.cpp).
# Usage: cue_seeds.sh DIR
set -eu
OUT=$1
mkdir -p "$OUT"
T=$(mktemp -d); trap 'rm -rf "$T"' EXIT

sox -n -r 44100 -c 2 -b 16 "$T/b.wav" synth 0.05 sine 440
sox -n -r 44100 -c 2 -b 16 -e signed-integer -L -t raw "$T/a.bin" synth 0.05 sine 330
sox -n -r 44100 -c 2 -b 16 "$T/long.wav" synth 0.3 sine 220
oggenc -Q -o "$T/c.ogg" "$T/long.wav"
sox -n -r 48000 -c 1 -b 16 "$T/mono.wav" synth 0.1 sine 220
oggenc -Q -o "$T/mono.ogg" "$T/mono.wav"

byte() { printf "\\$(printf %03o "$1")"; }
# entry NAME_INDEX FILE: one track file of the input
entry() { n=$(wc -c <"$2"); byte "$1"; byte $((n & 255)); byte $((n >> 8)); cat "$2"; }
# seed NAME FLAGS SHEET [INDEX FILE]...
seed() {
  name=$1 flags=$2 sheet=$3; shift 3
  { byte "$flags"; printf '%b' "$sheet"; byte 0
    while [ $# -ge 2 ]; do entry "$1" "$2"; shift 2; done; } >"$OUT/$name"
}

seed plain-wav-and-raw 4 'FILE "data.iso" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\nFILE "b.wav" WAVE\n  TRACK 02 AUDIO\n    PREGAP 00:02:00\n    INDEX 01 00:00:00\nFILE a.bin BINARY\n  TRACK 03 AUDIO\n    INDEX 01 00:00:00\n' 1 "$T/b.wav" 0 "$T/a.bin"
seed tabs-crlf-bom-ogg 5 '\357\273\277FILE "data.iso" BINARY\r\n\tTRACK 01 MODE1/2048\r\n\t\tINDEX 01 00:00:00\r\nFILE "c.ogg" OGG\r\n\tTRACK 02 AUDIO\r\n\t\tINDEX 01 00:00:00\r\n' 2 "$T/c.ogg"
seed lowercase-quoted-blank 4 'file "data.iso" binary\n  track 01 mode1/2048\n    index 1 00:00:00\nfile "Track 04.wav" wave\n  track 02 audio\n    index 01 00:00:00\n' 3 "$T/b.wav"
seed single-bin-index00 5 'REM one file\nFILE "data.bin" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    INDEX 00 00:00:10\n    INDEX 01 00:00:12\n  TRACK 03 AUDIO\n    PREGAP 00:00:30\n    INDEX 01 00:00:15\n'
seed beside-data-image 6 'FILE "data.iso" BINARY\n TRACK 01 MODE1/2048\n  INDEX 01 00:00:00\nFILE "song.wav" WAVE\n TRACK 02 AUDIO\n  INDEX 01 00:00:00\nFILE "b.wav" WAVE\n TRACK 03 AUDIO\n  INDEX 01 00:00:00\n' 1 "$T/b.wav"
seed cartridge-audio 7 'FILE "song.wav" WAVE\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\nFILE "a.bin" BINARY\n TRACK 02 AUDIO\n  INDEX 01 00:00:00\n' 0 "$T/a.bin"
seed capitals-absolute-missing 1 'FILE "/nonexistent/data.iso" BINARY\n TRACK 01 MODE1/2048\n  INDEX 01 00:00:00\n'
seed mono-ogg-refused 5 'FILE "data.iso" BINARY\n TRACK 01 MODE1/2048\n  INDEX 01 00:00:00\nFILE "c.ogg" OGG\n TRACK 02 AUDIO\n  INDEX 01 00:00:00\n' 2 "$T/mono.ogg"
seed junk 0 '\001\002garbage \377\376\n\tTRACK xx\n'
seed entry-points 12 'FILE "data.iso" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\nFILE "b.wav" WAVE\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n' 1 "$T/b.wav"
seed entry-points-refused 9 'FILE "none.bin" BINARY\n TRACK 01 MODE1/2352\n'
