#!/usr/bin/env python3
"""Fails on a project include that points the wrong way between the top
folders, or that is not spelled from the repository root. Prints each
offence as file:line: text, and exits 1 if there is any.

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
