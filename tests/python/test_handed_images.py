"""sorvel.render takes images as users hand them over (float16 arrays,
OpenImageIO ImageBufs, H x W arrays) and gives them back in kind; its errors
are sorvel.Error and its warnings the command's."""

import unittest
import warnings

import numpy as np

import sorvel
from support import TempDir, bits, needs_binary, needs_oiio, oiio, run_sorvel, scene, write_exr

BLUR = dict(focalPlane=100.0, focusRegionSize=10.0, multiplier=12.0)


def caught_warnings(call):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        call()
    return [str(w.message) for w in caught if issubclass(w.category, UserWarning)]


class Arrays(unittest.TestCase):
    def test_float16_renders_as_its_float32_values(self):
        rgba, depth = scene()
        half, half_depth = rgba.astype(np.float16), depth.astype(np.float16)
        matte = np.linspace(0, 1, depth.size, dtype=np.float16).reshape(depth.shape)
        kernel = np.ones((7, 7, 4), np.float16)
        options = dict(mattes={"m.A": matte}, defocusMatteChannel="m.A", kernel=kernel, kernelType="Input", **BLUR)
        widened = dict(options, mattes={"m.A": matte.astype(np.float32)}, kernel=kernel.astype(np.float32))
        out = sorvel.render(half, half_depth, **options)
        self.assertEqual(out.dtype, np.float32)
        np.testing.assert_array_equal(bits(out), bits(sorvel.render(half.astype(np.float32),
                                                                    half_depth.astype(np.float32), **widened)))

    def test_an_h_by_w_image_comes_back_h_by_w(self):
        rgba, depth = scene()
        grey = np.ascontiguousarray(rgba[..., 0])
        out = sorvel.render(grey, depth, **BLUR)
        self.assertEqual(out.shape, grey.shape)
        np.testing.assert_array_equal(bits(out), bits(sorvel.render(grey[..., None], depth, **BLUR)[..., 0]))

    def test_shapes_that_do_not_fit_are_value_errors_naming_the_argument(self):
        rgba, depth = scene()
        small = np.zeros((depth.shape[0] // 2, depth.shape[1] // 2), np.float32)
        for what, call, named in [
            ("a matte of another size", lambda: sorvel.render(rgba, depth, mattes={"m.A": small}), "mattes['m.A']"),
            ("a matte of three channels",
             lambda: sorvel.render(rgba, depth, mattes={"m.A": rgba[..., :3]}), "mattes['m.A'] has 3 channels"),
            ("an empty matte", lambda: sorvel.render(rgba, depth, mattes={"m.A": depth[:0]}), "mattes['m.A'] is empty"),
            ("a depth of three channels", lambda: sorvel.render(rgba, rgba[..., :3]), "depth has 3 channels"),
            ("a depth of one dimension", lambda: sorvel.render(rgba, depth[0]), "depth is 32; expected"),
            ("a depth of another size", lambda: sorvel.render(rgba, small), "depth is 12 x 16 but rgba is 24 x 32"),
            ("an empty image", lambda: sorvel.render(rgba[:, :0], depth[:, :0]), "rgba is empty"),
            ("an empty kernel", lambda: sorvel.render(rgba, depth, kernel=rgba[:0]), "kernel is empty"),
        ]:
            with self.subTest(what):
                with self.assertRaises(ValueError) as raised:
                    call()
                self.assertIn(named, str(raised.exception))


class Errors(unittest.TestCase):
    def test_every_error_is_a_sorvel_error_and_the_builtin_one(self):
        rgba, depth = scene()
        for call, specific, builtin in [
            (lambda: sorvel.render(rgba, depth, focalPlan=1), sorvel.UnknownKnobError, KeyError),
            (lambda: sorvel.render(rgba, depth, kNumSides="six"), sorvel.InvalidValueError, ValueError),
            (lambda: sorvel.render(rgba.astype(np.float64), depth), sorvel.InvalidTypeError, TypeError),
            (lambda: sorvel.render(None, None, deep="/no/such.exr"), sorvel.FileError, OSError),
            (lambda: sorvel.render(rgba, depth, kernelType="Input"), sorvel.NodeError, RuntimeError),
            (lambda: sorvel.info("/no/such.exr"), sorvel.FileError, OSError),
        ]:
            with self.subTest(specific.__name__):
                with self.assertRaises(specific) as raised:
                    call()
                self.assertIsInstance(raised.exception, sorvel.Error)
                self.assertIsInstance(raised.exception, builtin)
        self.assertTrue(issubclass(sorvel.Error, Exception))


class Warnings(unittest.TestCase):
    def test_the_commands_warnings_come_as_user_warnings(self):
        rgba, depth = scene()
        rgba[2, 3, 0], rgba[4, 5, 1] = np.nan, np.inf
        camera = dict(focal=50, haperture=24.89, vaperture=18.67, focus=150, fstop=2)
        messages = caught_warnings(lambda: sorvel.render(rgba, depth, kNumSides=99, multiplier=-2.0,
                                                         kernel=np.ones((5, 5, 4), np.float32), camera=camera))
        for expected in ["kNumSides=99: kNumSides 99 is outside its range 3 to 16; clamped to 16",
                         "kernel is not used: kernelType is", "camera: realWorldLens is off",
                         "multiplier is negative (-2)", "2 pixels of rgba have non-finite colour values"]:
            self.assertTrue(any(m.startswith(expected) for m in messages), (expected, messages))
        self.assertEqual(len(messages), len(set(messages)), messages)

    @needs_oiio
    @needs_binary
    def test_they_read_as_the_commands_after_its_option(self):
        rgba, depth = scene()
        rgba[2, 3, 0] = np.nan
        files = TempDir(self)
        write_exr(files.path("in.exr"), np.dstack([rgba, depth]), ["R", "G", "B", "A", "Z"])
        done = run_sorvel("render", "--input", files.path("in.exr"), "--set", "kNumSides=99", "--set",
                          "multiplier=-2", "-o", files.path("out.exr"))
        self.assertEqual(done.returncode, 0, done.stderr)
        python = caught_warnings(lambda: sorvel.render(rgba, depth, kNumSides=99, multiplier=-2.0))
        self.assertIn("kNumSides=99: kNumSides 99 is outside its range 3 to 16; clamped to 16", python)
        self.assertIn("--set kNumSides=99: kNumSides 99 is outside its range 3 to 16; clamped to 16", done.stderr)
        negative = [m for m in python if m.startswith("multiplier")]
        self.assertEqual(len(negative), 1)
        self.assertIn(negative[0], done.stderr)
        nonfinite = [m for m in python if "non-finite" in m]
        self.assertEqual(len(nonfinite), 1)
        self.assertIn(nonfinite[0].replace("of rgba", "of " + files.path("in.exr")), done.stderr)


@needs_oiio
class ImageBufs(unittest.TestCase):
    def setUp(self):
        self.files = TempDir(self)
        rgba, depth = scene(20, 28)
        self.rgba, self.depth = rgba, depth
        # a data window inside a bigger display window, away from its origin
        spec = oiio.ImageSpec(28, 20, 5, oiio.HALF)
        spec.channelnames = ("R", "G", "B", "A", "Z")
        spec.x, spec.y, spec.full_x, spec.full_y, spec.full_width, spec.full_height = 7, 5, 3, 2, 40, 30
        spec.attribute("Copyright", "shot 12")
        self.path = self.files.path("windowed.exr")
        out = oiio.ImageOutput.create(self.path)
        self.assertTrue(out.open(self.path, spec), oiio.geterror())
        out.write_image(np.dstack([rgba, depth]).astype(np.float16))
        out.close()

    @needs_binary
    def test_an_image_buf_comes_back_an_image_buf_as_the_command_writes_its_file(self):
        out = sorvel.render(oiio.ImageBuf(self.path), **BLUR)
        self.assertIsInstance(out, oiio.ImageBuf)
        command = self.files.path("command.exr")
        done = run_sorvel("render", "--input", self.path, "--datatype", "float", "--quiet", "--set", "focalPlane=100",
                          "--set", "focusRegionSize=10", "--set", "multiplier=12", "-o", command)
        self.assertEqual(done.returncode, 0, done.stderr)
        written = oiio.ImageBuf(command)
        for field in ("x", "y", "width", "height", "full_x", "full_y", "full_width", "full_height", "channelnames"):
            self.assertEqual(getattr(out.spec(), field), getattr(written.spec(), field), field)
        self.assertEqual(out.spec().alpha_channel, 3)
        self.assertEqual(out.spec().get_string_attribute("Copyright"), "shot 12")
        np.testing.assert_array_equal(bits(out.get_pixels(oiio.FLOAT)), bits(written.get_pixels(oiio.FLOAT)))

    def test_depth_mattes_and_kernel_as_image_bufs_are_their_arrays(self):
        def buffer(pixels, names):
            spec = oiio.ImageSpec(pixels.shape[1], pixels.shape[0], pixels.shape[2], oiio.FLOAT)
            spec.channelnames = tuple(names)
            made = oiio.ImageBuf(spec)
            made.set_pixels(oiio.ROI(), np.ascontiguousarray(pixels))
            return made
        matte = np.linspace(0, 1, self.depth.size, dtype=np.float32).reshape(self.depth.shape)
        kernel = np.zeros((9, 9, 4), np.float32)
        kernel[2:7, 1:8] = 1.0
        knobs = dict(defocusMatteChannel="m.A", kernelType="Input", **BLUR)
        arrays = sorvel.render(self.rgba, self.depth, mattes={"m.A": matte}, kernel=kernel, **knobs)
        bufs = sorvel.render(self.rgba, buffer(np.dstack([self.rgba, self.depth]), "RGBAZ"),
                             mattes=buffer(matte[..., None], ["m.A"]), kernel=buffer(kernel, "RGBA"), **knobs)
        np.testing.assert_array_equal(bits(bufs), bits(arrays))

    def test_image_bufs_that_do_not_fit(self):
        deep_spec = oiio.ImageSpec(4, 4, 2, oiio.FLOAT)
        deep_spec.channelnames, deep_spec.deep = ("A", "Z"), True
        for what, call, error, named in [
            ("unreadable", lambda: sorvel.render(oiio.ImageBuf(self.files.path("none.exr"))), ValueError,
             "rgba: the ImageBuf cannot be read"),
            ("deep", lambda: sorvel.render(oiio.ImageBuf(deep_spec)), ValueError, "give it as deep="),
            ("channels named twice", lambda: sorvel.render(oiio.ImageBuf(self.path), channels=["R"]), ValueError,
             "an ImageBuf names its own channels"),
            ("a matte of another window",
             lambda: sorvel.render(oiio.ImageBuf(self.path), mattes={"m.A": self.depth}), ValueError,
             "mattes['m.A'] is 20 x 28 but rgba is 20 x 28 at 7,5 in a display window of 30 x 40"),
            ("depth without Z", lambda: sorvel.render(self.rgba, oiio.ImageBuf(oiio.ImageSpec(28, 20, 2, oiio.FLOAT))),
             ValueError, "depth: the ImageBuf has no channel Z"),
        ]:
            with self.subTest(what):
                with self.assertRaises(error) as raised:
                    call()
                self.assertIn(named, str(raised.exception))


if __name__ == "__main__":
    unittest.main()
