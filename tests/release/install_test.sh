#!/usr/bin/env bash
# "cmake --install" into a scratch prefix installs exactly the programs, their
# man pages, the bash completion, the README, the changelog and the licence
# (tests, tools and the benchmark nothing), and what it installs works from
# there: both
# programs run, man finds both pages under the prefix, and the completion
# loads and registers itself.
# Usage: install_test.sh BUILD_DIR WORK_DIR VERSION
set -euo pipefail
build=$1 work=$2 version=$3
prefix=$work/prefix

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

rm -rf "$work"
mkdir -p "$work/run"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; exit 1; }

expected="bin/savefile-extractor
bin/savefile-store
share/bash-completion/completions/savefile-store
share/doc/savefile-extractor/README.md
share/doc/savefile-extractor/changelog.gz
share/doc/savefile-extractor/copyright
share/man/man1/savefile-extractor.1.gz
share/man/man1/savefile-store.1.gz"
installed=$(cd "$prefix" && find . ! -type d -printf '%P\n' | LC_ALL=C sort)
if [[ $installed != "$expected" ]]; then
  fail "the prefix holds other files than expected:"
  diff <(echo "$expected") <(echo "$installed") || true
fi
for program in savefile-extractor savefile-store; do
  [[ -x $prefix/bin/$program ]] || fail "bin/$program is not executable"
done

out=$("$prefix/bin/savefile-store" --version) || fail "savefile-store --version failed"
[[ $out == "savefile-store $version" ]] || fail "savefile-store --version printed '$out'"

# With no LOCALAPPDATA the extractor finds no game: its banner, then that.
status=0
out=$(cd "$work/run" && env -u LOCALAPPDATA "$prefix/bin/savefile-extractor" </dev/null 2>&1) || status=$?
expected_out="Xbox Game Pass for PC savefile extractor
========================================
No supported games installed"
[[ $status == 1 ]] || fail "savefile-extractor ended with status $status, not 1"
[[ $out == "$expected_out" ]] || fail "savefile-extractor printed: $out"

if command -v man >/dev/null; then
  for page in savefile-extractor savefile-store; do
    found=$(MANPATH=$prefix/share/man man -w "$page" 2>/dev/null) || found=
    [[ $found == "$prefix/share/man/man1/$page.1.gz" ]] || fail "man -w $page under the prefix found '$found'"
  done
fi

bash -c 'source "$1" && complete -p savefile-store' _ \
  "$prefix/share/bash-completion/completions/savefile-store" >/dev/null ||
  fail "the installed completion does not register itself for savefile-store"

if ((failures)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "cmake --install gave the $(wc -l <<<"$expected") files, and they work from $prefix"
