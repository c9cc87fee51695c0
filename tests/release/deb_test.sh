#!/usr/bin/env bash
# The Debian package that "cpack -G DEB" makes from a build folder: its
# control fields (name, version from project(), architecture, maintainer,
# section, description, and dependencies that dpkg-shlibdeps computed), its
# files (exactly those of the install rules, under /usr, owned by root, in
# sorted order, each with the time SOURCE_DATE_EPOCH gives), and the programs
# run from a throwaway root it is unpacked into.
# Usage: deb_test.sh BUILD_DIR WORK_DIR VERSION
# Exits 77 (skipped) when dpkg-deb or dpkg-shlibdeps is missing.
set -euo pipefail
build=$1 work=$2 version=$3

missing=()
for tool in cpack dpkg dpkg-deb dpkg-shlibdeps file; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if ((${#missing[@]})); then
  echo "skipped: ${missing[*]} missing"
  exit 77
fi

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

rm -rf "$work"
mkdir -p "$work/run"
# 2025-12-06 05:46:40 UTC.
export SOURCE_DATE_EPOCH=1765000000
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/cpack" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; exit 1; }
arch=$(dpkg --print-architecture)
deb=$work/cpack/savefile-extractor_${version}_$arch.deb
[[ -f $deb ]] || { echo "FAIL: no $deb; cpack made: $(ls "$work/cpack")"; exit 1; }

field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == savefile-extractor ]] || fail "Package: $(field Package)"
[[ $(field Version) == "$version" ]] || fail "Version: $(field Version), not $version"
[[ $(field Architecture) == "$arch" ]] || fail "Architecture: $(field Architecture)"
[[ $(field Section) == utils ]] || fail "Section: $(field Section)"
[[ $(field Maintainer) =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer is no 'Name <address>': $(field Maintainer)"
description=$(field Description)
[[ $(head -1 <<<"$description") == "Copy Xbox Game Pass for PC save games into ZIP archives" ]] ||
  fail "Description's first line: $(head -1 <<<"$description")"
(($(wc -l <<<"$description") > 1)) || fail "Description has no extended description"
# What the programs link to, as dpkg-shlibdeps found it: the C and C++
# libraries and zlib, each with a lowest version.
depends=$(field Depends)
for library in libc6 libstdc++6 zlib1g; do
  [[ $depends =~ (^|, )"$library"\ \(\>=\ [^\)]+\) ]] || fail "Depends names no $library (>= ...): $depends"
done
dpkg-deb -I "$deb" >"$work/info" || fail "dpkg-deb -I cannot read the package"

# Every file and folder: mode, owner, size, time, name.
listing=$(dpkg-deb -c "$deb")
names=$(awk '{ print $6 }' <<<"$listing")
expected="./usr/
./usr/bin/
./usr/bin/savefile-extractor
./usr/bin/savefile-store
./usr/share/
./usr/share/bash-completion/
./usr/share/bash-completion/completions/
./usr/share/bash-completion/completions/savefile-store
./usr/share/doc/
./usr/share/doc/savefile-extractor/
./usr/share/doc/savefile-extractor/LICENSE
./usr/share/doc/savefile-extractor/README.md
./usr/share/man/
./usr/share/man/man1/
./usr/share/man/man1/savefile-extractor.1
./usr/share/man/man1/savefile-store.1"
if [[ $names != "$expected" ]]; then
  fail "the package holds other files, or in another order, than expected:"
  diff <(echo "$expected") <(echo "$names") || true
fi
owners=$(awk '{ print $2 }' <<<"$listing" | sort -u)
[[ $owners == root/root ]] || fail "files not owned by root/root: $owners"
times=$(awk '{ print $4, $5 }' <<<"$listing" | sort -u)
[[ $times == "2025-12-06 05:46" ]] || fail "times other than SOURCE_DATE_EPOCH's: $times"
modes=$(awk '{ print $1, $6 }' <<<"$listing" | grep -vE '^(drwxr-xr-x .*/|-rwxr-xr-x ./usr/bin/.*|-rw-r--r-- ./usr/share/.*[^/])$' || true)
[[ -z $modes ]] || fail "files with unexpected modes: $modes"

# Unpacked into a throwaway root, the programs run from there.
root=$work/root
dpkg-deb -x "$deb" "$root"
out=$("$root/usr/bin/savefile-store" --version) || fail "savefile-store --version failed"
[[ $out == "savefile-store $version" ]] || fail "savefile-store --version printed '$out'"
status=0
out=$(cd "$work/run" && env -u LOCALAPPDATA "$root/usr/bin/savefile-extractor" </dev/null 2>&1) || status=$?
[[ $status == 1 ]] || fail "savefile-extractor ended with status $status, not 1"
[[ $out == *"Xbox Game Pass for PC savefile extractor"*"No supported games installed" ]] ||
  fail "savefile-extractor printed: $out"
file "$root/usr/bin/savefile-store" | grep -q 'not stripped' && fail "the packaged programs are not stripped"

if ((failures)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "$(basename "$deb"): fields, files and programs as expected"
