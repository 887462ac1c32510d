"""The `sorvel` command installed with the package: the program inside the
package, run in this process's place so its exit status and signals are
the caller's."""

import os
import sys


def main():
    program = os.path.join(os.path.dirname(os.path.abspath(__file__)), "bin", "sorvel")
    if not os.access(program, os.X_OK):
        sys.exit("sorvel: the program is not installed with this package (%s is missing)" % program)
    os.execv(program, [program, *sys.argv[1:]])
