"""The sorvel package as Python users install and import it: pip into a
virtual environment, the version, the type stub written from the panel, and
an import that leaves the image library unloaded until a file needs it."""

import ast
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import numpy as np

import sorvel
from support import SORVEL_BINARY, TempDir, needs_binary, needs_oiio, run_sorvel, scene, write_exr

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.path.dirname(SORVEL_BINARY) if SORVEL_BINARY else ""
PACKAGE = os.path.dirname(sorvel.__file__)


def environment(**settings):
    """This process's environment without the build tree's module path."""
    clean = {name: value for name, value in os.environ.items() if name != "PYTHONPATH"}
    return dict(clean, PYTHONDONTWRITEBYTECODE="1", **settings)


def run(command, **settings):
    return subprocess.run(command, capture_output=True, text=True, check=False, env=environment(**settings),
                          cwd=tempfile.gettempdir())


def run_python(python, code, **settings):
    return run([python, "-c", code], **settings)


# Prints how many of the process's mappings are the image library's, after
# importing sorvel and after reading an image that is no EXR.
LIBRARY_MAPPINGS = """
def library_mappings():
    with open('/proc/self/maps') as maps:
        return sum(1 for line in maps if 'OpenImageIO' in line or 'sorvel-image-library' in line)
import sorvel
print(library_mappings())
sorvel.render_file(%r, %r, quiet=True)
print(library_mappings())
"""


class Import(unittest.TestCase):
    @needs_oiio
    def test_the_image_library_loads_when_a_file_needs_it(self):
        files = TempDir(self)
        rgba, depth = scene(8, 10)
        write_exr(files.path("in.exr"), np.dstack([rgba, depth]), ["R", "G", "B", "A", "Z"])
        code = LIBRARY_MAPPINGS % (files.path("in.exr"), files.path("out.png"))
        done = run_python(sys.executable, code, PYTHONPATH=os.path.dirname(PACKAGE))
        self.assertEqual(done.returncode, 0, done.stderr)
        before, after = map(int, done.stdout.split())
        self.assertEqual(before, 0, "import sorvel maps the image library")
        self.assertGreater(after, 0, "a PNG is written through the image library")

    @needs_binary
    def test_the_version_is_the_commands(self):
        self.assertEqual("sorvel " + sorvel.__version__, run_sorvel("--version").stdout.strip())


class Stub(unittest.TestCase):
    def setUp(self):
        with open(os.path.join(PACKAGE, "__init__.pyi")) as stub:
            self.stub = ast.parse(stub.read())
        self.functions = {node.name: node for node in self.stub.body if isinstance(node, ast.FunctionDef)}

    def keywords(self, function):
        arguments = self.functions[function].args
        return {a.arg: ast.unparse(a.annotation) for a in arguments.kwonlyargs}

    def test_every_knob_is_a_typed_keyword_of_render_and_render_file(self):
        expected = {"boolean": "bool", "integer": "int", "float": "float", "2 floats": "Sequence[float]",
                    "colour": "Sequence[float]", "channel set": "str | Sequence[str]"}
        for function in ("render", "render_file"):
            keywords = self.keywords(function)
            for knob in sorvel.knobs():
                with self.subTest(function=function, knob=knob["name"]):
                    annotation = keywords[knob["name"]]
                    if knob["items"]:
                        self.assertEqual(annotation, "Literal[%s] | int" % ", ".join(map(repr, knob["items"])))
                    elif knob["kind"].startswith("channel of input"):
                        self.assertEqual(annotation, "str")
                    else:
                        self.assertEqual(annotation, expected[knob["kind"]])

    def test_the_options_are_the_modules(self):
        options = sorvel._sorvel._keyword_options()
        knobs = {knob["name"] for knob in sorvel.knobs()}
        for function in ("render", "render_file"):
            with self.subTest(function):
                keywords = self.keywords(function)
                self.assertEqual(set(keywords) - knobs, {name for name, _ in options[function]})
                self.assertIn("deep", keywords)

    def test_it_declares_what_the_package_exports_and_is_marked_typed(self):
        declared = set(self.functions)
        declared |= {node.name for node in self.stub.body if isinstance(node, ast.ClassDef)}
        declared |= {node.target.id for node in self.stub.body if isinstance(node, ast.AnnAssign)}
        self.assertEqual(declared, set(sorvel.__all__))
        self.assertTrue(os.path.isfile(os.path.join(PACKAGE, "py.typed")))


@unittest.skipUnless(os.path.isfile(os.path.join(BUILD, "CMakeCache.txt")), "SORVEL_BINARY is not in a build tree")
@needs_oiio
class PipInstall(unittest.TestCase):
    """pip builds the package from a copy of the sources, taking the targets
    from this build tree (SORVEL_CMAKE_BUILD_DIR), so setuptools leaves
    nothing in the sources."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="sorvel-pip-")
        source = os.path.join(cls.folder, "source")
        os.makedirs(source)
        for name in ("CMakeLists.txt", "README.md", "pyproject.toml", "setup.py"):
            shutil.copy2(os.path.join(SOURCE, name), source)
        shutil.copytree(os.path.join(SOURCE, "src", "python", "package"),
                        os.path.join(source, "src", "python", "package"))
        cls.venv = os.path.join(cls.folder, "venv")
        subprocess.run(["/usr/bin/python3", "-m", "venv", "--system-site-packages", cls.venv], check=True)
        cls.python = os.path.join(cls.venv, "bin", "python")
        cls.installed = run([cls.python, "-m", "pip", "install", "--no-build-isolation", "--no-index", "--quiet", source],
                            SORVEL_CMAKE_BUILD_DIR=BUILD, PIP_DISABLE_PIP_VERSION_CHECK="1")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder)

    def setUp(self):
        self.assertEqual(self.installed.returncode, 0, self.installed.stdout + self.installed.stderr)

    def test_the_module_comes_from_the_environment_with_its_stub(self):
        done = run_python(self.python, "import os, sorvel; print(sorvel.__file__); print(sorvel.__version__); "
                                       "print(os.path.isfile(os.path.join(os.path.dirname(sorvel.__file__), "
                                       "'__init__.pyi')))")
        self.assertEqual(done.returncode, 0, done.stderr)
        path, version, stub = done.stdout.split()
        self.assertTrue(path.startswith(self.venv), path)
        self.assertEqual((version, stub), (sorvel.__version__, "True"))

    def test_the_program_is_on_the_environments_path_and_renders(self):
        program = os.path.join(self.venv, "bin", "sorvel")
        done = run([program, "--version"])
        self.assertEqual((done.returncode, done.stdout.strip()), (0, "sorvel " + sorvel.__version__))
        files = TempDir(self)
        rgba, depth = scene(8, 10)
        write_exr(files.path("in.exr"), np.dstack([rgba, depth]), ["R", "G", "B", "A", "Z"])
        for command in ([program], [self.python, "-m", "sorvel"]):
            with self.subTest(command[-1]):
                done = run([*command, "render", "--input", files.path("in.exr"), "--quiet", "-o", files.path("out.png")])
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertTrue(os.path.getsize(files.path("out.png")) > 0)
        missing = run([program, "render", "--input", files.path("none.exr"), "-o", files.path("o.exr")])
        self.assertEqual(missing.returncode, 3, "the program's exit status comes through")

    def test_the_installed_module_loads_the_image_library_on_demand(self):
        files = TempDir(self)
        rgba, depth = scene(8, 10)
        write_exr(files.path("in.exr"), np.dstack([rgba, depth]), ["R", "G", "B", "A", "Z"])
        done = run_python(self.python, LIBRARY_MAPPINGS % (files.path("in.exr"), files.path("out.tif")))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual([int(n) > 0 for n in done.stdout.split()], [False, True])


if __name__ == "__main__":
    unittest.main()
