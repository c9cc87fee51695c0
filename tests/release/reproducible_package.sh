#!/usr/bin/env bash
# Two runs of scripts/package, each building from nothing in its own folder,
# must leave the same release files byte for byte: the executables of both
# programs, for Linux and Windows, the Windows zip, the Debian package, and a
# SHA256SUMS that sha256sum -c accepts in that folder. No executable may hold
# the source or build folder's path, and the packaged .exe files must keep
# their manifest and version information through strip. The zip holds the
# two .exe files as released, README.txt and LICENSE.txt with CRLF line
# ends, all with the last commit's time; the Debian package holds the Linux
# programs as released (its fields and files are deb_test.sh's). Neither
# run's builds print a warning.
# Usage: reproducible_package.sh SOURCE_DIR WORK_DIR VERSION DESCRIPTION STORE_DESCRIPTION
# Exits 77 (skipped) when the MinGW-w64 tools are missing.
set -euo pipefail
src=$1 work=$2 version=$3 description=$4 store_description=$5
here=$(dirname "$(readlink -f "$0")")

missing=()
for tool in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-windres \
  x86_64-w64-mingw32-strip x86_64-w64-mingw32-objdump strip sha256sum python3 \
  cpack dpkg-deb dpkg-shlibdeps file; do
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
# The first run builds every target, to see each one's warnings; the second
# only what the release files are made of.
only=()
for run in "$first" "$second"; do
  echo "scripts/package --build-prefix $run ${only[*]}"
  if ! "$src/scripts/package" --no-install-deps --build-prefix "$run" --dist "$run/dist" "${only[@]}" \
    >"$run.log" 2>&1; then
    cat "$run.log"
    echo "FAIL: scripts/package --build-prefix $run failed"
    exit 1
  fi
  only=(--released-only)
done

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The release builds (-O2 or -O3 inline and warn more than the builds the
# tests run) give no compiler or linker warning.
for run in "$first" "$second"; do
  warnings=$(grep -E '(^|[: ])warning:' "$run.log" || true)
  [[ -z $warnings ]] || fail "scripts/package --build-prefix $run printed warnings:
$warnings"
done

executables="savefile-extractor savefile-extractor.exe savefile-store savefile-store.exe"
zip=savefile-extractor-$version-windows-x64.zip
deb=savefile-extractor_${version}_$(dpkg --print-architecture).deb
released="$executables $zip $deb"
files="SHA256SUMS $released"
# The window's name holds a space: checked apart from the list.
window="Savefile Extractor.exe"
for run in "$first" "$second"; do
  [[ -f "$run/dist/$window" ]] || fail "$run/dist holds no $window"
  listed=$(cd "$run/dist" && LC_ALL=C ls -A | grep -vxF "$window" | tr '\n' ' ')
  wanted=$(tr ' ' '\n' <<<"$files" | LC_ALL=C sort | tr '\n' ' ')
  [[ $listed == "$wanted" ]] || fail "$run/dist holds $listed, not $wanted"
done

for file in $files; do
  if ! cmp -s "$first/dist/$file" "$second/dist/$file"; then
    fail "$file differs between the two runs; first differing bytes (offset, octal values):"
    cmp -l "$first/dist/$file" "$second/dist/$file" | head -5 || true
  fi
done

for run in "$first" "$second"; do
  sums=$run/dist/SHA256SUMS
  # One line per release file: the digest, two spaces, the name relative to
  # the folder.
  lines_ok=1
  for file in $released; do
    grep -qxE "[0-9a-f]{64}  ${file//./\\.}" "$sums" || lines_ok=
  done
  grep -qxE "[0-9a-f]{64}  Savefile Extractor\.exe" "$sums" || lines_ok=
  if [[ -z $lines_ok || $(wc -l <"$sums") -ne 7 ]]; then
    fail "$sums is not one line for each release file:"
    cat "$sums"
  fi
  (cd "$run/dist" && sha256sum --strict --quiet -c SHA256SUMS) || fail "sha256sum -c rejects $sums"
  for exe in $executables; do
    for path in "$src" "$run"; do
      if grep -qaF "$path" "$run/dist/$exe"; then fail "$run/dist/$exe holds the path $path"; fi
    done
  done
done

# The zip: its entries in order, the .exe files as released, the texts with
# CRLF line ends, every entry with the time of the last commit (UTC).
commit_time=$(git -C "$src" log -1 --format=%ct 2>/dev/null || echo 315532800)
python3 - "$first/dist" "$zip" "$src" "$version" "$commit_time" <<'PYTHON' || fail "the Windows zip"
import datetime, sys, zipfile
dist, name, src, version, seconds = sys.argv[1:]
failures = []
with zipfile.ZipFile(f"{dist}/{name}") as z:
    names = [i.filename for i in z.infolist()]
    want = ["Savefile Extractor.exe", "savefile-extractor.exe", "savefile-store.exe", "README.txt", "LICENSE.txt"]
    if names != want:
        failures.append(f"entries {names}, not {want}")
    if z.testzip() is not None:
        failures.append(f"entry {z.testzip()} fails its CRC-32")
    t = datetime.datetime.fromtimestamp(max(int(seconds), 315532800), datetime.timezone.utc)
    want_time = (t.year, t.month, t.day, t.hour, t.minute, t.second // 2 * 2)
    for i in z.infolist():
        if i.date_time != want_time:
            failures.append(f"{i.filename} has the time {i.date_time}, not {want_time}")
    for exe in ("Savefile Extractor.exe", "savefile-extractor.exe", "savefile-store.exe"):
        if exe in names and z.read(exe) != open(f"{dist}/{exe}", "rb").read():
            failures.append(f"{exe} is not the released {exe}")
    texts = {n: z.read(n) for n in ("README.txt", "LICENSE.txt") if n in names}
for n, text in texts.items():
    if text.replace(b"\r\n", b"").find(b"\n") >= 0 or text.replace(b"\r\n", b"").find(b"\r") >= 0:
        failures.append(f"{n} has a line end other than CRLF")
if "LICENSE.txt" in texts and texts["LICENSE.txt"] != open(f"{src}/LICENSE", "rb").read().replace(b"\n", b"\r\n"):
    failures.append("LICENSE.txt is not LICENSE")
readme = texts.get("README.txt", b"").decode()
if not readme.startswith(f"savefile-extractor {version} for Windows\r\n"):
    failures.append(f"README.txt starts {readme[:60]!r}")
for part in ("## Using it on Windows", "## savefile-store", "## Supported games", "## Licence"):
    if part not in readme:
        failures.append(f"README.txt has no '{part}'")
for part in ("## Using it on Linux", "## Building", "<!--"):
    if part in readme:
        failures.append(f"README.txt holds '{part}'")
for f in failures:
    print(f"FAIL: {f}")
sys.exit(1 if failures else 0)
PYTHON

# The Debian package holds the Linux programs as released.
cmp -s "$first/dist/$window" "$second/dist/$window" || fail "$window differs between the two runs"
dpkg-deb -x "$first/dist/$deb" "$first/deb-root"
for program in savefile-extractor savefile-store; do
  cmp -s "$first/deb-root/usr/bin/$program" "$first/dist/$program" ||
    fail "/usr/bin/$program in $deb is not the released $program"
done

python3 "$here/check_resources.py" --version "$version" --description "$description" \
  "$first/dist/savefile-extractor.exe" || fail "resources of the packaged savefile-extractor.exe"
python3 "$here/check_resources.py" --version "$version" --description "$store_description" \
  --product savefile-store "$first/dist/savefile-store.exe" || fail "resources of the packaged savefile-store.exe"
python3 "$here/check_resources.py" --version "$version" \
  --description "Savefile Extractor: see and back up Xbox Game Pass for PC save games" \
  --product "Savefile Extractor" "$first/dist/$window" || fail "resources of the packaged $window"

if ((failures)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "two package runs gave the same release files"
