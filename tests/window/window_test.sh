#!/usr/bin/env bash
# The window under Wine on a virtual display: tests/window/window_driver.cpp
# starts it, reads its lists, backs up, cancels a large backup, checks the
# backups (a damaged copy among them), recovers lost saves, moves Hades into
# a folder picked and undoes it, restores the backup into it the same way,
# and takes screenshots at 96 and 144 DPI (and of the Move and Check backups
# pages); here the archive is read back with
# Python's zipfile (a reader other than the program's), and the screenshots
# become WORK_DIR/window-96.png and window-144.png for a person to look at.
# Wine gets a prefix of its own, so that no other test's Wine session (with
# no display) is shared.
# Usage: window_test.sh SRC_DIR DRIVER_EXE WINDOW_EXE WORK_DIR
set -euo pipefail
src=$1 driver=$2 window=$3 work=$4

for tool in Xvfb bmptopnm pnmtopng; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is not installed (scripts/install-deps installs it)"
    exit 77
  fi
done
mkdir -p "$work"
work=$(realpath "$work")
export SFE_WINEPREFIX=$work/.wineprefix

# Xvfb picks a free display and writes its number.
rm -f "$work/display"
Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
cleanup() {
  WINEPREFIX=$SFE_WINEPREFIX /usr/lib/wine/wineserver -k 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 100); do
  [[ -s $work/display ]] && break
  sleep 0.1
done
[[ -s $work/display ]] || { echo "Xvfb did not start:"; cat "$work/xvfb.log"; exit 1; }
display=:$(head -n1 "$work/display")

winpath() {
  local p
  p=$(realpath -m -- "$1")
  printf 'Z:%s' "${p//\//\\}"
}

status=0
SFE_WIN_DISPLAY=$display "$src/scripts/wine-run" "$driver" test "$(winpath "$window")" "$(winpath "$work/run")" ||
  status=1

python3 - "$work/run/Backups" <<'PYTHON' || status=1
import pathlib, sys, zipfile
folder = pathlib.Path(sys.argv[1])
archives = sorted(p.name for p in folder.glob("*.zip"))
if len(archives) != 1 or not archives[0].startswith("hades_Player One_"):
    sys.exit(f"FAIL: the backup folder holds the archives {archives}, not one of Hades")
with zipfile.ZipFile(folder / archives[0]) as z:
    bad = z.testzip()
    names = sorted(z.namelist())
    if bad is not None:
        sys.exit(f"FAIL: {archives[0]}: {bad} fails its CRC-32")
    if names != ["Profile1.sav"]:
        sys.exit(f"FAIL: {archives[0]} holds {names}")
    print(f"{archives[0]}: {names}, read back whole")
PYTHON

for shot in window-96 window-144 check-96 move-96 moved-96 restore-moved-96; do
  if [[ -f $work/run/$shot.bmp ]]; then
    bmptopnm "$work/run/$shot.bmp" 2>/dev/null | pnmtopng >"$work/$shot.png" 2>/dev/null
    echo "screenshot: $work/$shot.png"
  fi
done
exit $status
