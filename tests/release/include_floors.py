#!/usr/bin/env python3
"""The floors of src/: which folder's files may include which.

Every file under src/ stands on a floor, and includes (with quotes) only files
of its own floor or of the floors it stands on, as FLOORS below says; an
include that climbs, or a file in a folder that has no floor yet, fails the
check with the file, the line and the rule. docs/LAYOUT.md draws the same
floors.

Usage: include_floors.py SRC_DIR
       include_floors.py --self-test WORK_DIR
"""
import pathlib
import re
import shutil
import sys

# The files at the top of src/ that every floor may use: failures, text
# helpers, text made harmless for a terminal, and names compared as Windows'
# file systems compare them (Unicode simple case folding, with its table).
BASICS = {"errors", "text", "terminal_text", "unicode_case", "unicode_case_table"}
# The entry points, above everything.
ENTRIES = {"main.cpp", "store_main.cpp"}
# savefile-store's commands, one folder each.
COMMANDS = {"list", "export", "salvage", "verify", "place"}

_BELOW_LAYOUTS = {"store", "zip", "games", "binary", "platform", "basics"}
_BELOW_PROGRAM = {"layouts"} | _BELOW_LAYOUTS
_BELOW_STORE_CLI = {"program", "steam"} | _BELOW_PROGRAM

# What each floor may include besides itself. The ground is platform/ and the
# basics: each uses the other (errors.cpp asks the platform for the system's
# message text), nothing else.
FLOORS = {
    "basics": {"platform"},
    "platform": {"basics"},
    # The bounded little-endian reader, beneath both the store and the
    # archive reader.
    "binary": {"platform", "basics"},
    "zip": {"binary", "platform", "basics"},
    "store": {"binary", "platform", "basics"},
    "games": {"platform", "basics"},
    "steam": {"games", "binary", "platform", "basics"},
    "layouts": _BELOW_LAYOUTS,
    # src/ itself: the extractor's run, its console dialogue, the progress
    # line and the writing of a save archive.
    "program": _BELOW_PROGRAM,
    # The job-events interface: what a long job tells whoever started it,
    # beneath every job, so that the commands' work reports through it.
    "core": _BELOW_PROGRAM | {"program"},
    # What the commands share stands beneath them all.
    "store_cli/common": {"core"} | _BELOW_STORE_CLI,
    # The placing's work (plan, files, backup, record, journal, source):
    # over what the commands share, beneath place's command and the jobs,
    # so that the window places through the same code; it never prints.
    "core/place": {"core", "store_cli/common"} | _BELOW_STORE_CLI,
    # The check of archives (what verify finds, as a report): on the same
    # floor as the placing's work, beneath verify's command, the jobs and
    # the window, so that both front ends check through the same code.
    "core/verify": {"core", "store_cli/common"} | _BELOW_STORE_CLI,
    # A command: what they share, the command line's options, and the survey
    # of stores (list/) that export, salvage and verify build on; never
    # another command's own files, nor the dispatch.
    "store_cli/command": {"core", "core/place", "core/verify", "store_cli/common", "store_cli/command_line", "store_cli/list"} | _BELOW_STORE_CLI,
    # The dispatch and the command line, over every command.
    "store_cli": {"core", "core/place", "core/verify", "store_cli/command", "store_cli/common", "store_cli/command_line", "store_cli/list"}
    | _BELOW_STORE_CLI,
    "entry": {"store_cli", "store_cli/command_line", "core/place", "core/verify"} | _BELOW_STORE_CLI,
    # The jobs the two front ends share (the survey, the backup), each a
    # request, its events and a report: over the commands' work, beneath
    # the front ends.
    "core/jobs": {"core", "core/place", "core/verify", "store_cli/common", "store_cli/command_line", "store_cli/list", "store_cli/command"}
    | _BELOW_STORE_CLI,
    # The window's logic, plain C++: the jobs, never the command line's
    # front end.
    "window": {"core", "core/jobs", "core/place", "core/verify"} | _BELOW_STORE_CLI,
    # The window's Win32 code and its entry point.
    "window/win32": {"window", "core", "core/jobs", "core/place", "core/verify"} | _BELOW_STORE_CLI,
}


def floor_of(rel: pathlib.PurePosixPath, included: bool = False) -> str | None:
    """The floor of a file, by its path under src/; None for a folder with no
    floor. The command line stands with the dispatch, but the commands may
    include it (for their options): as an included file it has a floor of
    its own."""
    parts = rel.parts
    if len(parts) == 1:
        if parts[0] in ENTRIES:
            return "entry"
        return "basics" if rel.stem in BASICS else "program"
    top = parts[0]
    if top in ("core", "window"):
        return f"{top}/{parts[1]}" if len(parts) > 2 and f"{top}/{parts[1]}" in FLOORS else (top if len(parts) == 2 else None)
    if top == "store_cli":
        if len(parts) == 2:
            return "store_cli/command_line" if included and rel.stem == "command_line" else "store_cli"
        if parts[1] == "common":
            return "store_cli/common"
        if parts[1] in COMMANDS:
            return "store_cli/list" if parts[1] == "list" else "store_cli/command"
        return None
    return top if top in FLOORS else None


# list/ is a command like the others, which the other commands may include.
FLOORS["store_cli/list"] = FLOORS["store_cli/command"]


def may_include(source: str, target: str) -> bool:
    if source == target:
        # A command includes its own folder, never another command's.
        return True
    return target in FLOORS[source]


INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def check(src: pathlib.Path) -> list[str]:
    faults = []
    files = sorted(p for p in src.rglob("*") if p.is_file() and p.suffix in {".cpp", ".hpp", ".h", ".inc"})
    if not files:
        return [f"no source files under {src}"]
    for path in files:
        rel = pathlib.PurePosixPath(path.relative_to(src).as_posix())
        source = floor_of(rel)
        if source is None:
            faults.append(f"{rel}: its folder stands on no floor (add it to {pathlib.Path(__file__).name} and docs/LAYOUT.md)")
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            name = m.group(1)
            if "/" not in name and (path.parent / name).exists():
                included = rel.parent / name  # beside the file
            else:
                included = pathlib.PurePosixPath(name)
            if not (src / included).exists():
                continue  # a generated file or a library's header
            target = floor_of(included, included=True)
            if target is None:
                faults.append(f"{rel}:{number}: includes {name}, in a folder that stands on no floor")
            elif source == "store_cli/command" and target == "store_cli/command" and rel.parts[1] != included.parts[1]:
                faults.append(f"{rel}:{number}: includes {name}: a command includes no other command's files (only list/)")
            elif not may_include(source, target):
                faults.append(f"{rel}:{number}: includes {name}: {source} may not include {target}")
    return faults


def self_test(work: pathlib.Path) -> int:
    """The check finds a climbing include, another command's file, and a
    folder with no floor, and passes a tree that keeps to the floors."""
    cases = {
        "zip includes the store": ({"zip/a.cpp": '#include "store/b.hpp"', "store/b.hpp": ""}, True),
        "store includes binary": ({"store/a.cpp": '#include "binary/b.hpp"', "binary/b.hpp": ""}, False),
        "platform includes binary": ({"platform/a.cpp": '#include "binary/b.hpp"', "binary/b.hpp": ""}, True),
        "store includes store_cli": ({"store/a.cpp": '#include "store_cli/common/b.hpp"',
                                      "store_cli/common/b.hpp": ""}, True),
        "common includes a command": ({"store_cli/common/a.cpp": '#include "store_cli/export/b.hpp"',
                                       "store_cli/export/b.hpp": ""}, True),
        "export includes verify": ({"store_cli/export/a.cpp": '#include "store_cli/verify/b.hpp"',
                                    "store_cli/verify/b.hpp": ""}, True),
        "verify includes list and common": ({"store_cli/verify/a.cpp": '#include "store_cli/list/b.hpp"\n'
                                                                      '#include "store_cli/common/c.hpp"',
                                             "store_cli/list/b.hpp": "", "store_cli/common/c.hpp": ""}, False),
        "a command includes the dispatch": ({"store_cli/list/a.cpp": '#include "store_cli/store_program.hpp"',
                                             "store_cli/store_program.hpp": ""}, True),
        "a command includes the command line": ({"store_cli/list/a.hpp": '#include "store_cli/command_line.hpp"',
                                                 "store_cli/command_line.hpp": '#include "store_cli/common/x.hpp"',
                                                 "store_cli/common/x.hpp": ""}, False),
        "a folder with no floor": ({"newfloor/a.cpp": ""}, True),
        "the window includes the command line": ({"window/a.cpp": '#include "store_cli/store_program.hpp"',
                                                  "store_cli/store_program.hpp": ""}, True),
        "the window includes a command's work": ({"window/win32/a.cpp": '#include "store_cli/export/b.hpp"',
                                                 "store_cli/export/b.hpp": ""}, True),
        "the window includes the jobs": ({"window/win32/a.cpp": '#include "core/jobs/b.hpp"\n'
                                                               '#include "window/c.hpp"',
                                          "core/jobs/b.hpp": '#include "store_cli/export/d.hpp"',
                                          "window/c.hpp": "", "store_cli/export/d.hpp": ""}, False),
        "the core's events include a command": ({"core/a.hpp": '#include "store_cli/common/b.hpp"',
                                                 "store_cli/common/b.hpp": ""}, True),
        "the placing's work includes place's command": ({"core/place/a.cpp": '#include "store_cli/place/b.hpp"',
                                                         "store_cli/place/b.hpp": ""}, True),
        "place's command includes the placing's work": ({"store_cli/place/a.cpp": '#include "core/place/b.hpp"\n'
                                                                                 '#include "store_cli/common/c.hpp"',
                                                         "core/place/b.hpp": '#include "store_cli/common/c.hpp"',
                                                         "store_cli/common/c.hpp": ""}, False),
        "the command line includes the window": ({"store_cli/a.cpp": '#include "window/b.hpp"',
                                                  "window/b.hpp": ""}, True),
        "errors.cpp uses the platform": ({"errors.cpp": '#include "platform/x.hpp"', "platform/x.hpp": ""}, False),
    }
    failed = 0
    for name, (tree, faulty) in cases.items():
        root = work / re.sub(r"\W+", "_", name)
        shutil.rmtree(root, ignore_errors=True)
        for rel, text in tree.items():
            (root / rel).parent.mkdir(parents=True, exist_ok=True)
            (root / rel).write_text(text + "\n")
        found = check(root)
        if bool(found) != faulty:
            print(f"FAIL: {name}: {'no fault found' if faulty else found}")
            failed += 1
    print(f"{len(cases) - failed} of {len(cases)} cases as expected")
    return 1 if failed else 0


def main() -> int:
    if len(sys.argv) == 3 and sys.argv[1] == "--self-test":
        return self_test(pathlib.Path(sys.argv[2]))
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    faults = check(pathlib.Path(sys.argv[1]))
    for f in faults:
        print(f"FAIL: {f}")
    if faults:
        print(f"{len(faults)} include(s) against the floors (see docs/LAYOUT.md)")
        return 1
    print("every include keeps to the floors")
    return 0


if __name__ == "__main__":
    sys.exit(main())
