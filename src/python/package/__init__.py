"""Depth-of-field defocus of images with a depth channel, through the
ztSorvel node: sorvel.render for numpy arrays and OpenImageIO ImageBufs,
sorvel.render_file for files as the `sorvel` command renders them,
sorvel.info and sorvel.knobs."""

from ._sorvel import (Error, FileError, InvalidTypeError, InvalidValueError, NodeError, UnknownKnobError,
                      __version__, info, knobs, render, render_file)

__all__ = ["Error", "FileError", "InvalidTypeError", "InvalidValueError", "NodeError", "UnknownKnobError",
           "__version__", "info", "knobs", "render", "render_file"]
