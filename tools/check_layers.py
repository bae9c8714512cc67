#!/usr/bin/env python3
"""Checks that every source file under src/ includes only its own layer and
the layers below it, so the house keeps its floors:

  pc                      the PC
  line                    what every line shares (codec, medium, transceiver)
  line/FAMILY             one family of line devices, on the shared line
  line/line_factory.*     builds any family
  base                    the program's floor: AppState, status, recorder
  port irda editor files dialogs help   the program's subsystems
  shell                   the main loop and the program's start
  image                   pictures and text made into logos: only itself
  host                    the front ends, on top of everything

Prints each include that reaches up and exits 1 when there is one."""
import pathlib
import re
import sys

SUBSYSTEMS = {"port", "irda", "editor", "files", "dialogs", "help"}
LINE_FAMILIES = {"phone", "serial", "usb", "peer", "trace"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layer_of(path):
    """The layer of a path below src/, as a name."""
    parts = pathlib.PurePosixPath(path).parts
    top = parts[0]
    if top == "line":
        if len(parts) > 2 and parts[1] in LINE_FAMILIES:
            return "line/" + parts[1]
        if parts[-1].startswith("line_factory."):
            return "line-factory"
        return "line"
    if top in SUBSYSTEMS:
        return "program"
    return top


def allowed(layer):
    """The layers a file of `layer` may include."""
    if layer == "pc":
        return {"pc"}
    if layer == "line":
        return {"pc", "line"}
    if layer.startswith("line/"):
        return {"pc", "line", layer}
    if layer == "line-factory":
        return {"pc", "line", "line-factory"} | {"line/" + f for f in LINE_FAMILIES}
    if layer == "base":
        return {"pc", "base"}
    if layer == "program":
        return {"pc", "base", "program"}
    if layer == "shell":
        return {"pc", "base", "program", "shell"}
    if layer == "image":
        return {"image"}
    return None  # host and anything new: not restricted


def main():
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent / "src")
    faults = []
    for file in sorted(src.rglob("*")):
        if file.suffix not in (".h", ".cpp"):
            continue
        rel = file.relative_to(src).as_posix()
        layer = layer_of(rel)
        ok = allowed(layer)
        if ok is None:
            continue
        for number, line in enumerate(file.read_text(encoding="utf-8").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m or not (src / m.group(1)).exists():
                continue
            target = layer_of(m.group(1))
            if target not in ok:
                faults.append(f"src/{rel}:{number}: {layer} includes {m.group(1)} ({target})")
    for f in faults:
        print(f)
    if faults:
        print(f"{len(faults)} include(s) reach up a layer", file=sys.stderr)
        return 1
    print("layers: every include stays on its floor or goes down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
