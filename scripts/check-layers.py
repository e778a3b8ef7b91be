#!/usr/bin/env python3
"""Holds the includes under Common/ to the folder table in the README's Layout: every folder of Common/ has a row
there naming its layer, a file may include headers of its own layer and of earlier layers only, and two folders of
one layer never include each other. Prints every breach and exits 1 when there is one."""
import pathlib
import re
import sys

root = pathlib.Path(__file__).resolve().parent.parent
common = root / "Common"


def read_layout():
    """The layer order from the line "Layers, lowest first: a, b, c." and the folder of each table row
    "| `folder/` | layer | what it holds |" of the Layout section."""
    text = (root / "README.md").read_text()
    section = text[text.index("## Layout"):]
    section = section[:section.index("\n## ", 1)]
    order = re.search(r"Layers, lowest first: ([^.]+)\.", section.replace("\n", " "))
    layers = [name.strip() for name in order.group(1).split(",")]
    folders = {m.group(1).rstrip("/"): m.group(2)
               for m in re.finditer(r"^\| `([^`]+)` \| ([a-z]+) \|", section, re.MULTILINE)}
    return layers, folders


def main():
    layers, folders = read_layout()
    faults = [f"{folder}/: its layer '{name}' is not in the layer order" for folder, name in folders.items()
              if name not in layers]
    files = sorted(str(p.relative_to(common)) for p in common.rglob("*") if p.suffix in (".h", ".cpp"))
    present = {str(pathlib.Path(f).parent) for f in files}
    faults += [f"{folder}/: in the README's Layout table, but holds no source" for folder in folders
               if folder not in present]

    layer = {}
    for f in files:
        folder = str(pathlib.Path(f).parent)
        if folder not in folders:
            faults.append(f"{f}: its folder {folder}/ has no row in the README's Layout table")
        elif folders[folder] in layers:
            layer[f] = layers.index(folders[folder])

    include = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
    folder_edges = {}
    for f in files:
        for n, line in enumerate((common / f).read_text(errors="replace").splitlines(), 1):
            m = include.match(line)
            if not m or f not in layer or m.group(1) not in layer:
                continue
            target = m.group(1)
            if layer[target] > layer[f]:
                faults.append(f"{f}:{n}: includes {target} of the higher layer '{layers[layer[target]]}' "
                              f"from the layer '{layers[layer[f]]}'")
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
    print(f"check-layers: {len(files)} files in {len(folders)} folders of {len(layers)} layers, "
          "no include against the order")
    return 0


if __name__ == "__main__":
    sys.exit(main())
