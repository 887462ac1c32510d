"""Shared by the Python tests: small scenes, EXR files through OpenImageIO and
the built `sorvel` command."""

import os
import subprocess
import tempfile
import unittest

import numpy as np

try:
    import OpenImageIO as oiio
except ImportError:  # the tests that need it skip
    oiio = None

SORVEL_BINARY = os.environ.get("SORVEL_BINARY", "")
REAL_DATA = os.environ.get("SORVEL_REAL_DATA", "")

needs_oiio = unittest.skipUnless(oiio, "OpenImageIO's Python module (python3-openimageio) is not installed")
needs_binary = unittest.skipUnless(os.access(SORVEL_BINARY, os.X_OK), "SORVEL_BINARY does not name the built sorvel")


def scene(height=24, width=32, seed=7):
    """RGBA with a few bright points and a depth running from near to far."""
    rng = np.random.default_rng(seed)
    rgba = rng.uniform(0.0, 0.5, (height, width, 4)).astype(np.float32)
    rgba[3, 5, :3] = 40.0
    rgba[height - 6, width - 7, :3] = 25.0
    rgba[..., 3] = 1.0
    depth = np.linspace(60.0, 400.0, height * width, dtype=np.float32).reshape(height, width)
    return rgba, depth


def bits(array):
    return np.ascontiguousarray(array, dtype=np.float32).view(np.uint32)


class TempDir:
    def __init__(self, test):
        self._dir = tempfile.TemporaryDirectory(prefix="sorvel-python-")
        test.addCleanup(self._dir.cleanup)

    def path(self, name):
        return os.path.join(self._dir.name, name)


def write_exr(path, pixels, channels):
    """An H x W x C float32 array as a scanline EXR with these channel names."""
    spec = oiio.ImageSpec(pixels.shape[1], pixels.shape[0], pixels.shape[2], oiio.FLOAT)
    spec.channelnames = tuple(channels)
    out = oiio.ImageOutput.create(path)
    assert out.open(path, spec), oiio.geterror()
    assert out.write_image(np.ascontiguousarray(pixels)), out.geterror()
    out.close()


def write_deep_exr(path, width, height, samples_of):
    """A deep EXR with R, G, B, A, Z and ZBack; samples_of(x, y) gives the
    samples of a pixel (file row y, top first) as (r, g, b, a, z, zback)."""
    spec = oiio.ImageSpec(width, height, 6, oiio.FLOAT)
    spec.channelnames = ("R", "G", "B", "A", "Z", "ZBack")
    spec.deep = True
    buf = oiio.ImageBuf(spec)
    # through the buffer itself: its deepdata() is a copy
    for y in range(height):
        for x in range(width):
            samples = samples_of(x, y)
            buf.set_deep_samples(x, y, 0, len(samples))
            for s, values in enumerate(samples):
                for c, v in enumerate(values):
                    buf.set_deep_value(x, y, 0, c, s, float(v))
    assert buf.write(path), buf.geterror()


def read_exr(path):
    """The pixels (H x W x C float32) and channel names of an EXR whose data
    window is its display window."""
    image = oiio.ImageInput.open(path)
    assert image, oiio.geterror()
    spec = image.spec()
    assert (spec.x, spec.y, spec.width, spec.height) == (spec.full_x, spec.full_y, spec.full_width,
                                                         spec.full_height), path
    pixels = image.read_image(oiio.FLOAT)
    image.close()
    return pixels, list(spec.channelnames)


def knob_options(knobs):
    options = []
    for name, value in knobs.items():
        if isinstance(value, bool):
            value = "true" if value else "false"
        elif isinstance(value, (list, tuple)):
            value = ",".join(repr(v) for v in value)
        elif isinstance(value, float):
            value = repr(value)
        options += ["--set", "%s=%s" % (name, value)]
    return options


def run_sorvel(*arguments):
    return subprocess.run([SORVEL_BINARY, *arguments], capture_output=True, text=True, check=False)


def write_views_exr(path, views):
    """A multi-part EXR, a part per view: views maps a view name to its
    H x W x C float32 pixels under R, G, B, A, Z."""
    specs = []
    for name, pixels in views.items():
        spec = oiio.ImageSpec(pixels.shape[1], pixels.shape[0], pixels.shape[2], oiio.FLOAT)
        spec.channelnames = ("R", "G", "B", "A", "Z")
        spec.attribute("name", "rgba." + name)
        spec.attribute("view", name)
        specs.append(spec)
    out = oiio.ImageOutput.create(path)
    assert out.open(path, specs), out.geterror()
    for index, pixels in enumerate(views.values()):
        if index:
            assert out.open(path, specs[index], "AppendSubimage"), out.geterror()
        assert out.write_image(np.ascontiguousarray(pixels)), out.geterror()
    out.close()


def file_contents(path):
    """What a reader sees of an image file: its pixels as float32, channel
    names and stored types, and windows."""
    image = oiio.ImageInput.open(path)
    assert image, oiio.geterror()
    spec = image.spec()
    pixels = image.read_image(oiio.FLOAT)
    image.close()
    types = [str(t) for t in spec.channelformats] or [str(spec.format)] * spec.nchannels
    return dict(pixels=bits(pixels), channels=list(spec.channelnames), types=types,
                windows=(spec.x, spec.y, spec.width, spec.height, spec.full_x, spec.full_y, spec.full_width,
                         spec.full_height))
