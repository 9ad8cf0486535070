#!/bin/sh
# Checks that every C and C++ source of the project is formatted as
# .clang-format says; lists the files that are not. Usage: check_format.sh ROOT
set -eu
root=$1
cd "$root"
if ! command -v clang-format >/dev/null 2>&1; then
  echo "clang-format is not installed" >&2
  exit 1
fi
files=$(git ls-files '*.cpp' '*.h' '*.c' 2>/dev/null | grep -v '^fuzz/corpus/' || true)
if [ -z "$files" ]; then
  files=$(find app workflow record ids image ui device config wire platform components sim tests bench fuzz \
            \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -not -path 'fuzz/corpus/*' 2>/dev/null)
fi
bad=0
for f in $files; do
  if ! clang-format --style=file --dry-run --Werror "$f" >/dev/null 2>&1; then
    echo "not formatted: $f (clang-format -i $f)"
    bad=1
  fi
done
[ "$bad" = 0 ] && echo "sources: formatted"
exit "$bad"
