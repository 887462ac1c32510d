"""sorvel.render_file takes every option of `sorvel render` under a keyword
of its own, renders with it as the command does, and words its errors with
Python's argument names."""

import os
import re
import unittest
import warnings

import numpy as np

import sorvel
from support import (TempDir, file_contents, needs_binary, needs_oiio, run_sorvel, scene, write_exr,
                     write_views_exr)

KNOBS = dict(focalPlane=150.0, focusRegionSize=20.0, multiplier=9.0, kernelType="Aperture Blades", kNumSides=6)
KNOB_ARGUMENTS = [argument for name, value in KNOBS.items() for argument in ("--set", "%s=%s" % (name, value))]

# The command's own options that are no keyword: the two files are
# render_file's positional arguments, knobs are keywords of their own and
# the figures --stats prints come back from every call.
NO_KEYWORD = {"--help", "--input", "--output", "--report", "--set", "--stats"}


@needs_oiio
@needs_binary
class SameAsTheCommand(unittest.TestCase):
    def setUp(self):
        self.files = TempDir(self)
        rgba, depth = scene(26, 37)
        self.input = self.files.path("input.exr")
        write_exr(self.input, np.dstack([rgba, depth]), ["R", "G", "B", "A", "Z"])
        self.depth = self.files.path("depth.exr")
        write_exr(self.depth, (depth[::-1] * 0.8)[..., None], ["D"])
        self.views = self.files.path("views.exr")
        write_views_exr(self.views, {"left": np.dstack([rgba, depth]), "right": np.dstack([rgba, depth[:, ::-1]])})
        self.recorded = self.files.path("recorded.exr")
        sorvel.render_file(self.input, self.recorded, multiplier=4.0, bloom=0.4, kChrAbb=0.3)

    def command(self, output, arguments, input=None):
        done = run_sorvel("render", "--input", input or self.input, "--quiet", *KNOB_ARGUMENTS, *arguments,
                          "-o", output)
        self.assertEqual(done.returncode, 0, done.stderr)

    def assertSameFile(self, first, second):
        a, b = file_contents(first), file_contents(second)
        for key in ("channels", "types", "windows"):
            self.assertEqual(a[key], b[key], key)
        np.testing.assert_array_equal(a["pixels"], b["pixels"])

    def test_each_option_renders_as_its_flag_does(self):
        for keywords, arguments in [
            (dict(proxy=0.5), ["--proxy", "0.5"]),
            (dict(datatype="half"), ["--datatype", "half"]),
            (dict(view="right", input=self.views), ["--view", "right"]),
            (dict(depth=self.depth, depth_channel="D"), ["--depth", self.depth + ":D"]),
            (dict(depth=self.depth, depth_channel="D", depth_scale=2.0, depth_offset=-5.0, depth_none=0.0),
             ["--depth", self.depth + ":D", "--depth-scale", "2", "--depth-offset", "-5", "--depth-none", "0"]),
            (dict(focus_at=(10, 12)), ["--focus-at", "10,12"]),
            (dict(focus_at_image=(30, 4)), ["--focus-at-image", "30,4"]),
            (dict(settings_from=self.recorded), ["--settings-from", self.recorded]),
            (dict(memory_limit="2G", frames_in_flight=1, threads=2), ["--memory-limit", "2G", "--threads", "2"]),
            (dict(compression="piz", channels=["R", "A"]), ["--compression", "piz", "--channels", "R,A"]),
            (dict(compression="dwab", compression_level=30, tiles=16),
             ["--compression", "dwab", "--compression-level", "30", "--tiles", "16"]),
        ]:
            input = keywords.pop("input", self.input)
            with self.subTest(arguments[0]):
                module, command = self.files.path("module.exr"), self.files.path("command.exr")
                sorvel.render_file(input, module, **KNOBS, **keywords)
                self.command(command, arguments, input)
                self.assertSameFile(module, command)

    def test_the_preview_is_the_commands(self):
        for keywords, flags in [
            ({}, []),
            (dict(display="srgb", view_transform="Raw"), ["--display", "srgb", "--view-transform", "Raw"]),
            (dict(preview_colorspace="raw"), ["--preview-colorspace", "raw"]),
        ]:
            with self.subTest(flags=flags):
                sorvel.render_file(self.input, self.files.path("m.exr"), preview=self.files.path("m.png"), **keywords,
                                   **KNOBS)
                self.command(self.files.path("c.exr"), ["--preview", self.files.path("c.png")] + flags)
                self.assertSameFile(self.files.path("m.png"), self.files.path("c.png"))

    def test_render_file_returns_what_stats_prints(self):
        [frame] = sorvel.render_file(self.input, self.files.path("o.exr"), focus_at=(10, 12), **KNOBS)
        self.assertEqual(frame["output"], self.files.path("o.exr"))
        self.assertIsNone(frame["frame"])
        self.assertEqual(set(frame["times"]), {"read", "open", "rows", "write"})
        self.assertGreater(frame["largest_blur"], 1)
        self.assertGreater(frame["memory_estimate"], 26 * 37 * 4 * 4)
        self.assertIn("focalPlane set to", frame["focus"])

    def test_every_flag_of_the_command_is_a_keyword(self):
        flags = set(re.findall(r"(?<![\w-])--[a-z][a-z-]+", run_sorvel("render", "--help").stdout)) - NO_KEYWORD
        self.assertIn("--focus-at-image", flags)
        for flag in sorted(flags):
            keyword = flag[2:].replace("-", "_")
            with self.subTest(keyword):
                # A value no option takes: the option's own error, not a knob's.
                with self.assertRaises(TypeError) as raised:
                    sorvel.render_file(self.input, self.files.path("never.exr"), **{keyword: object()})
                self.assertTrue(str(raised.exception).startswith(keyword + ": expected"), str(raised.exception))


@needs_oiio
class PythonNames(unittest.TestCase):
    def setUp(self):
        self.files = TempDir(self)
        rgba, depth = scene(12, 16)
        self.input = self.files.path("input.exr")
        write_exr(self.input, np.dstack([rgba, depth]), ["R", "G", "B", "A", "Z"])
        self.output = self.files.path("out.exr")

    def render(self, **options):
        return sorvel.render_file(options.pop("input", self.input), options.pop("output", self.output), **options)

    def test_errors_name_the_keyword_and_no_flag(self):
        depthless = self.files.path("depthless.exr")
        write_exr(depthless, np.ones((12, 16, 1), np.float32), ["Y"])
        for keywords, error, named in [
            (dict(channels=["Q"]), ValueError, "channels: the output has no channel 'Q'"),
            (dict(proxy=2), ValueError, "proxy=2"),
            (dict(proxy=0.5, input=None, deep=self.input), ValueError, "proxy: a deep input"),
            (dict(datatype="double"), ValueError, "datatype='double'"),
            (dict(focus_at=(99, 0)), ValueError, "focus_at 99,0"),
            (dict(focus_at_image=(0, 99)), ValueError, "focus_at_image 0,99"),
            (dict(focus_at=(1, 1), focus_at_image=(1, 1)), ValueError, "give one pixel"),
            (dict(focus_at="1,1"), TypeError, "focus_at: expected a pixel (x, y)"),
            (dict(focus_at=(1, 1), depthChannel="none"), ValueError, "focus_at: the input has no depth channel"),
            (dict(depth=depthless), ValueError, "depthless.exr' has no channel 'Z'"),
            (dict(depth=self.input, input=None, deep=self.input), ValueError, "(input) to lend its depth"),
            (dict(depth_channel="D"), ValueError, "depth_channel='D' without depth"),
            (dict(camera=dict(focal=50, haperture=24, vaperture=18, focus=100)), ValueError,
             "camera: fstop is missing"),
            (dict(settings_from=self.input), ValueError, "settings_from: '%s' records no settings" % self.input),
            (dict(settings_from=self.files.path("none.exr")), OSError, "settings_from: "),
            (dict(memory_limit="lots"), ValueError, "memory_limit='lots' is no memory size"),
            (dict(memory_limit=1024), RuntimeError, "memory_limit=1024"),
            (dict(compression="lzma"), ValueError, "compression='lzma': use one of"),
            (dict(compression="piz", compression_level=3), ValueError,
             "compression_level: the compression piz takes no level"),
            (dict(tiles=0), ValueError, "tiles=0: use 1 to 65536"),
            (dict(frames_in_flight=0), ValueError, "frames_in_flight=0"),
            (dict(threads=1.5), TypeError, "threads: expected a whole number"),
            (dict(preview=self.files.path("p.png"), view_transform="Film"), ValueError, "no view 'Film'"),
            (dict(preview=self.files.path("p.png"), display="sRGB", preview_colorspace="raw"), ValueError,
             "preview_colorspace or its display and view_transform, not both"),
            (dict(input_colorspace="g24"), ValueError, "input_colorspace g24: no colour space 'g24'"),
            (dict(skip_missing=1), TypeError, "skip_missing: expected True, False, 'warn' or 'fail'"),
            (dict(skip_missing="yes"), ValueError, "skip_missing"),
            (dict(output=self.files.path("out.bmp")), ValueError, "output: cannot tell the format"),
            (dict(frames="3-1x0", output=self.files.path("o.#.exr")), ValueError, "frames '3-1x0'"),
        ]:
            with self.subTest(named):
                with self.assertRaises(error) as raised:
                    self.render(**keywords)
                self.assertIn(named, str(raised.exception))
                self.assertNotIn("--", str(raised.exception))
                self.assertFalse(os.path.exists(self.output))

    def test_warnings_name_the_keyword_and_quiet_drops_them(self):
        kernel = self.files.path("kernel.exr")
        write_exr(kernel, np.ones((5, 5, 4), np.float32), ["R", "G", "B", "A"])
        options = dict(kernel=kernel, camera=dict(focal=50, haperture=24, vaperture=18, focus=100, fstop=2),
                       kNumSides=99)
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            self.render(**options)
        messages = [str(w.message) for w in caught]
        for expected in ["kernel %s is not used" % kernel, "camera: realWorldLens is off",
                         "kNumSides=99: kNumSides 99 is outside its range"]:
            self.assertTrue(any(m.startswith(expected) for m in messages), (expected, messages))
        self.assertFalse(any("--" in m for m in messages), messages)
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            self.render(quiet=True, **options)
        self.assertEqual(caught, [])


if __name__ == "__main__":
    unittest.main()
