#!/bin/sh
# Applies the repository's .clang-format to every tracked C++ source and
# header under src, tests and tools. Hand-laid tables are fenced with
# "clang-format off" / "clang-format on" comments and stay as written.
# Usage: sh tools/format.sh [--check]   (--check changes nothing and fails
# when a file would change)
set -e
cd "$(dirname "$0")/.."
FORMAT=${CLANG_FORMAT:-clang-format}
files=$(git ls-files -- src tests tools | grep -E '\.(cpp|h)$')
if [ "$1" = "--check" ]; then
  # shellcheck disable=SC2086
  $FORMAT --dry-run -Werror $files
else
  # shellcheck disable=SC2086
  $FORMAT -i $files
fi
