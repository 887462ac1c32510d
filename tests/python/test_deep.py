"""Deep renders: from a deep EXR's name and from an ImageBuf of it, as the
command line renders the file."""

import glob
import os
import unittest

import numpy as np

import sorvel
from support import (REAL_DATA, TempDir, bits, knob_options, needs_binary, needs_oiio, oiio, read_exr, run_sorvel,
                     scene, write_deep_exr, write_exr)

KNOBS = dict(focalPlane=120.0, focusRegionSize=10.0, multiplier=10.0, integrateFrontAndBackSeperately=True)
WIDTH, HEIGHT = 23, 17


def samples_of(x, y):
    """A surface behind a slab of fog on the left half, bright spots."""
    surface = 60.0 + 12.0 * x + 5.0 * y
    colour = (0.2 + 0.03 * x, 0.5, 0.1 + 0.04 * y) if (x + y) % 7 else (30.0, 25.0, 20.0)
    samples = [(*colour, 1.0, surface, surface)]
    if x < WIDTH // 2:
        samples.append((0.1, 0.12, 0.15, 0.2, 90.0, min(150.0, surface)))
    return samples


@needs_oiio
class DeepRender(unittest.TestCase):
    def setUp(self):
        self.files = TempDir(self)
        self.deep = self.files.path("deep.exr")
        write_deep_exr(self.deep, WIDTH, HEIGHT, samples_of)

    @needs_binary
    def test_a_deep_file_alone_renders_as_the_command_line_renders_it(self):
        out = sorvel.render(None, None, deep=self.deep, **KNOBS)
        self.assertEqual(out.shape, (HEIGHT, WIDTH, 4))
        output = self.files.path("command.exr")
        done = run_sorvel("render", "--deep", self.deep, "--quiet", *knob_options(KNOBS), "-o", output)
        self.assertEqual(done.returncode, 0, done.stderr)
        pixels, channels = read_exr(output)
        self.assertEqual(channels, ["R", "G", "B", "A"])
        np.testing.assert_array_equal(bits(out), bits(pixels))
        self.assertGreater(np.abs(out[..., 3] - 1.0).max(), 0.01)  # the fog is defocused

    @needs_binary
    def test_a_deep_file_over_a_flat_image(self):
        rgba, depth = scene(HEIGHT, WIDTH)
        out = sorvel.render(rgba, depth, deep=self.deep, **KNOBS)
        flat = self.files.path("flat.exr")
        write_exr(flat, np.dstack([rgba, depth]), ["R", "G", "B", "A", "Z"])
        output = self.files.path("command.exr")
        done = run_sorvel("render", "--input", flat, "--deep", self.deep, "--channels", "R,G,B,A", "--quiet",
                          *knob_options(KNOBS), "-o", output)
        self.assertEqual(done.returncode, 0, done.stderr)
        np.testing.assert_array_equal(bits(out), bits(read_exr(output)[0]))

    def test_an_image_buffer_renders_as_its_file(self):
        from_file = sorvel.render(None, None, deep=self.deep, **KNOBS)
        from_buffer = sorvel.render(None, None, deep=oiio.ImageBuf(self.deep), **KNOBS)
        np.testing.assert_array_equal(bits(from_buffer), bits(from_file))

    @needs_binary
    def test_depth_from_the_samples_backs_from_every_entry(self):
        back = dict(KNOBS, depthChannel="deep.back")
        expected = sorvel.render(None, None, deep=self.deep, **back)
        self.assertGreater(np.abs(expected - sorvel.render(None, None, deep=self.deep, **KNOBS)).max(), 0.01)
        np.testing.assert_array_equal(bits(sorvel.render(None, None, deep=oiio.ImageBuf(self.deep), **back)),
                                      bits(expected))
        rgba, depth = scene(HEIGHT, WIDTH)
        flat = self.files.path("flat.exr")
        write_exr(flat, np.dstack([rgba, depth]), ["R", "G", "B", "A", "Z"])
        over_flat = sorvel.render(rgba, depth, deep=self.deep, **back)
        for image, result in ((None, expected), (flat, over_flat[..., :4])):
            with self.subTest(input=image):
                output = self.files.path("file.exr")
                sorvel.render_file(image, output, deep=self.deep, channels=["R", "G", "B", "A"], **back)
                np.testing.assert_array_equal(bits(read_exr(output)[0]), bits(result))

    def test_a_buffer_without_zback_takes_its_backs_from_z(self):
        def buffer(channels):
            spec = oiio.ImageSpec(WIDTH, HEIGHT, len(channels), oiio.FLOAT)
            spec.channelnames = channels
            spec.deep = True
            buf = oiio.ImageBuf(spec)
            for y in range(HEIGHT):
                for x in range(WIDTH):
                    samples = [s[:len(channels)] for s in samples_of(x, y) if s[4] == s[5]]
                    buf.set_deep_samples(x, y, 0, len(samples))
                    for i, values in enumerate(samples):
                        for c, v in enumerate(values):
                            buf.set_deep_value(x, y, 0, c, i, float(v))
            return buf
        for depth_channel in ("Z", "deep.back"):
            with self.subTest(depthChannel=depth_channel):
                knobs = dict(KNOBS, depthChannel=depth_channel)
                np.testing.assert_array_equal(
                    bits(sorvel.render(None, None, deep=buffer(("R", "G", "B", "A", "Z")), **knobs)),
                    bits(sorvel.render(None, None, deep=buffer(("R", "G", "B", "A", "Z", "ZBack")), **knobs)))

    def test_real_deep_files_render_alike_from_name_and_buffer(self):
        files = sorted(glob.glob(os.path.join(REAL_DATA, "**", "*.exr"), recursive=True))
        deep = [f for f in files if os.path.getsize(f) < 200_000 and oiio.ImageInput.open(f).spec().deep]
        if not deep:
            self.skipTest("no real deep EXR in SORVEL_REAL_DATA")
        options = dict(multiplier=4.0, threads=4)
        for path in deep:
            with self.subTest(os.path.basename(path)):
                try:
                    expected = sorvel.render(None, None, deep=path, **options)
                except (OSError, RuntimeError):  # a broken file fails from a buffer too
                    self.assertRaises(ValueError, sorvel.render, None, None, deep=oiio.ImageBuf(path), **options)
                    continue
                np.testing.assert_array_equal(bits(sorvel.render(None, None, deep=oiio.ImageBuf(path), **options)),
                                              bits(expected))

    def test_a_flat_image_or_buffer_is_no_deep_input(self):
        rgba, depth = scene(HEIGHT, WIDTH)
        flat = self.files.path("flat.exr")
        write_exr(flat, np.dstack([rgba, depth]), ["R", "G", "B", "A", "Z"])
        self.assertRaises(OSError, sorvel.render, None, None, deep=flat)
        self.assertRaises(ValueError, sorvel.render, None, None, deep=oiio.ImageBuf(flat))


if __name__ == "__main__":
    unittest.main()
