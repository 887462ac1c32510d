"""sorvel.render and sorvel.render_file against the `sorvel` command: the
same inputs and knobs give the same frame, bit for bit."""

import os
import unittest
import warnings

import numpy as np

import sorvel
from support import TempDir, bits, knob_options, needs_binary, needs_oiio, read_exr, run_sorvel, scene, write_exr

CASES = [
    ("defocus", dict(focalPlane=150.0, focusRegionSize=20.0, multiplier=12.0)),
    ("blades, bloom and aberration", dict(focalPlane=200.0, multiplier=10.0, kernelType="Aperture Blades",
                                          kNumSides=5, kRotation=17.5, bloom=0.3, kChrAbb=0.4,
                                          kChrAbbOff=(0.6, 1, 1.3))),
    ("separate front and back, 1/z", dict(focalPlane=0.01, multiplier=8.0, depthStyle="1/z",
                                          integrateFrontAndBackSeperately=True)),
    ("focus matte", dict(focalPlane=120.0, focusRegionSize=30.0, outputType="Focus Matte")),
    ("focal distance", dict(focalPlane=120.0, outputType="Focal Distance Visualization", multiplier=4.0)),
]


@needs_oiio
@needs_binary
class SameAsCommandLine(unittest.TestCase):
    def setUp(self):
        self.files = TempDir(self)
        self.rgba, self.depth = scene(30, 41)
        self.input = self.files.path("input.exr")
        self.write_input(self.depth)

    def write_input(self, depth):
        write_exr(self.input, np.dstack([self.rgba, depth]), ["R", "G", "B", "A", "Z"])

    def command_line(self, knobs, *options):
        output = self.files.path("command.exr")
        done = run_sorvel("render", "--input", self.input, "--channels", "R,G,B,A", "--quiet", *options,
                          *knob_options(knobs), "-o", output)
        self.assertEqual(done.returncode, 0, done.stderr)
        pixels, channels = read_exr(output)
        self.assertEqual(channels, ["R", "G", "B", "A"])
        return pixels

    def test_arrays_render_as_their_file_does(self):
        for name, knobs in CASES:
            depth = 1.0 / self.depth if knobs.get("depthStyle") == "1/z" else self.depth
            self.write_input(depth)
            with self.subTest(name):
                for threads in (1, 3):
                    out = sorvel.render(self.rgba, depth, threads=threads, **knobs)
                    np.testing.assert_array_equal(bits(out), bits(self.command_line(knobs)))

    def test_camera_kernel_and_mattes_as_files_and_as_arrays(self):
        kernel = np.zeros((9, 13, 4), np.float32)
        kernel[2:7, 1:12] = 1.0
        matte = np.linspace(0.0, 1.0, self.depth.size, dtype=np.float32).reshape(self.depth.shape)
        write_exr(self.files.path("kernel.exr"), kernel, ["R", "G", "B", "A"])
        write_exr(self.files.path("mattes.exr"), matte[..., None], ["mask.A"])
        camera = dict(focal=50.0, haperture=24.89, vaperture=18.67, focus=180.0, fstop=2.0)
        knobs = dict(kernelType="Input", realWorldLens=True, defocusMatteChannel="mask.A", bloom=0.2,
                     bloomMatteChannel="mask.A")
        out = sorvel.render(self.rgba, self.depth, kernel=kernel, mattes={"mask.A": matte}, camera=camera, **knobs)
        expected = self.command_line(knobs, "--kernel", self.files.path("kernel.exr"), "--mattes",
                                     self.files.path("mattes.exr"), "--camera",
                                     ",".join("%s=%r" % item for item in camera.items()))
        np.testing.assert_array_equal(bits(out), bits(expected))

    def test_render_file_writes_what_the_command_writes(self):
        knobs = CASES[1][1]
        output = self.files.path("module.exr")
        sorvel.render_file(self.input, output, channels=["R", "G", "B", "A"], **knobs)
        np.testing.assert_array_equal(bits(read_exr(output)[0]), bits(self.command_line(knobs)))

    def write_settings(self, name, text):
        path = self.files.path(name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def test_render_file_raises_and_writes_nothing(self):
        output = self.files.path("never.exr")
        bad_line = self.write_settings("bad.txt", "focalPlane 100\nfocalPlan 3\n")
        bad_value = self.write_settings("value.txt", "kernelType Bogus\n")
        good = self.write_settings("good.txt", "focalPlane 100\n")
        for what, call, error, named in [
            ("unknown knob", lambda: sorvel.render_file(self.input, output, focalPlan=3), KeyError, "focalPlane"),
            ("bad value", lambda: sorvel.render_file(self.input, output, kernelType="Bogus"), ValueError, "Bogus"),
            ("missing input", lambda: sorvel.render_file(self.files.path("none.exr"), output), OSError, "none.exr"),
            ("node error", lambda: sorvel.render_file(self.input, output, kernelType="Input"), RuntimeError, ""),
            ("output is the input", lambda: sorvel.render_file(self.input, self.input), ValueError, "input.exr"),
            ("channel not in the input", lambda: sorvel.render_file(self.input, output, channels=["spec.R"]),
             ValueError, "spec.R"),
            ("unwritable output", lambda: sorvel.render_file(self.input, os.path.join(self.input, "x.exr")),
             OSError, "x.exr"),
            ("missing settings file", lambda: sorvel.render_file(self.input, output,
                                                                 settings=self.files.path("none.txt")),
             OSError, "none.txt"),
            ("unknown knob in a settings file", lambda: sorvel.render_file(self.input, output, settings=bad_line),
             ValueError, "bad.txt:2"),
            ("bad value in the second settings file",
             lambda: sorvel.render_file(self.input, output, settings=[good, bad_value]), ValueError, "value.txt:1"),
        ]:
            with self.subTest(what):
                with self.assertRaises(error) as raised:
                    call()
                self.assertIn(named, str(raised.exception))
                self.assertFalse(os.path.exists(output))

    def test_settings_files_apply_in_order_before_the_keyword_knobs(self):
        first = self.write_settings("first.txt", "focalPlane 90\nmultiplier 3\nkernelType \"Aperture Blades\"\n")
        second = self.write_settings("second.txt", "# the shot's\nmultiplier 10\nkNumSides 5\n")
        output = self.files.path("module.exr")
        sorvel.render_file(self.input, output, channels=["R", "G", "B", "A"], settings=[first, second],
                           focalPlane=200.0)
        expected = self.command_line(dict(focalPlane=200.0), "--settings", first, "--settings", second)
        np.testing.assert_array_equal(bits(read_exr(output)[0]), bits(expected))
        knobs = dict(focalPlane=200.0, multiplier=10.0, kernelType="Aperture Blades", kNumSides=5)
        np.testing.assert_array_equal(bits(read_exr(output)[0]), bits(self.command_line(knobs)))

@needs_oiio
@needs_binary
class Sequences(unittest.TestCase):
    def setUp(self):
        self.files = TempDir(self)
        rgba, depth = scene(12, 17)
        for frame in (1, 2, 4):
            write_exr(self.files.path("in.%04d.exr" % frame), np.dstack([rgba, depth + 20.0 * frame]),
                      ["R", "G", "B", "A", "Z"])
        self.input = self.files.path("in.####.exr")

    def test_frames_render_as_the_command_renders_them(self):
        knobs = dict(focalPlane=120.0, multiplier=8.0)
        sorvel.render_file(self.input, self.files.path("module.####.exr"), frames="1-2", **knobs)
        done = run_sorvel("render", "--input", self.input, "--frames", "1-2", "--quiet", *knob_options(knobs),
                          "-o", self.files.path("command.####.exr"))
        self.assertEqual(done.returncode, 0, done.stderr)
        for frame in (1, 2):
            with self.subTest(frame=frame):
                np.testing.assert_array_equal(bits(read_exr(self.files.path("module.%04d.exr" % frame))[0]),
                                              bits(read_exr(self.files.path("command.%04d.exr" % frame))[0]))

    def test_a_missing_frame_stops_the_sequence_before_it_writes_or_is_skipped(self):
        output = self.files.path("out.####.exr")
        with self.assertRaises(OSError) as raised:
            sorvel.render_file(self.input, output, frames="1-4")
        self.assertIn("frame 3", str(raised.exception))
        self.assertFalse(os.path.exists(self.files.path("out.0001.exr")))
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            sorvel.render_file(self.input, output, frames="1-4", skip_missing=True)
        self.assertTrue(any("frame 3" in str(w.message) for w in caught), [str(w.message) for w in caught])
        self.assertEqual([os.path.exists(self.files.path("out.%04d.exr" % f)) for f in (1, 2, 3, 4)],
                         [True, True, False, True])

    def test_skip_missing_fail_writes_the_others_then_raises_naming_the_skipped(self):
        output = self.files.path("fail.####.exr")
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            with self.assertRaises(sorvel.FileError) as raised:
                sorvel.render_file(self.input, output, frames="1-4", skip_missing="fail")
        self.assertIn("1 frame of frames '1-4' skipped for missing inputs (3)", str(raised.exception))
        self.assertIn("skip_missing='fail'", str(raised.exception))
        self.assertTrue(any("frame 3" in str(w.message) for w in caught), [str(w.message) for w in caught])
        self.assertEqual([os.path.exists(self.files.path("fail.%04d.exr" % f)) for f in (1, 2, 3, 4)],
                         [True, True, False, True])
        sorvel.render_file(self.input, self.files.path("warn.####.exr"), frames="1-2", skip_missing="warn")
        sorvel.render_file(self.input, self.files.path("fine.####.exr"), frames="1-2", skip_missing="fail")

    def test_frame_errors(self):
        for what, options, error, named in [
            ("a pattern without frames", dict(output="out.####.exr"), ValueError, "(frames)"),
            ("frames into one output", dict(output="out.exr", frames="1-2"), ValueError, "out.exr"),
            ("a bad frame list", dict(output="out.####.exr", frames="2-1x0"), ValueError, "2-1x0"),
            ("no frame has its inputs", dict(output="out.####.exr", frames="3", skip_missing=True), OSError, "3"),
        ]:
            with self.subTest(what):
                output = self.files.path(options.pop("output"))
                with self.assertRaises(error) as raised:
                    sorvel.render_file(self.input, output, **options)
                self.assertIn(named, str(raised.exception))
        self.assertRaises(TypeError, sorvel.render_file, self.input, self.files.path("o.#.exr"), frames=[1, 2])


if __name__ == "__main__":
    unittest.main()
