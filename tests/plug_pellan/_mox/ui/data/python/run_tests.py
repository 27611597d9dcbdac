"""Runs the plotting-script tests; exit 77 (skipped) when the interpreter
lacks matplotlib or numpy."""

import os
import sys
import unittest

sys.dont_write_bytecode = True
SKIPPED = 77


def main(argv):
    try:
        import matplotlib  # noqa: F401
        import numpy  # noqa: F401
    except ImportError as error:
        print("SKIPPED: %s has no matplotlib or numpy (%s); install python3-matplotlib and python3-numpy"
              % (sys.executable, error))
        return SKIPPED
    here = os.path.dirname(os.path.abspath(__file__))
    pattern = argv[1] if len(argv) > 1 else "test_*.py"
    suite = unittest.defaultTestLoader.discover(here, pattern=pattern, top_level_dir=here)
    result = unittest.TextTestRunner(verbosity=1).run(suite)
    return 0 if result.wasSuccessful() and result.testsRun > 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
