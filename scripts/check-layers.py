#!/usr/bin/env python3
"""Holds the includes under Common/ to the layer table in the README's Layout: a file may include headers of its
own layer and of earlier layers only, and two folders of one layer never include each other. Prints every
breach and exits 1 when there is one."""
import pathlib
import re
import sys

root = pathlib.Path(__file__).resolve().parent.parent
common = root / "Common"


def read_layers():
    """The indented table after the "Layers, lowest first" paragraph of the README: a line per layer, its name and
    then its folders and files; a more deeply indented line goes on with the layer above it."""
    lines = (root / "README.md").read_text().splitlines()
    i = next(i for i, line in enumerate(lines) if line.startswith("Layers, lowest first"))
    while not lines[i].startswith("    "):
        i += 1
    layers = []
    while i < len(lines) and lines[i].startswith("    "):
        words = lines[i].split()
        if lines[i].startswith("     "):
            layers[-1][1].extend(words)
        else:
            layers.append((words[0], words[1:]))
        i += 1
    return layers


def matcher(pattern):
    """A folder ("ui/", "*/dsp/") takes every file below it; a file ("core/MySharedData") takes that header, its
    source and the sources split from it ("core/MySharedDataFiles.cpp")."""
    body = re.escape(pattern).replace(r"\*", "[^/]+")
    return re.compile("^" + body if pattern.endswith("/") else "^" + body + r"[A-Za-z0-9_]*\.[a-z]+$")


def main():
    layers = read_layers()
    rules = [((p.rstrip("/").count("/"), len(p)), matcher(p), index) for index, (_, patterns) in enumerate(layers) for p in patterns]
    files = sorted(str(p.relative_to(common)) for p in common.rglob("*") if p.suffix in (".h", ".cpp"))

    def layer_of(path):
        hits = [(length, index) for length, rule, index in rules if rule.match(path)]
        return max(hits)[1] if hits else None

    faults = []
    layer = {}
    for f in files:
        layer[f] = layer_of(f)
        if layer[f] is None:
            faults.append(f"{f}: in no layer of the README's table")

    include = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
    folder_edges = {}
    for f in files:
        for n, line in enumerate((common / f).read_text(errors="replace").splitlines(), 1):
            m = include.match(line)
            if not m or m.group(1) not in layer or layer[f] is None or layer[m.group(1)] is None:
                continue
            target = m.group(1)
            if layer[target] > layer[f]:
                faults.append(f"{f}:{n}: includes {target} of the higher layer '{layers[layer[target]][0]}' "
                              f"from the layer '{layers[layer[f]][0]}'")
            elif layer[target] == layer[f]:
                a, b = str(pathlib.Path(f).parent), str(pathlib.Path(target).parent)
                if a != b:
                    folder_edges.setdefault((a, b), f"{f}:{n}")

    for (a, b), where in sorted(folder_edges.items()):
        if a < b and (b, a) in folder_edges:
            faults.append(f"{a}/ and {b}/ include each other ({where}, {folder_edges[(b, a)]})")

    for fault in faults:
        print("check-layers:", fault)
    if faults:
        return 1
    print(f"check-layers: {len(files)} files in {len(layers)} layers, no include against the order")
    return 0


if __name__ == "__main__":
    sys.exit(main())
