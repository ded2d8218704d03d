#!/usr/bin/env python3
"""Fails when a folder of src/ includes a header of a folder above it.

A folder may include its own headers and those of the folders written below
it here, nothing else; folders side by side do not include each other.
Subfolders belong to their folder (src/play/audio is play). tests/, tools/,
bench/ and fuzz/ may include anything.
"""
import pathlib
import re
import sys

# Each folder, lowest first, with the folders it may include.
BELOW = {
    "model": [],
    "edit": ["model"],
    "accomp": ["model"],
    "arrange": ["model", "edit", "accomp"],
    "play": ["model", "accomp"],
    "musicxml": ["model", "edit", "accomp", "arrange", "play"],
    "view": ["model", "edit", "accomp", "arrange", "play", "musicxml"],
    "app": ["model", "edit", "accomp", "arrange", "play", "musicxml", "view"],
}
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".cxx", ".inl"}


def main() -> int:
    root = pathlib.Path(__file__).resolve().parent.parent
    src = root / "src"
    faults = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
            continue
        own = path.relative_to(src).parts[0]
        if own not in BELOW:
            faults.append(f"{path.relative_to(root)}: folder src/{own} is not listed in {pathlib.Path(__file__).name}")
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = match.group(1).split("/")[0]
            if "/" not in match.group(1) or target == own or target not in BELOW:
                continue
            if target not in BELOW[own]:
                faults.append(f"{path.relative_to(root)}:{number}: src/{own} includes {match.group(1)} "
                              f"(src/{target} is not below src/{own})")
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
