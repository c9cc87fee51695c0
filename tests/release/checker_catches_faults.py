#!/usr/bin/env python3
"""check_resources.py must reject each fault a change to the program's
resource files could bring in. Each case changes one thing in a copy of
src/platform/windows/savefile-extractor.manifest or .rc.in, links the result
into a small .exe with the MinGW-w64 tools, and expects the checker to name
the fault; the unchanged files must pass.

Usage: checker_catches_faults.py --source-dir DIR --work-dir DIR
                                 --version X.Y.Z --description TEXT
Exits 77 (skipped) when the MinGW-w64 tools are missing.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_resources  # noqa: E402

WINDRES = "x86_64-w64-mingw32-windres"
CC = "x86_64-w64-mingw32-gcc-posix"

WIN7 = '      <supportedOS Id="{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"/>\n'
LONG_PATHS = ('<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">'
              'true</longPathAware>')

# (what goes wrong, file changed, text replaced, replacement, what the
# checker must say)
CASES = [
    ("asks for administrator rights", "manifest",
     'level="asInvoker"', 'level="requireAdministrator"', "not 'asInvoker'"),
    ("asks for UI access", "manifest",
     'uiAccess="false"', 'uiAccess="true"', "uiAccess"),
    ("sets the UTF-8 code page", "manifest",
     LONG_PATHS, LONG_PATHS + '\n      <activeCodePage xmlns='
     '"http://schemas.microsoft.com/SMI/2019/WindowsSettings">UTF-8</activeCodePage>',
     "activeCodePage"),
    ("turns long paths off", "manifest",
     ">true</longPathAware>", ">false</longPathAware>", "longPathAware"),
    ("long paths in the wrong namespace", "manifest",
     "SMI/2016/WindowsSettings", "SMI/2005/WindowsSettings", "longPathAware"),
    ("drops Windows 7", "manifest", WIN7, "", "Windows 7"),
    ("manifest is not XML", "manifest", "</assembly>", "</assembly", "well-formed"),
    ("manifest under ID 2", "rc", "\n1 24 ", "\n2 24 ", "not only ID 1"),
    ("no manifest", "rc", "\n1 24 ", "\n// 1 24 ", "not only ID 1"),
    ("a second manifest", "rc", "\n1 24 \"@SFE_MANIFEST_FILE@\"",
     "\n1 24 \"@SFE_MANIFEST_FILE@\"\n2 24 \"@SFE_MANIFEST_FILE@\"", "not only ID 1"),
    ("no version information", "rc", "\n1 VERSIONINFO", "\n2 VERSIONINFO", "not only ID 1"),
    ("FileVersion not the project's", "rc",
     '"FileVersion", "@PROJECT_VERSION@"', '"FileVersion", "0.9.0"', "FileVersion is '0.9.0'"),
    ("fixed file version not the project's", "rc",
     "FILEVERSION @PROJECT_VERSION_MAJOR@,", "FILEVERSION 9,", "fixed file version"),
    ("ProductName changed", "rc",
     '"ProductName", "@SFE_PRODUCT_NAME@"', '"ProductName", "Save Extractor"', "ProductName"),
    ("FileDescription missing", "rc",
     '      VALUE "FileDescription", "@SFE_FILE_DESCRIPTION@"\n', "", "FileDescription"),
    ("strings in a table Translation does not name", "rc",
     "0x0409, 1200", "0x0407, 1200", "not the Translation"),
]


def configure(template, values):
    return re.sub(r"@(\w+)@", lambda m: values[m.group(1)], template)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--work-dir", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--description", required=True)
    args = parser.parse_args()

    missing = [tool for tool in (WINDRES, CC) if shutil.which(tool) is None]
    if missing:
        print(f"skipped: {', '.join(missing)} not installed")
        return 77

    resources = os.path.join(args.source_dir, "src", "platform", "windows")
    with open(os.path.join(resources, "savefile-extractor.manifest")) as f:
        manifest = f.read()
    with open(os.path.join(resources, "savefile-extractor.rc.in")) as f:
        rc_template = f.read()

    work = args.work_dir
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    stub = os.path.join(work, "stub.c")
    with open(stub, "w") as f:
        f.write("int main(void) { return 0; }\n")
    subprocess.run([CC, "-c", "-o", stub + ".o", stub], check=True)

    major, minor, patch = args.version.split(".")

    def problems(name, manifest_text, rc_text):
        folder = os.path.join(work, re.sub(r"\W+", "-", name))
        os.makedirs(folder)
        manifest_file = os.path.join(folder, "app.manifest")
        with open(manifest_file, "w") as f:
            f.write(manifest_text)
        rc = os.path.join(folder, "app.rc")
        with open(rc, "w") as f:
            f.write(configure(rc_text, {
                "PROJECT_VERSION": args.version,
                "PROJECT_VERSION_MAJOR": major,
                "PROJECT_VERSION_MINOR": minor,
                "PROJECT_VERSION_PATCH": patch,
                "SFE_PRODUCT_NAME": check_resources.PRODUCT_NAME,
                "SFE_FILE_DESCRIPTION": args.description,
                "SFE_MANIFEST_FILE": manifest_file,
            }))
        obj, exe = rc + ".o", os.path.join(folder, "app.exe")
        subprocess.run([WINDRES, "-O", "coff", "-i", rc, "-o", obj], check=True)
        subprocess.run([CC, "-o", exe, stub + ".o", obj], check=True)
        with open(exe, "rb") as f:
            return check_resources.problems_of(f.read(), args.version, args.description)

    failures = []
    found = problems("unchanged", manifest, rc_template)
    if found:
        failures.append(f"unchanged resource files: checker reports {found}")
    for name, target, old, new, expected in CASES:
        text = manifest if target == "manifest" else rc_template
        if text.count(old) != 1:
            failures.append(f"{name}: {old!r} is in the {target} {text.count(old)} times, not once")
            continue
        changed = text.replace(old, new)
        found = problems(name, changed if target == "manifest" else manifest,
                         changed if target == "rc" else rc_template)
        if not any(expected in problem for problem in found):
            failures.append(f"{name}: checker reports {found}, nothing with {expected!r}")
        else:
            print(f"{name}: caught")

    for failure in failures:
        print(f"FAIL {failure}")
    print(f"{len(failures)} of {len(CASES) + 1} cases wrong" if failures
          else f"all {len(CASES) + 1} cases as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
