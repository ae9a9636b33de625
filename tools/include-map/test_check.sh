#!/bin/sh
# The include check itself, on small trees: each case is a map, the
# includes of a two-folder tree and the line the check must print (or
# nothing, when it must pass).
#   sh tools/include-map/test_check.sh CHECK
set -e
CHECK=$1
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
fail=0

# case NAME USES-OF-a USES-OF-b HEADER-ROWS INCLUDES-OF-a/a.cpp EXPECTED
case_() {
  name=$1
  rm -rf "$T/src"
  mkdir -p "$T/src/a" "$T/src/b"
  printf '%b' "$5" >"$T/src/a/a.cpp"
  : >"$T/src/b/x.h"
  : >"$T/src/b/y.h"
  printf '%s\n' '# Map' '' '## Folders and what each may use' '' \
    '| folder | holds | uses |' '|---|---|---|' "| \`src/a\` | a | $2 |" "| \`src/b\` | b | $3 |" '' \
    '| header | holds | used by |' '|---|---|---|' >"$T/map.md"
  printf '%b' "$4" >>"$T/map.md"
  printf '%s\n' '' '## Next' '| `src/c` | outside the map | `a` |' >>"$T/map.md"
  if out=$(sh "$CHECK" "$T/map.md" "$T/src" 2>&1); then rc=0; else rc=1; fi
  if [ -z "$6" ]; then
    [ $rc = 0 ] || { echo "$name: should pass, printed: $out"; fail=1; }
  else
    [ $rc = 1 ] || { echo "$name: should fail"; fail=1; }
    echo "$out" | grep -qF -- "$6" || { echo "$name: expected \"$6\", printed: $out"; fail=1; }
  fi
}

case_ "folder used" '`b`' none '' '#include "b/x.h"\n' ''
case_ "own folder" none none '' '#include "a/z.h"\n#include "z.h"\n' ''
case_ "folder not in the row" none none '' '#include "b/x.h"\n' \
  'a/a.cpp: includes b/x.h, but src/a does not use src/b'
case_ "stale use" '`b`' none '' '' 'src/a uses src/b, but no file of it includes'
case_ "missing folder" '`b`, `c`' none '' '#include "b/x.h"\n' 'src/a uses a folder that does not exist: c'
case_ "prose in uses" 'the b headers' none '' '' 'must be folder names'
case_ "single header" none none '| `b/x.h` | x | `a` |\n' '#include "b/x.h"\n' ''
case_ "other header of the folder" none none '| `b/x.h` | x | `a` |\n' '#include "b/x.h"\n#include "b/y.h"\n' \
  'includes b/y.h, but src/a does not use src/b'
case_ "single header not given" none none '| `b/x.h` | x | `b` |\n' '#include "b/x.h"\n' \
  'includes b/x.h, which the header table does not give to src/a'
case_ "stale single header" '`b`' none '| `b/x.h` | x | `a` |\n' '#include "b/y.h"\n' \
  'gives b/x.h to src/a, which does not include it'
case_ "indented include" none none '' '#ifdef X\n  #  include "b/x.h"\n#endif\n' 'includes b/x.h'
rm -rf "$T/src/c"; mkdir -p "$T/src/c"
if sh "$CHECK" "$T/map.md" "$T/src" >"$T/out" 2>&1 || ! grep -q 'src/c has no row' "$T/out"; then
  echo "folder without a row: not reported"; fail=1
fi
[ $fail = 0 ] && echo "include check: every case as expected"
exit $fail
