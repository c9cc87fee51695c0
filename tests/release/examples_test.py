#!/usr/bin/env python3
"""Every savefile-store example of the man page (its EXAMPLES section) and of
the README runs as written on Linux, against the demo's sample store.

The examples run in order, in one world: a scratch folder stands for the
file system's root under /mnt (so /mnt/c/Users/me/AppData/Local is the
sample store's LOCALAPPDATA, and /mnt/backup/Hades/wgs a copy of its Hades
store), and for HOME. An example with a Linux prompt ("$ ", or a ```sh block
of the README) runs in bash as written, with no LOCALAPPDATA unless an
example exported one; an example with a Windows prompt ("C:\\> ", or a
```bat block) gets --packages for the sample store, as LOCALAPPDATA names it
on Windows, and its drive paths (D:\\Saves) become folders of the scratch
folder. Each must end with status 0 and print no error (a filter that
matched nothing ends with 4, a missing store with 1). New examples, of new
commands too, are picked up as they are written.

Usage: examples_test.py MAKE_SAMPLE_STORE SAVEFILE_STORE MAN_PAGE README WORK_DIR
"""
import os
import re
import shutil
import subprocess
import sys

make_sample, program, man_page, readme, work = sys.argv[1:6]
failures = []


def fail(what):
    failures.append(what)
    print("FAIL: " + what)


def unroff(line):
    """A line of an .EX block as man shows it."""
    for escape, text in (("\\-", "-"), ("\\(rs", "\\"), ("\\e", "\\"), ("\\(dq", '"'), ("\\&", ""), ("\\(aq", "'")):
        line = line.replace(escape, text)
    return line


def man_examples(path):
    """(windows, command) for each example in the EXAMPLES section."""
    examples, in_section, in_block = [], False, False
    pending = None
    with open(path, encoding="utf-8") as f:
        for raw in f:
            raw = raw.rstrip("\n")
            if raw.startswith(".SH"):
                in_section = raw.split(None, 1)[1:] == ["EXAMPLES"]
                continue
            if not in_section:
                continue
            if raw.startswith(".EX"):
                in_block = True
                continue
            if raw.startswith(".EE"):
                in_block = False
                continue
            if not in_block or raw.startswith("."):
                continue
            line = unroff(raw)
            if pending is not None:
                pending = (pending[0], pending[1] + " " + line.strip())
            else:
                m = re.match(r"^(\$ |[A-Z]:\\[^>]*> )(.*)$", line)
                if not m:
                    continue
                pending = (m.group(1) != "$ ", m.group(2))
            if pending[1].endswith("\\"):
                pending = (pending[0], pending[1][:-1].rstrip())
                continue
            examples.append(pending)
            pending = None
    return examples


def readme_examples(path):
    """(windows, command) for each line of a ```sh or ```bat block of the
    README that runs savefile-store (after variable assignments, if any)."""
    examples, block = [], None
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("```"):
                block = line[3:].strip() if block is None else None
                continue
            if block in ("sh", "bat") and re.match(r"^([A-Za-z_]+=\S+ )*savefile-store\b", line):
                examples.append((block == "bat", line))
    return examples


root = os.path.abspath(work)
shutil.rmtree(root, ignore_errors=True)
mnt = os.path.join(root, "mnt")
home = os.path.join(root, "home")
bin_dir = os.path.join(root, "bin")
os.makedirs(home)
os.makedirs(bin_dir)
os.symlink(os.path.abspath(program), os.path.join(bin_dir, "savefile-store"))
local = os.path.join(mnt, "c/Users/me/AppData/Local")
subprocess.run([make_sample, "--leftovers", local], check=True, stdout=subprocess.DEVNULL)
packages = os.path.join(local, "Packages")
hades = [p for p in os.listdir(packages) if ".Hades_" in p]
if len(hades) != 1:
    fail(f"the sample store has no single Hades package: {hades}")
else:
    shutil.copytree(os.path.join(packages, hades[0], "SystemAppData", "wgs"), os.path.join(mnt, "backup/Hades/wgs"),
                    symlinks=True)


# The Steam version of Hades has run once through Proton (its save folder is
# in its prefix), and Control's through two Steam accounts (Steam Cloud's
# folder of each); Steam itself does not run.
steam = os.path.join(home, ".local/share/Steam")
os.makedirs(os.path.join(steam, "steamapps/compatdata/1145360/pfx/drive_c/users/steamuser/Documents/Saved Games/Hades"))
for account in ("12345678", "87654321"):
    os.makedirs(os.path.join(steam, "userdata", account, "870780/remote"))
# An archive written earlier, under the name the examples give it.
old_archives = os.path.join(home, "old")
subprocess.run([program, "export", "--packages", packages, "-g", "Hades", "-u", "Sample Gamer", "-q", "-o", old_archives], check=True,
               stdout=subprocess.DEVNULL)
written = [n for n in os.listdir(old_archives) if n.endswith(".zip")]
if len(written) != 1:
    fail(f"the sample's Hades export gave {written}")
else:
    os.rename(os.path.join(old_archives, written[0]),
              os.path.join(old_archives, "hades_Sample Gamer_2024-03-05_14_07_09.zip"))


def linux_paths(command):
    # /mnt/... lies in the scratch folder; ~ is HOME, which bash expands.
    return re.sub(r"(?<![\w/])/mnt/", mnt + "/", command)


def windows_paths(command):
    def drive(m):
        return os.path.join(mnt, m.group(1).lower(), m.group(2).replace("\\", "/"))
    return re.sub(r"\b([A-Za-z]):\\([^\s\"]*)", drive, command)


env = {k: v for k, v in os.environ.items() if k not in ("LOCALAPPDATA",)}
env.update(HOME=home, PATH=bin_dir + os.pathsep + env.get("PATH", ""), LC_ALL="C.UTF-8")
examples = [("man page", *e) for e in man_examples(man_page)] + [("README", *e) for e in readme_examples(readme)]
if not any(e[2].startswith("savefile-store ") for e in examples if e[0] == "man page"):
    fail(f"no savefile-store example found in the EXAMPLES section of {man_page}")
ran = 0
for source, windows, command in examples:
    m = re.match(r"^export ([A-Za-z_]+)=(\S+)$", command)
    if m and not windows:
        value = linux_paths(m.group(2))
        env[m.group(1)] = home + value[1:] if value.startswith("~") else value
        continue
    if re.match(r"^mkdir -p \S+$", command) and not windows:
        # A folder an example names is made as the example makes it.
        os.makedirs(os.path.join(home, command.split()[-1].removeprefix("~/")), exist_ok=True)
        continue
    if "savefile-store" not in command:
        continue
    shown = ("C:\\> " if windows else "$ ") + command
    run = windows_paths(command) + f" --packages '{packages}'" if windows else linux_paths(command)
    os.makedirs(os.path.join(mnt, "d"), exist_ok=True)
    for folder in re.findall(re.escape(mnt) + r"/[a-z]/[^\s\"']*", run):
        # A Windows drive's folder given to --out exists or is made; the
        # drive itself is there.
        os.makedirs(os.path.dirname(folder), exist_ok=True)
    result = subprocess.run(["bash", "-c", run], cwd=home, env=env, stdin=subprocess.DEVNULL,
                            capture_output=True, text=True)
    ran += 1
    errors = [line for line in result.stderr.splitlines() if "error:" in line]
    if result.returncode != 0 or errors:
        fail(f"{source}: {shown}\n  ended with status {result.returncode}\n  "
             + "\n  ".join((result.stderr or result.stdout).splitlines()[:8]))
    else:
        print(f"ok ({result.returncode}): {source}: {shown}")

if failures:
    print(f"{len(failures)} example(s) failed")
    sys.exit(1)
print(f"all {ran} examples ran as written")
