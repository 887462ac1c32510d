"""Writes the sorvel package's type stub from the built module itself: every
knob of the node's panel as a typed keyword argument of render and
render_file, beside their options, so the stub cannot drift from the panel.

    PYTHONPATH=build/python python3 make_stub.py OUT.pyi
"""

import re
import sys

from sorvel import _sorvel

HEADER = '''# The sorvel package's interface, written at build time from the node's panel
# by src/python/make_stub.py: do not edit.
import os
from typing import Any, Literal, Mapping, Sequence

import numpy
import numpy.typing
import OpenImageIO

Path = str | os.PathLike[str]
Image = numpy.typing.NDArray[numpy.float32] | numpy.typing.NDArray[numpy.float16] | OpenImageIO.ImageBuf

__version__: str

class Error(Exception): ...
class UnknownKnobError(Error, KeyError): ...
class InvalidValueError(Error, ValueError): ...
class InvalidTypeError(Error, TypeError): ...
class FileError(Error, OSError): ...
class NodeError(Error, RuntimeError): ...

def info(path: Path, view: str | None = None, depth_channel: str | None = None) -> dict[str, Any]: ...
def knobs() -> list[dict[str, Any]]: ...
'''


def knob_type(kind):
    """The Python values a knob of this kind (as sorvel.knobs() words it) takes."""
    items = re.fullmatch(r"enumeration \((.*)\)", kind)
    if items:
        return "Literal[%s] | int" % ", ".join(repr(item) for item in items.group(1).split(" | "))
    if kind.startswith("channel of input"):
        return "str"
    return {"boolean": "bool", "integer": "int", "float": "float", "2 floats": "Sequence[float]",
            "colour": "Sequence[float]", "channel set": "str | Sequence[str]"}[kind]


def keywords(options, knobs):
    lines = ["    %s: %s | None = None," % (name, annotation) for name, annotation in options]
    lines += ["    %s: %s = ...," % (knob["name"], knob_type(knob["kind"])) for knob in knobs]
    return "\n".join(lines)


def stub():
    knobs = _sorvel.knobs()
    options = _sorvel._keyword_options()
    return (HEADER + "\ndef render(\n    rgba: Image | None = None,\n    depth: Image | None = None,\n    *,\n" +
            keywords(options["render"], knobs) + "\n) -> Any: ...\n" +
            "\ndef render_file(\n    input: Path | None,\n    output: Path,\n    *,\n" +
            keywords(options["render_file"], knobs) + "\n) -> list[dict[str, Any]]: ...\n")


if __name__ == "__main__":
    with open(sys.argv[1], "w") as out:
        out.write(stub())
