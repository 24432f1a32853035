#!/usr/bin/env python3
"""Writes the reference documents under docs/ from the sources that define
them and the texts under docs/src/. With --check, writes nothing and fails
when a document is stale or a source and its texts disagree (a route,
command, alarm or mode without text, or a text naming nothing).

Each generator is a module of scripts/docs/ with a documents() function
returning (name under docs/, text) pairs; add a module to GENERATORS to add a
document."""
import importlib
import sys

# No __pycache__ beside the sources.
sys.dont_write_bytecode = True

from docs.common import TOP, DocsError  # noqa: E402

GENERATORS = ["docs.registers", "docs.routes", "docs.commands", "docs.codes", "docs.programs", "docs.feedback"]


def main():
    check = "--check" in sys.argv[1:]
    stale, problems = [], []
    for name in GENERATORS:
        try:
            documents = importlib.import_module(name).documents()
        except DocsError as e:
            problems += e.problems
            continue
        for file, text in documents:
            path = TOP / "docs" / file
            if check:
                if not path.exists() or path.read_text() != text:
                    stale.append(str(path.relative_to(TOP)))
            else:
                path.parent.mkdir(exist_ok=True)
                path.write_text(text)
    for problem in problems:
        print(problem, file=sys.stderr)
    if stale:
        print("stale, run scripts/gen-docs.py: " + ", ".join(stale), file=sys.stderr)
    return 1 if stale or problems else 0


if __name__ == "__main__":
    sys.exit(main())
