"""Rows render with the interpreter lock released: Python threads go on."""

import threading
import time
import unittest

import numpy as np

import sorvel
from support import scene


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


if __name__ == "__main__":
    unittest.main()
