#!/usr/bin/env bash
# scripts/check-format on a small repository of its own: it fails on a file clang-format would
# change and names that file (and only it), it leaves files outside git and CMake templates alone,
# and it passes once the file is formatted.
# Usage: check_format.sh SOURCE_DIR
set -euo pipefail
src=$(realpath "$1")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }

cd "$tmp"
git init -q .
cp "$src/.clang-format" .
mkdir -p lib
printf 'int tidy(int a) {\n  return a + 1;\n}\n' >lib/tidy.cpp
printf 'int  messy( int a ){return a+1;}\n' >lib/messy.hpp
printf 'int  untracked( int a ){return a+1;}\n' >lib/untracked.cpp
printf 'int  v = @VALUE@ ;\n' >lib/values.hpp.in
git add lib/tidy.cpp lib/messy.hpp lib/values.hpp.in .clang-format

if "$src/scripts/check-format" "$tmp" >out.txt 2>&1; then
  fail "a mis-formatted file passed"
fi
grep -q "lib/messy.hpp" out.txt || fail "the mis-formatted file is not named"
grep -q "tidy\|untracked\|values" out.txt && fail "a file that is fine or not checked is named"

clang-format -i lib/messy.hpp
"$src/scripts/check-format" "$tmp" >out.txt 2>&1 || fail "a formatted tree failed: $(cat out.txt)"
[[ $status == 0 ]] || cat out.txt
exit $status
