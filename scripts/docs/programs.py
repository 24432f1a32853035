"""docs/robot-programs.md: the hand-written guide with its generated
script-function reference (script_functions.py)."""
from docs import script_functions
from docs.common import TOP, DocsError


def documents():
    try:
        return [("robot-programs.md", script_functions.document(TOP))]
    except script_functions.DocError as e:
        raise DocsError(str(e).splitlines()) from e
