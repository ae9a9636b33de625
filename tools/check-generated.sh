#!/bin/sh
# Every generated file has one owner: no two targets of a Makefile build
# carry the rule that makes the same file (under a parallel build both can
# run it at once and one reads the other's half-written output).
# Usage: tools/check-generated.sh BUILD_DIR
set -e
dir=${1:?usage: check-generated.sh BUILD_DIR}
[ -f "$dir/Makefile" ] || { echo "check-generated: $dir is not a Makefile build"; exit 2; }
dups=$(find "$dir" -name build.make | while read -r f; do
  # a rule's target is the line before its "Generating" echo
  awk -v mk="$f" '/^[^\t#][^:]*: / { t = $1 } /Generating / { sub(":$", "", t); print t "\t" mk }' "$f"
done | sort -u | awk -F'\t' '{ n[$1]++; m[$1] = m[$1] "\n  " $2 } END { for (k in n) if (n[k] > 1) print k m[k] }')
if [ -n "$dups" ]; then
  echo "generated files with more than one owner:"
  echo "$dups"
  exit 1
fi
echo "every generated file has one owner"
