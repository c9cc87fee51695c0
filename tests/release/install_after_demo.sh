#!/usr/bin/env bash
# The README's "cmake --install" works right after scripts/demo's build,
# which builds only the programs (and the sample store's writer): whatever
# is installed is built with the programs. The files the install rules take
# from the build folder (completion, compressed man pages and changelog) are
# removed first, as in a build folder where nothing else was ever built;
# then the build command of scripts/demo and the install command of
# README.md run as written there, the folder and the prefix aside.
# Usage: install_after_demo.sh SOURCE_DIR BUILD_DIR WORK_DIR
set -euo pipefail
src=$1 build=$2 work=$3

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The demo's build command, and the README's install command.
build_command=$(grep -E '^cmake --build "\$build" ' "$src/scripts/demo") ||
  { echo "FAIL: no 'cmake --build \"\$build\" ...' line in scripts/demo"; exit 1; }
install_command=$(grep -E '^ *cmake --install build/native --prefix ' "$src/README.md" | head -1 | sed 's/^ *//') ||
  { echo "FAIL: no 'cmake --install build/native --prefix ...' line in README.md"; exit 1; }

built_files=("$build/completions/savefile-store" "$build/changelog.gz"
  "$build/man/savefile-extractor.1.gz" "$build/man/savefile-store.1.gz")
# Whatever happens, the build folder gets its files back for the other tests.
trap 'cmake --build "$build" --target installed-files >/dev/null 2>&1 || true' EXIT
rm -f "${built_files[@]}"

rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
echo "$build_command"
(export build; eval "$build_command") >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
install_command=${install_command/build\/native/\"\$build\"}
install_command=$(sed -E 's/--prefix +[^ ]+/--prefix "$prefix"/' <<<"$install_command")
echo "$install_command"
(eval "$install_command") >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "the install failed"; }

for file in "${built_files[@]}"; do
  [[ -f $file ]] || fail "building the programs did not build $file"
done
for installed in bin/savefile-store share/bash-completion/completions/savefile-store \
  share/man/man1/savefile-store.1.gz share/doc/savefile-extractor/changelog.gz; do
  [[ -s $prefix/$installed ]] || fail "$installed is not installed"
done

if ((failures)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "the README's install after the demo's build installed everything"
