#!/usr/bin/env bash
# Two runs of scripts/package, each building from nothing in its own folder,
# must leave the same release files byte for byte: the executables of both
# programs, for Linux and Windows, and a SHA256SUMS that sha256sum -c accepts
# in that folder. No executable may hold the source or build folder's path,
# and the packaged .exe files must keep their manifest and version
# information through strip.
# Usage: reproducible_package.sh SOURCE_DIR WORK_DIR VERSION DESCRIPTION STORE_DESCRIPTION
# Exits 77 (skipped) when the MinGW-w64 tools are missing.
set -euo pipefail
src=$1 work=$2 version=$3 description=$4 store_description=$5
here=$(dirname "$(readlink -f "$0")")

missing=()
for tool in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-windres \
  x86_64-w64-mingw32-strip x86_64-w64-mingw32-objdump strip sha256sum python3; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
[[ -e /usr/x86_64-w64-mingw32/include/zlib.h ]] || missing+=("MinGW-w64 zlib")
if ((${#missing[@]})); then
  echo "skipped: ${missing[*]} missing"
  exit 77
fi

# Folders of different names and lengths: a path that leaks into a binary
# shows up as a difference.
first=$work/first
second=$work/second-package-run
rm -rf "$work"
mkdir -p "$work"
# One run after the other: a time stamp that gets into a file differs
# between them.
for run in "$first" "$second"; do
  echo "scripts/package --build-prefix $run"
  if ! "$src/scripts/package" --no-install-deps --build-prefix "$run" --dist "$run/dist" \
    >"$run.log" 2>&1; then
    cat "$run.log"
    echo "FAIL: scripts/package --build-prefix $run failed"
    exit 1
  fi
done

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

executables="savefile-extractor savefile-extractor.exe savefile-store savefile-store.exe"
files="SHA256SUMS $executables"
for run in "$first" "$second"; do
  listed=$(cd "$run/dist" && ls -A | tr '\n' ' ')
  [[ $listed == "$files " ]] || fail "$run/dist holds $listed, not $files"
done

for file in $files; do
  if ! cmp -s "$first/dist/$file" "$second/dist/$file"; then
    fail "$file differs between the two runs; first differing bytes (offset, octal values):"
    cmp -l "$first/dist/$file" "$second/dist/$file" | head -5 || true
  fi
done

for run in "$first" "$second"; do
  sums=$run/dist/SHA256SUMS
  # One line per executable: the digest, two spaces, the name relative to
  # the folder.
  lines_ok=1
  for exe in $executables; do
    grep -qxE "[0-9a-f]{64}  ${exe//./\\.}" "$sums" || lines_ok=
  done
  if [[ -z $lines_ok || $(wc -l <"$sums") -ne 4 ]]; then
    fail "$sums is not one line for each executable:"
    cat "$sums"
  fi
  (cd "$run/dist" && sha256sum --strict --quiet -c SHA256SUMS) || fail "sha256sum -c rejects $sums"
  for exe in $executables; do
    for path in "$src" "$run"; do
      if grep -qaF "$path" "$run/dist/$exe"; then fail "$run/dist/$exe holds the path $path"; fi
    done
  done
done

python3 "$here/check_resources.py" --version "$version" --description "$description" \
  "$first/dist/savefile-extractor.exe" || fail "resources of the packaged savefile-extractor.exe"
python3 "$here/check_resources.py" --version "$version" --description "$store_description" \
  --product savefile-store "$first/dist/savefile-store.exe" || fail "resources of the packaged savefile-store.exe"

if ((failures)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "two package runs gave the same release files"
