#!/usr/bin/env python3
"""The sample store that the README's demo salvages: with --leftovers,
savefile-store salvage recovers exactly what the sample leaves behind (an
older file list and a lost container in Hades, a data file no list names in
Control), newest first, each entry the data file's bytes with its time, and
changes nothing in the store; without leftovers it finds nothing (status 1).

Usage: salvage_sample_test.py MAKE_SAMPLE_STORE SAVEFILE_STORE WORK_DIR
"""
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import zipfile

make_sample, store_program, work = sys.argv[1:4]
failures = []


def fail(what):
    failures.append(what)
    print("FAIL: " + what)


def tree_digest(root):
    """Every name, size, time and content below root."""
    h = hashlib.sha256()
    for folder, dirs, files in sorted(os.walk(root)):
        dirs.sort()
        for name in sorted(files) + dirs:
            path = os.path.join(folder, name)
            st = os.lstat(path)
            h.update(f"{os.path.relpath(path, root)} {st.st_mode} {st.st_size} {st.st_mtime_ns}\n".encode())
            if os.path.isfile(path):
                with open(path, "rb") as f:
                    h.update(f.read())
    return h.hexdigest()


def salvage(local, out):
    r = subprocess.run([store_program, "salvage", "--packages", os.path.join(local, "Packages"), "-o", out,
                        "--json"], stdin=subprocess.DEVNULL, capture_output=True)
    return r.returncode, json.loads(r.stdout), r.stderr.decode(errors="replace")


shutil.rmtree(work, ignore_errors=True)
local = os.path.join(work, "Local")
out = os.path.join(work, "out")
subprocess.run([make_sample, "--leftovers", local], check=True, stdout=subprocess.DEVNULL)
before = tree_digest(local)
status, doc, err = salvage(local, out)
if status != 0:
    fail(f"salvage of the sample ended with {status}: {err}")
if tree_digest(local) != before:
    fail("salvage changed the store")

guid = "[0-9A-F]{32}"
# game -> entries in archive order: (name pattern, bytes, kind, time)
wanted = {
    "Control": [(rf"--autosave/unnamed/{guid}", 118000, "unlisted", "2023-10-11T12:00:00Z")],
    "Hades": [(rf"lost-{guid}/v1/Profile1\.sav", 37000, "lost_container", "2023-10-12T12:00:00Z"),
              (r"Hades/v2/Profile1\.sav", 39000, "older_list", "2023-10-10T12:00:00Z")],
}
written = [a for a in doc["archives"] if a["outcome"] == "written"]
others = {a["outcome"] for a in doc["archives"] if a["outcome"] != "written"}
if others != {"nothing_found"}:
    fail(f"users without leftovers end as {others}, not only nothing_found")
if sorted(a["game"] for a in written) != sorted(wanted):
    fail(f"archives written for {[a['game'] for a in written]}, not {sorted(wanted)}")
for a in written:
    want = wanted.get(a["game"], [])
    got = a["entries"]
    if len(got) != len(want):
        fail(f"{a['game']}: {len(got)} entries, not {len(want)}")
        continue
    with zipfile.ZipFile(a["path"]) as z:
        if z.testzip() is not None:
            fail(f"{a['path']}: a CRC-32 does not match")
        infos = z.infolist()
        if [i.filename for i in infos] != [e["name"] for e in got]:
            fail(f"{a['path']} holds {[i.filename for i in infos]}, the JSON says {[e['name'] for e in got]}")
            continue
        for (pattern, size, kind, time), e, info in zip(want, got, infos):
            if not re.fullmatch(pattern, e["name"]) or e["bytes"] != size or e["kind"] != kind or e["modified"] != time:
                fail(f"{a['game']}: {e['name']} {e['bytes']} {e['kind']} {e['modified']}, not {pattern} {size} {kind} {time}")
            with open(e["data_file"], "rb") as f:
                if z.read(info) != f.read():
                    fail(f"{a['game']}: {e['name']} does not hold the bytes of {e['data_file']}")
            # The archive's time is local time in two-second steps; the
            # tests run in UTC.
            stamp = "%04d-%02d-%02dT%02d:%02d:%02dZ" % info.date_time
            if stamp != time:
                fail(f"{a['game']}: {e['name']} carries the time {stamp}, not {time}")

# The sample without leftovers: nothing to salvage, nothing made.
plain = os.path.join(work, "Plain")
subprocess.run([make_sample, plain], check=True, stdout=subprocess.DEVNULL)
status, doc, err = salvage(plain, os.path.join(work, "plain-out"))
if status != 1 or os.path.exists(os.path.join(work, "plain-out")):
    fail(f"the sample without leftovers: status {status} (not 1), or an output folder was made")

sys.exit(1 if failures else 0)
