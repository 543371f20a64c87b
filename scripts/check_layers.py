#!/usr/bin/env python3
"""check_layers.py [SRC]: fails, naming the file and the line, when an #include in src/ reaches a
folder that its own folder may not use (the README's "Layout" table)."""
import pathlib, re, sys

ALLOWED = {
    "base": {"base"},
    "image": {"base", "image"},
    "world": {"base", "image", "world"},
    "objects": {"base", "image", "world", "objects"},
    "rooms": {"base", "image", "world", "objects", "rooms"},
    "render": {"base", "image", "world", "objects", "render"},
    "net": {"base", "image", "world", "objects", "rooms", "net"},
    "display": {"base", "image", "display"},
    "shell": {"base", "image", "world", "objects", "rooms", "render", "net", "display", "shell"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')

def main():
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent / "src")
    bad = 0
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        folder = path.relative_to(src).parts[0]
        for n, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            target = m.group(1).split("/")
            if len(target) < 2:
                continue
            if target[0] in ALLOWED and target[0] not in ALLOWED.get(folder, set()):
                print(f"{path}:{n}: {folder}/ may not include {m.group(1)}")
                bad += 1
    return 1 if bad else 0

sys.exit(main())
