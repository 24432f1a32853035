"""Shared helpers of the document generators."""
import json
import pathlib
import re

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


# A shell example that talks to a port of the controller (nc, curl, a Python
# socket: anything naming the loop-back address); it needs the reply it gets
# shown after it (tests/svr/doc_examples_systest.cpp runs it).
TALKS = re.compile(r'\b(127\.0\.0\.1|localhost)\b')
ARROW = "\u2192"


def example(step):
    """A shell example of the data: {"run": lines, "reply": text or a list of
    texts, one per command} or {"run": lines, "notRun": why}. Written as a
    fenced block followed by "→ `reply`" ("…" in a reply stands for any text:
    poses, times, counters) or by "<!-- example not run: why -->"."""
    script = text(step.get("run"))
    lines = [f"```{step.get('lang', 'sh')}"] + script.split("\n") + ["```"]
    replies = step.get("reply")
    if isinstance(replies, str):
        replies = [replies]
    if step.get("notRun"):
        lines.append(f"<!-- example not run: {step['notRun']} -->")
    elif replies:
        bad = [r for r in replies if "`" in r or "\n" in r]
        if bad:
            raise DocsError([f"reply {r!r} of example {script!r} has a backquote or a line end" for r in bad])
        lines.append(ARROW + " " + " then ".join(f"`{r}`" for r in replies))
    elif TALKS.search(script):
        raise DocsError([f"example {script!r} talks to a port but has neither 'reply' nor 'notRun' in docs/src"])
    return "\n".join(lines)


def text(value):
    """A text of the data: a string, or a list of lines where an object is an
    example (see example())."""
    if isinstance(value, list):
        return "\n".join(example(v) if isinstance(v, dict) else v for v in value)
    if isinstance(value, dict):
        return example(value)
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
