#!/bin/sh
# Save states across the two builds: each program runs for some frames on the
# native host and on the mipsel one (under qemu) and both write a state, which
# must be the same bytes. Then each host loads the state the other wrote and
# runs on: the pictures and sound that follow must be the same bytes on both.
# Usage: state_cross.sh NATIVE_HOST MIPSEL_HOST CONTENT[=NAME]...
# (MIPSEL_HOST is a command that starts the mipsel host, e.g. vantrel-host-run;
# CONTENT=NAME runs a copy of CONTENT named NAME, as a user names the file.)
set -u
NATIVE=$1; MIPSEL=$2; shift 2
. "$(dirname "$0")/../../tests/support/e2e_lib.sh"
OUT=$(mktemp -d); trap 'rm -rf "$OUT"' EXIT
RUN=90    # frames before the state
AFTER=45  # frames after it, every 15th frame compared

for arg in "$@"; do
  content=${arg%%=*}
  if [ "$content" != "$arg" ]; then
    cp "$content" "$OUT/${arg#*=}"; content="$OUT/${arg#*=}"
  fi
  name=$(basename "$content")
  for side in native mipsel; do
    [ $side = native ] && host=$NATIVE || host=$MIPSEL
    "$host" --quiet --frames $RUN --save-state "$OUT/$side.state" "$content" >"$OUT/log" 2>&1 ||
      { cat "$OUT/log"; fail "$name: $side host did not write a state"; }
  done
  cmp "$OUT/native.state" "$OUT/mipsel.state" ||
    fail "$name: the state after $RUN frames differs between x86-64 and mipsel"

  # each host from the other's state
  for pair in "native mipsel" "mipsel native"; do
    set -- $pair
    for side in native mipsel; do
      [ $side = native ] && host=$NATIVE || host=$MIPSEL
      rm -rf "$OUT/$side"; mkdir "$OUT/$side"
      "$host" --quiet --frames $AFTER --load-state "$OUT/$1.state" --png "$OUT/$side/f.png" --png-every 15 \
        --wav "$OUT/$side/a.wav" --save-state "$OUT/$side/end.state" "$content" >"$OUT/log" 2>&1 ||
        { cat "$OUT/log"; fail "$name: $side host could not go on from the $1 state"; }
    done
    for f in "$OUT"/native/*; do
      cmp "$f" "$OUT/mipsel/$(basename "$f")" ||
        fail "$name: $(basename "$f") after the $1 state differs between the builds"
    done
    [ -s "$OUT/native/a.wav" ] || fail "$name: no sound written"
  done
  echo "ok: $name: same state and same $AFTER frames after it on both builds, either way"
done
echo "PASS"
