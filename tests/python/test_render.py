"""sorvel.render on numpy arrays: layout, channels and the errors it raises."""

import unittest

import numpy as np

import sorvel
from support import bits, scene

BLUR = dict(focalPlane=100.0, focusRegionSize=10.0, multiplier=12.0)


class RoundTrip(unittest.TestCase):
    def test_an_image_in_focus_comes_back_unchanged_in_a_new_array(self):
        rgba, _ = scene()
        depth = np.full(rgba.shape[:2], 100.0, np.float32)
        out = sorvel.render(rgba, depth, focalPlane=100.0)
        self.assertEqual((out.shape, out.dtype), (rgba.shape, np.float32))
        self.assertFalse(np.shares_memory(out, rgba))
        np.testing.assert_array_equal(bits(out), bits(rgba))

    def test_rows_keep_their_top_down_order(self):
        rgba = np.zeros((40, 30, 4), np.float32)
        rgba[..., 3] = 1.0
        rgba[6, 21, :3] = 100.0  # near the top right
        depth = np.full(rgba.shape[:2], 300.0, np.float32)
        out = sorvel.render(rgba, depth, **BLUR)
        self.assertGreater(np.count_nonzero(out[..., 0] > 0.01), 20)  # spread
        weights = out[..., 0]
        rows, columns = np.indices(weights.shape)
        centre = ((rows * weights).sum() / weights.sum(), (columns * weights).sum() / weights.sum())
        self.assertAlmostEqual(centre[0], 6.0, delta=1.0)
        self.assertAlmostEqual(centre[1], 21.0, delta=1.0)

    def test_fewer_channels_and_named_channels_beyond_rgba(self):
        rgba, depth = scene()
        for channels, names in [(3, None), (1, None), (6, ["R", "G", "B", "A", "spec.R", "spec.G"])]:
            with self.subTest(channels=channels):
                image = np.ascontiguousarray(np.dstack([rgba, rgba])[..., :channels])
                out = sorvel.render(image, depth, channels=names, sorvelChannels="all", **BLUR)
                self.assertEqual(out.shape, image.shape)
                if names:  # extra channels defocus as the colour does
                    np.testing.assert_array_equal(bits(out[..., 4:6]), bits(out[..., 0:2]))

    def test_strided_arrays_render_as_their_contiguous_copies(self):
        rgba, depth = scene()
        wide = np.zeros((rgba.shape[0], rgba.shape[1] * 2, 4), np.float32)
        wide[:, ::2] = rgba
        tall = np.zeros((depth.shape[0] * 2, depth.shape[1]), np.float32)
        tall[::2] = depth
        np.testing.assert_array_equal(bits(sorvel.render(wide[:, ::2], tall[::2], **BLUR)),
                                      bits(sorvel.render(rgba, depth, **BLUR)))

    def test_mattes_kernel_and_camera_feed_their_inputs(self):
        rgba, depth = scene()
        plain = sorvel.render(rgba, depth, **BLUR)
        matte = np.zeros(depth.shape, np.float32)
        disc = np.zeros((15, 15, 4), np.float32)
        disc[5:10, 2:13] = 1.0
        camera = dict(focal=50, haperture=24.89, vaperture=18.67, focus=150, fstop=1.4)
        for what, options in [("defocus matte", dict(mattes={"matte.A": matte}, defocusMatteChannel="matte.A")),
                              ("kernel", dict(kernel=disc, kernelType="Input")),
                              ("camera", dict(camera=camera, realWorldLens=True))]:
            with self.subTest(what):
                self.assertFalse(np.array_equal(sorvel.render(rgba, depth, **BLUR, **options), plain))


    def test_numpy_scalars_are_the_numbers_they_hold(self):
        rgba, depth = scene()
        picked = dict(focalPlane=depth[10, 12], kNumSides=np.int64(5), realWorldLens=np.bool_(False))
        same = dict(focalPlane=float(depth[10, 12]), kNumSides=5, realWorldLens=False)
        np.testing.assert_array_equal(bits(sorvel.render(rgba, depth, **BLUR | picked)),
                                      bits(sorvel.render(rgba, depth, **BLUR | same)))


class Errors(unittest.TestCase):
    def setUp(self):
        self.rgba, self.depth = scene()

    def test_an_unknown_knob_is_a_key_error_naming_it(self):
        for name in ["focalPlan", "FocalPlane", "noSuchKnob"]:
            with self.subTest(name):
                with self.assertRaises(KeyError) as caught:
                    sorvel.render(self.rgba, self.depth, **{name: 1})
                self.assertIn(name, str(caught.exception))

    def test_a_value_the_knob_refuses_is_a_value_error_naming_the_knob(self):
        for name, value in [("kernelType", "Bogus"), ("focalPlane", "far"), ("kNumSides", 2.5),
                            ("depthChannel", "nope.Z"), ("kChrAbbOff", (1, [2])), ("focalPlane", {"a": 1}),
                            ("focalPlane", None)]:
            with self.subTest(name=name, value=value):
                with self.assertRaises(ValueError) as caught:
                    sorvel.render(self.rgba, self.depth, **{name: value})
                self.assertIn(name, str(caught.exception))

    def test_arrays_and_options_that_do_not_fit(self):
        rgba, depth = self.rgba, self.depth
        for what, call, error in [
            ("float64", lambda: sorvel.render(rgba.astype(np.float64), depth), TypeError),
            ("no array", lambda: sorvel.render([[1.0]], depth), TypeError),
            ("sizes differ", lambda: sorvel.render(rgba, depth[1:]), ValueError),
            ("five unnamed channels", lambda: sorvel.render(np.dstack([rgba, depth]), depth), ValueError),
            ("names miscounted", lambda: sorvel.render(rgba, depth, channels=["R", "G"]), ValueError),
            ("Z twice", lambda: sorvel.render(rgba, depth, channels=["R", "G", "B", "Z"]), ValueError),
            ("no depth", lambda: sorvel.render(rgba, None), ValueError),
            ("nothing", lambda: sorvel.render(), ValueError),
            ("empty", lambda: sorvel.render(rgba[:0], depth[:0]), ValueError),
            ("threads=-1", lambda: sorvel.render(rgba, depth, threads=-1), ValueError),
            ("camera lacks fstop",
             lambda: sorvel.render(rgba, depth, camera=dict(focal=50, haperture=24, vaperture=18, focus=100)),
             ValueError),
            ("mattes not a dict", lambda: sorvel.render(rgba, depth, mattes=depth), TypeError),
            ("no deep file", lambda: sorvel.render(None, None, deep="/no/such/deep.exr"), OSError),
            ("no kernel", lambda: sorvel.render(rgba, depth, kernelType="Input"), RuntimeError),
        ]:
            with self.subTest(what):
                self.assertRaises(error, call)


class Panel(unittest.TestCase):
    def test_every_default_given_back_renders_as_no_knob_given(self):
        rgba, depth = scene()
        panel = sorvel.knobs()
        defaults = {k["name"]: k["default"] for k in panel}
        self.assertEqual(len(defaults), len(panel))
        np.testing.assert_array_equal(bits(sorvel.render(rgba, depth, **defaults)), bits(sorvel.render(rgba, depth)))

    def test_each_knob_describes_itself(self):
        for knob in sorvel.knobs():
            with self.subTest(knob["name"]):
                self.assertEqual(set(knob), {"name", "label", "tab", "kind", "items", "default", "range",
                                             "range_forced", "tooltip"})
                if knob["kind"].startswith("enumeration"):
                    self.assertIn(knob["default"], knob["items"])
                if knob["range"] is not None:
                    low, high = knob["range"]
                    self.assertLessEqual(low, high)


if __name__ == "__main__":
    unittest.main()
