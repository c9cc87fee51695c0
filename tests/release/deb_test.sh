#!/usr/bin/env bash
# The Debian package that "cpack -G DEB" makes from a build folder: its
# control fields (name, version from project(), architecture, maintainer,
# section, description, and dependencies that dpkg-shlibdeps computed), its
# files (exactly those of the install rules, under /usr, owned by root, in
# sorted order, each with the time SOURCE_DATE_EPOCH gives), and the programs
# run from a throwaway root it is unpacked into; the man pages and the
# changelog compressed as Debian wants, the copyright file in Debian's
# machine-readable format, and lintian finding no error or warning.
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
./usr/share/doc/savefile-extractor/README.md
./usr/share/doc/savefile-extractor/changelog.gz
./usr/share/doc/savefile-extractor/copyright
./usr/share/man/
./usr/share/man/man1/
./usr/share/man/man1/savefile-extractor.1.gz
./usr/share/man/man1/savefile-store.1.gz"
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

# What Debian's policy asks of the documentation: man pages and changelog
# compressed with gzip -9n (no name, no time), a changelog whose newest entry
# is this version, and the licence in the machine-readable copyright format.
doc=$root/usr/share/doc/savefile-extractor
for gz in "$doc/changelog.gz" "$root"/usr/share/man/man1/*.gz; do
  gzip -t "$gz" 2>/dev/null || { fail "$gz is not gzip"; continue; }
  # Flags (byte 3), time (4-7) and compression level (8): no name, no
  # time, best compression.
  header=$(od -An -tx1 -j3 -N6 "$gz" | tr -d ' 
')
  [[ $header == 000000000002 ]] || fail "$(basename "$gz") was not compressed with gzip -9n (header $header)"
done
newest=$(gzip -dc "$doc/changelog.gz" | head -1)
[[ $newest == "savefile-extractor ($version) "* ]] || fail "the changelog's newest entry is not $version: $newest"
head -1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not machine-readable: $(head -1 "$doc/copyright")"
grep -qx 'License: Expat' "$doc/copyright" || fail "the copyright file names no MIT (Expat) licence"
# The licence text itself is the LICENSE file's, line for line.
diff <(sed -n '/^Permission is hereby granted/,$p' "$(dirname "$0")/../../LICENSE")   <(sed -n '/^ Permission is hereby granted/,$p' "$doc/copyright" | sed 's/^ //; s/^\.$//') >/dev/null ||
  fail "the copyright file's licence text is not LICENSE's"

# lintian, as a Debian user would run it: no error, and no warning but those
# listed here, each of which cannot apply to a package built outside Debian's
# archive.
if command -v lintian >/dev/null; then
  # Tags to suppress, each with the reason it cannot apply to a package
  # built outside Debian's archive; none today (lintian 2.116 finds no
  # error or warning, only information such as hardening-no-bindnow).
  suppressed=(
  )
  lintian_out=$(lintian --no-cfg --tag-display-limit 0 ${suppressed:+--suppress-tags "$(IFS=,; echo "${suppressed[*]}")"} "$deb" 2>&1) || true
  problems=$(grep -E '^[EW]: ' <<<"$lintian_out" || true)
  [[ -z $problems ]] || fail "lintian finds:
$problems"
else
  fail "lintian is missing (scripts/install-deps installs it)"
fi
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
