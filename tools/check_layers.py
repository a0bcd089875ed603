#!/usr/bin/env python3
"""Fails when a file of src/ includes a header of a folder above its own.

Each folder of src/ has a level; a file may include headers of its own folder
and of folders on lower levels, never of a folder on its own level or above.
A folder missing from the table fails too, so a new folder is placed on
purpose. The exceptions are the ties still to be cut, each with its reason;
one that no longer occurs fails as well, so the list cannot outlive them.

    check_layers.py <src folder>
"""
import pathlib
import re
import sys

LEVELS = {
    "host": -1,
    "core": 0,
    "os": 1,
    "catalogue": 2, "session": 2, "net": 2,
    "status": 3, "rclone": 3,
    "sources": 4,
    "transfer": 5, "platform": 5,
    "auth": 6, "bridge": 6, "housekeeping": 6, "imports": 6, "ntfs": 6,
    "app": 7,
}

# (including folder, included header) -> why it may still run upwards.
EXCEPTIONS = {
    ("rclone", "platform/proxy.h"): "the runner hands the program's proxy to every rclone process",
    ("sources", "platform/http_client.h"): "the Graph and Dropbox requests use the platform's HTTP client",
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/([^"]+)"', re.M)


def main(src: pathlib.Path) -> int:
    problems, seen = [], set()
    for folder in sorted(p for p in src.iterdir() if p.is_dir()):
        own = folder.name
        if own not in LEVELS:
            problems.append(f"{own}/: a folder with no level in tools/check_layers.py")
            continue
        for f in sorted(folder.rglob("*")):
            if f.suffix not in (".h", ".cpp"):
                continue
            for other, rest in INCLUDE.findall(f.read_text(encoding="utf-8", errors="replace")):
                if other == own or other not in LEVELS or LEVELS[other] < LEVELS[own]:
                    continue
                key = (own, f"{other}/{rest}")
                if key in EXCEPTIONS:
                    seen.add(key)
                    continue
                problems.append(f"{f.relative_to(src)} includes {other}/{rest}: "
                                f"{other}/ is not below {own}/")
    for key in sorted(set(EXCEPTIONS) - seen):
        problems.append(f"the exception for {key[0]}/ -> {key[1]} no longer occurs: remove it")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(pathlib.Path(sys.argv[1])))
