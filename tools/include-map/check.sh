#!/bin/sh
# Compares every include in src/ that crosses from one folder into another
# with the folder map in ARCHITECTURE.md ("Folders and what each may use"):
#  - the folder table: a row per folder of src/, its "uses" column the
#    folders (in backticks, comma-separated, or "none") whose headers it may
#    include;
#  - the header table: single headers any of the listed folders may include
#    without using the header's whole folder.
# Fails on an include the map does not allow, and on an entry of the map that
# no include needs any more (the map says what the code does, no more).
#   sh tools/include-map/check.sh [ARCHITECTURE.md] [src]
set -e
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
MAP=${1:-$ROOT/ARCHITECTURE.md}
SRC=${2:-$ROOT/src}
[ -f "$MAP" ] || { echo "$MAP missing" >&2; exit 1; }
[ -d "$SRC" ] || { echo "$SRC missing" >&2; exit 1; }

# "from-folder header file" for every cross-folder include
includes=$(cd "$SRC" && for f in */*; do
  [ -f "$f" ] || continue
  d=${f%%/*}
  sed -n 's/^[ \t]*#[ \t]*include[ \t]*"\([^"/]*\)\/\([^"]*\)".*/\1 \1\/\2/p' "$f" |
    while read -r dir header; do
      if [ "$dir" != "$d" ]; then echo "$d $header $f"; fi
    done
done)
folders=$(cd "$SRC" && for d in */; do echo "${d%/}"; done)

printf '%s\n--\n%s\n--\n%s\n' "$folders" "$includes" "$(cat "$MAP")" | awk '
function names(cell, out,    n, s) {
  n = 0
  s = cell
  while (match(s, /`[^`]*`/)) {
    out[++n] = substr(s, RSTART + 1, RLENGTH - 2)
    s = substr(s, RSTART + RLENGTH)
  }
  return n
}
function trim(s) { gsub(/^[ \t]+|[ \t]+$/, "", s); return s }
BEGIN { part = 0; bad = 0 }
$0 == "--" && part < 2 { part++; next }
part == 0 { exists[$0] = 1; next }
part == 1 { if (NF) { n_inc++; inc_from[n_inc] = $1; inc_hdr[n_inc] = $2; inc_file[n_inc] = $3 }; next }
/^## / { in_map = ($0 ~ /^## Folders and what each may use/); next }
!in_map || !/^\|/ { next }
{
  split($0, cell, "|")
  first = cell[2]; uses = trim(cell[4])
  if (first ~ /`src\//) {
    nf = names(first, fl)
    if (uses != "none" && uses !~ /^`[a-z0-9_]+`(, `[a-z0-9_]+`)*$/) {
      printf "ARCHITECTURE map: the uses of %s must be folder names (`name`, ...) or none: %s\n", trim(first), uses
      bad = 1
    }
    nu = names(uses, ul)
    for (i = 1; i <= nf; i++) {
      f = fl[i]; sub(/^src\//, "", f)
      if (!(f in exists)) { printf "ARCHITECTURE map: no folder src/%s\n", f; bad = 1 }
      row[f] = 1
      for (j = 1; j <= nu; j++) {
        if (!(ul[j] in exists)) { printf "ARCHITECTURE map: src/%s uses a folder that does not exist: %s\n", f, ul[j]; bad = 1 }
        allow[f SUBSEP ul[j]] = 1
      }
    }
  } else if (first ~ /`[a-z0-9_]+\/[^`]+`/) {
    names(first, hl)
    h = hl[1]
    single[h] = 1
    nu = names(uses, ul)
    for (j = 1; j <= nu; j++) single_user[h SUBSEP ul[j]] = 1
  }
}
END {
  for (f in exists) if (!(f in row)) { printf "ARCHITECTURE map: src/%s has no row in the folder table\n", f; bad = 1 }
  for (i = 1; i <= n_inc; i++) {
    from = inc_from[i]; h = inc_hdr[i]; to = h; sub(/\/.*/, "", to)
    if (!(to in exists)) continue
    if (h in single) {
      if ((h SUBSEP from) in single_user) { used_single[h SUBSEP from] = 1; continue }
      if (!((from SUBSEP to) in allow)) {
        printf "%s: includes %s, which the header table does not give to src/%s\n", inc_file[i], h, from
        bad = 1
      }
    } else if (!((from SUBSEP to) in allow)) {
      printf "%s: includes %s, but src/%s does not use src/%s in the folder table\n", inc_file[i], h, from, to
      bad = 1
    }
    used[from SUBSEP to] = 1
  }
  for (k in allow) if (!(k in used)) {
    split(k, p, SUBSEP)
    printf "ARCHITECTURE map: src/%s uses src/%s, but no file of it includes a header of src/%s (beside the header table)\n", p[1], p[2], p[2]
    bad = 1
  }
  for (k in single_user) if (!(k in used_single)) {
    split(k, p, SUBSEP)
    printf "ARCHITECTURE map: the header table gives %s to src/%s, which does not include it\n", p[1], p[2]
    bad = 1
  }
  exit bad
}'
