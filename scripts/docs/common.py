"""Shared helpers of the document generators."""
import json
import pathlib

TOP = pathlib.Path(__file__).resolve().parent.parent.parent
SRC = TOP / "docs" / "src"


class DocsError(Exception):
    """The sources and a data file disagree; args[0] lists every problem."""

    def __init__(self, problems):
        super().__init__(problems)
        self.problems = list(problems)


def load_data(name):
    """A JSON data file of docs/src/. Values that are lists of strings are
    lines of one text, so long texts stay readable in the file."""
    with open(SRC / name, encoding="utf-8") as f:
        return json.load(f)


def text(value):
    if isinstance(value, list):
        return "\n".join(value)
    return value or ""


def cell(value):
    """A text for a Markdown table cell."""
    return text(value).replace("|", "\\|").replace("\n", "<br>")


def match(kind, found, described):
    """Problems when a name of the sources has no text or a text no name."""
    problems = [f"{kind} {n} has no text in docs/src" for n in sorted(set(found) - set(described))]
    problems += [f"text of {kind} {n} in docs/src names nothing in the sources"
                 for n in sorted(set(described) - set(found))]
    return problems
