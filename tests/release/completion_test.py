#!/usr/bin/env python3
"""savefile-store's bash completion as a person meets it: an interactive bash
in a pseudo-terminal, readline and all, with the completion loaded and
savefile-store replaced by a function that prints its arguments. Each case
types a line with Tab where a person presses it, then Enter, and checks the
words the command receives: what completion put on the line, as the shell
reads it back. Titles hold spaces and colons (a colon breaks words for
readline), so each is typed unquoted, in double and in single quotes.

Usage: completion_test.py COMPLETION_FILE
"""
import os
import pty
import select
import shutil
import sys
import tempfile

CASES = [
    # (what is typed, with \t for Tab; the words savefile-store receives)
    ("savefile-store ver\t", ["verify"]),
    ("savefile-store ex\t-g Hade\t", ["export", "-g", "Hades"]),
    ("savefile-store export --dr\t", ["export", "--dry-run"]),
    ("savefile-store export -g Wo\t", ["export", "-g", "Wo Long: Fallen Dynasty"]),
    ('savefile-store export -g "Wo\t', ["export", "-g", "Wo Long: Fallen Dynasty"]),
    ("savefile-store list --game 'A Pl\t", ["list", "--game", "A Plague Tale: Requiem"]),
    ("savefile-store export -g Wo\\ Long:\\ F\t", ["export", "-g", "Wo Long: Fallen Dynasty"]),
    ("savefile-store export --game=A\\ Pla\t", ["export", "--game=A Plague Tale: Requiem"]),
    ("savefile-store salvage -g Persona\\ 5\\ R\t", ["salvage", "-g", "Persona 5 Royal"]),
    ("savefile-store export -g SupergiantGames\t", ["export", "-g", "SupergiantGamesLLC.Hades_q53c1yqmx7pha"]),
    # Folders only for --out, files only of archives for verify.
    ("savefile-store export --out sa\t", ["export", "--out", "saves dir/"]),
    ("savefile-store verify ar\t", ["verify", "archive one.zip"]),
    ("savefile-store pla\t--into sa\t", ["place", "--into", "saves dir/"]),
    ("savefile-store place --from ar\t", ["place", "--from", "archive one.zip"]),
    ("savefile-store place --steam-u\t", ["place", "--steam-user"]),
]

PROMPT = b"READY> "
RESULT = b"RECEIVED:"


def read_until(fd, marker, buffer):
    """Reads from the terminal until `marker` is in what was read; returns
    what follows the first marker and what precedes it."""
    while marker not in buffer:
        ready, _, _ = select.select([fd], [], [], 20)
        if not ready:
            raise TimeoutError(f"no {marker!r} from bash; it wrote: {buffer!r}")
        chunk = os.read(fd, 4096)
        if not chunk:
            raise EOFError(f"bash ended; it wrote: {buffer!r}")
        buffer += chunk
    before, _, after = buffer.partition(marker)
    return before, after


def main():
    completion = os.path.abspath(sys.argv[1])
    scratch = tempfile.mkdtemp(prefix="completion-test-")
    try:
        os.mkdir(os.path.join(scratch, "saves dir"))
        for name in ("saves.txt", "archive one.zip", "archive.txt"):
            open(os.path.join(scratch, name), "w").close()
        rc = os.path.join(scratch, "rc")
        with open(rc, "w") as f:
            f.write(f"source '{completion}'\n"
                    "savefile-store() { printf 'RECEIVED:'; printf '<%s>' \"$@\"; printf '\\n'; }\n"
                    f"cd '{scratch}'\n"
                    "PS1='READY> '\n")
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": scratch, "TERM": "dumb",
               "INPUTRC": "/dev/null", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}
        pid, fd = pty.fork()
        if pid == 0:
            os.execvpe("bash", ["bash", "--noprofile", "--rcfile", rc, "-i"], env)
        failures = 0
        buffer = b""
        try:
            _, buffer = read_until(fd, PROMPT, buffer)
            for typed, expected in CASES:
                os.write(fd, typed.encode() + b"\r")
                # The echo of the line holds no marker: the function's output
                # does.
                _, buffer = read_until(fd, RESULT, buffer)
                line, buffer = read_until(fd, b"\n", buffer)
                got = line.decode().rstrip("\r")
                want = "".join(f"<{w}>" for w in expected)
                if got != want:
                    failures += 1
                    print(f"FAIL: {typed!r} gave {got}, not {want}")
                _, buffer = read_until(fd, PROMPT, buffer)
        finally:
            os.write(fd, b"exit\r")
            os.close(fd)
            os.waitpid(pid, 0)
        if failures:
            print(f"{failures} of {len(CASES)} cases failed")
            return 1
        print(f"{len(CASES)} completions as typed in an interactive bash")
        return 0
    finally:
        shutil.rmtree(scratch)


if __name__ == "__main__":
    sys.exit(main())
