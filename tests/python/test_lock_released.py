"""Rows render with the interpreter lock released: Python threads go on."""

import threading
import time
import unittest

import numpy as np

import sorvel
from support import bits, scene


class LockReleased(unittest.TestCase):
    def test_a_second_thread_counts_while_a_render_runs(self):
        rgba, depth = scene(360, 480)
        done = threading.Event()
        result = {}

        def render():
            started = time.perf_counter()
            result["image"] = sorvel.render(rgba, depth, focalPlane=100.0, multiplier=32.0, threads=2)
            result["seconds"] = time.perf_counter() - started
            done.set()

        worker = threading.Thread(target=render)
        counts = 0
        worker.start()
        while not done.is_set():
            counts += 1
        worker.join()
        self.assertEqual(result["image"].shape, rgba.shape)
        # Holding the lock, the render would leave this thread a switch
        # interval (5 ms) now and then; released, it counts all along.
        self.assertGreater(result["seconds"], 0.05)
        self.assertGreater(counts / result["seconds"], 100_000)

    def test_renders_from_two_threads_run_at_once_each_as_it_renders_alone(self):
        # A long render on two threads, and a short one on three started once
        # the long one is under way: taking turns, the short one would wait
        # most of the long one's time.
        long_scene, short_scene = scene(720, 960), scene(48, 64, seed=3)
        long_look = dict(focalPlane=100.0, multiplier=48.0, threads=2)
        short_look = dict(focalPlane=250.0, multiplier=8.0, kernelType="Aperture Blades", threads=3)
        results, seconds = {}, {}

        def render(name, pixels, look):
            began = time.perf_counter()
            results[name] = sorvel.render(*pixels, **look)
            seconds[name] = time.perf_counter() - began

        long_worker = threading.Thread(target=render, args=("long", long_scene, long_look))
        long_worker.start()
        time.sleep(0.1)
        render("short", short_scene, short_look)
        long_worker.join()
        self.assertLess(seconds["short"], seconds["long"] / 3, "the short render waited for the long one")
        np.testing.assert_array_equal(bits(results["long"]), bits(sorvel.render(*long_scene, **long_look)))
        np.testing.assert_array_equal(bits(results["short"]), bits(sorvel.render(*short_scene, **short_look)))

if __name__ == "__main__":
    unittest.main()
