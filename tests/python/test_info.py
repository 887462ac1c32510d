"""sorvel.info: what `sorvel info` prints, as a dict, of a flat and a deep
file."""

import json
import os
import unittest

import numpy as np

import sorvel
from support import TempDir, needs_binary, needs_oiio, run_sorvel, write_deep_exr, write_exr


def as_json(value):
    """A dict of the module as JSON gives it back: tuples as lists, keys as
    text."""
    return json.loads(json.dumps(value))


def command_json(*arguments):
    run = run_sorvel(*arguments, "--json")
    assert run.returncode == 0, run.stderr
    answer = json.loads(run.stdout)
    answer.pop("schema")
    return answer


def deep_samples(x, y):
    """Two samples in the left column, the back one volumetric; none in the
    last pixel."""
    if (x, y) == (2, 1):
        return []
    samples = [(0.5, 0.5, 0.5, 1.0, 10.0 + x, 10.0 + x)]
    if x == 0:
        samples.append((0.1, 0.1, 0.1, 0.3, 20.0, 25.0))
    return samples


@needs_oiio
class Info(unittest.TestCase):
    def setUp(self):
        self.files = TempDir(self)

    def flat_file(self):
        depth = np.arange(1.0, 13.0, dtype=np.float32).reshape(3, 4)
        depth[0, 0] = np.inf
        depth[0, 1] = np.nan
        path = self.files.path("flat.exr")
        write_exr(path, np.dstack([np.ones((3, 4, 3), np.float32), depth]), ["R", "G", "B", "Z"])
        return path

    def test_a_flat_file(self):
        info = sorvel.info(self.flat_file())
        self.assertFalse(info["deep"])
        self.assertEqual(info["format"], (4, 3))
        self.assertEqual(info["box"], (0, 0, 4, 3))
        self.assertEqual([(c["name"], c["type"]) for c in info["channels"]],
                         [("R", "float"), ("G", "float"), ("B", "float"), ("Z", "float")])
        self.assertEqual(len(info["parts"]), 1)
        self.assertIsNone(info["deep_samples"])
        depth = info["depth"]
        self.assertEqual((depth["channel"], depth["values"], depth["finite"], depth["infinite"], depth["nan"]),
                         ("Z", 12, 10, 1, 1))
        self.assertEqual((depth["min"], depth["max"]), (3.0, 12.0))
        self.assertEqual(depth["style"], "distance")
        self.assertIn(50, depth["percentiles"])

    def test_a_deep_file(self):
        path = self.files.path("deep.exr")
        write_deep_exr(path, 3, 2, deep_samples)
        info = sorvel.info(path)
        self.assertTrue(info["deep"])
        self.assertEqual(info["format"], (3, 2))
        self.assertEqual([c["name"] for c in info["channels"]], ["R", "G", "B", "A", "Z", "ZBack"])
        deep = info["deep_samples"]
        self.assertEqual((deep["pixels"], deep["empty_pixels"], deep["samples"], deep["max_per_pixel"],
                          deep["volumetric"], deep["unsorted_pixels"]), (6, 1, 7, 2, 2, 0))
        self.assertEqual((deep["z_min"], deep["z_max"]), (10.0, 25.0))
        self.assertEqual(info["depth"]["values"], 7)

    def test_a_file_of_another_format_goes_through_the_image_library_module(self):
        path = self.files.path("flat.tif")
        write_exr(path, np.ones((3, 4, 3), np.float32), ["R", "G", "B"])
        info = sorvel.info(path)
        self.assertEqual((info["format"], info["box"]), ((4, 3), (0, 0, 4, 3)))
        self.assertEqual([(c["name"], c["type"]) for c in info["channels"]],
                         [("R", "float"), ("G", "float"), ("B", "float")])
        self.assertIsNone(info["depth"])

    def test_errors_name_the_file(self):
        flat = self.flat_file()
        missing = self.files.path("none.exr")
        for what, path, options, error in [
            ("no such file", missing, {}, OSError),
            ("not an image", __file__, {}, OSError),
            ("no such depth channel", flat, dict(depth_channel="depth.Z"), ValueError),
        ]:
            with self.subTest(what):
                with self.assertRaises(error) as raised:
                    sorvel.info(path, **options)
                self.assertIn(os.path.basename(path), str(raised.exception))



@needs_oiio
@needs_binary
class CommandJson(unittest.TestCase):
    """`sorvel info --json` and `sorvel knobs --json` hold what the module's
    info() and knobs() give, under the same names."""

    def test_info_of_a_flat_and_a_deep_file(self):
        files = TempDir(self)
        flat = files.path("flat.exr")
        depth = np.arange(1.0, 13.0, dtype=np.float32).reshape(3, 4)
        depth[0, 0] = np.inf
        write_exr(flat, np.dstack([np.ones((3, 4, 3), np.float32), depth]), ["R", "G", "B", "Z"])
        deep = files.path("deep.exr")
        write_deep_exr(deep, 3, 2, deep_samples)
        for path in (flat, deep):
            with self.subTest(os.path.basename(path)):
                self.assertEqual(command_json("info", path), as_json(sorvel.info(path)))

    def test_knobs(self):
        answer = command_json("knobs")
        self.assertEqual(answer.pop("node"), "ztSorvel")
        self.assertEqual(answer["knobs"], as_json(sorvel.knobs()))

    def test_errors_print_no_json(self):
        run = run_sorvel("info", "/no/such.exr", "--json")
        self.assertEqual((run.returncode, run.stdout), (3, ""))
        self.assertIn("/no/such.exr", run.stderr)


if __name__ == "__main__":
    unittest.main()
