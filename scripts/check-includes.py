#!/usr/bin/env python3
"""Fails on a project include that points the wrong way between the top
folders or between the motion library's layers, or that is not spelled from
the repository root. Prints each offence as file:line: text, and exits 1 if
there is any.

The arrows: a folder may include its own headers and those of the folders
listed for it; the stand-ins, tests, benchmarks and fuzz targets may include
anything."""
import pathlib
import re
import subprocess
import sys

TOP = pathlib.Path(__file__).resolve().parent.parent

# What each top folder may reach besides itself.
ALLOWED = {
    "lib": set(),
    "utils": {"lib"},
    "algs": {"lib", "utils"},
    "svr": {"algs", "lib", "utils", "modules"},
    "modules": {"lib", "utils"},
    "plugin": {"lib", "utils"},
    "tools": {"lib"},
}
ANYTHING = {"sim", "tests", "bench", "fuzz"}

# The motion library's layers below algs/src/ and what each may reach besides
# itself: common/ is the base (kernel state, kinematics, links, math); the
# dynamic model and the planners build on it, the planners also on the model;
# control/ (command intake, the cycle, the exported calls) uses everything.
ALGS_SRC = "algs/src/"
ALGS_LAYERS = {
    "common": set(),
    "Dynamics": {"common"},
    "PTP": {"common", "Dynamics"},
    "control": {"common", "Dynamics", "PTP"},
}
# Arrows kept on purpose, each with its reason.
EXCEPTIONS = {
    # The command builders' coil wrappers are members of PluginBase that call
    # libutils' Modbus client; their definitions stay beside the builders so
    # that libutils exports nothing of PluginBase.
    ("lib/common/plugin/plugin_coils.cpp", "utils/json/modbus_client.h"),
}
# Written by the build into its generated include folder.
GENERATED = {"install_paths.h", "built_paths.h"}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def sources():
    listed = subprocess.run(
        ["git", "ls-files", "-z", "*.h", "*.hpp", "*.cpp", "*.cc", "*.c", "*.inc"],
        cwd=TOP, capture_output=True, check=True).stdout.decode()
    return [name for name in listed.split("\0") if name]


def algs_layer(path):
    if not path.startswith(ALGS_SRC):
        return None
    return path[len(ALGS_SRC):].split("/", 1)[0]


def layer_offence(name, target):
    """The offence of an include between two layers of the motion library, or None."""
    own, reached = algs_layer(name), algs_layer(target)
    if own is None or reached is None or own == reached:
        return None
    if own not in ALGS_LAYERS:
        return f"{ALGS_SRC}{own}/ is not a known layer of the motion library"
    if reached not in ALGS_LAYERS[own]:
        return f"{ALGS_SRC}{own}/ may not include {ALGS_SRC}{reached}/ (\"{target}\")"
    return None


def offences(name):
    folder = name.split("/", 1)[0]
    text = (TOP / name).read_text(encoding="utf-8", errors="replace")
    for number, line in enumerate(text.split("\n"), 1):
        match = INCLUDE.match(line)
        if not match:
            continue
        target = match.group(1)
        if target in GENERATED:
            continue
        if not (TOP / target).is_file():
            yield f"{name}:{number}: \"{target}\" is not a path from the repository root"
            continue
        layer = layer_offence(name, target)
        if layer:
            yield f"{name}:{number}: {layer}"
            continue
        reached = target.split("/", 1)[0]
        if folder in ANYTHING or reached == folder or (name, target) in EXCEPTIONS:
            continue
        if folder in ALLOWED and reached not in ALLOWED[folder]:
            yield f"{name}:{number}: {folder}/ may not include {reached}/ (\"{target}\")"


def main():
    found = [offence for name in sources() for offence in offences(name)]
    for offence in found:
        print(offence)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
