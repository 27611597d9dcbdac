"""verifyPlotDependencies.py and pythonTest.py."""

import os
import platform
import unittest

from plot_script_support import ScriptCase, run


class DependencyCheck(ScriptCase):
    def test_exit_status_says_whether_matplotlib_and_numpy_import(self):
        self.assertEqual(run("verifyPlotDependencies", []).returncode, 0)
        for broken in ("matplotlib", "numpy"):
            with self.subTest(broken=broken):
                shadow = os.path.join(self.folder, broken)
                os.makedirs(shadow, exist_ok=True)
                with open(os.path.join(shadow, "__init__.py"), "w") as handle:
                    handle.write("raise ImportError('shadowed for the test')\n")
                result = run("verifyPlotDependencies", [], {"PYTHONPATH": self.folder})
                self.assertEqual(result.returncode, 1)
                self.assertIn(broken, result.stderr)
                os.remove(os.path.join(shadow, "__init__.py"))
                os.rmdir(shadow)


class VersionFile(ScriptCase):
    def test_writes_python_and_package_version_lines(self):
        path = self.path("python.txt")
        self.assertEqual(run("pythonTest", [path]).returncode, 0)
        with open(path) as handle:
            lines = handle.read().splitlines()
        self.assertEqual(lines[0], "p-Python " + platform.python_version())
        self.assertTrue(lines[1].startswith("m-matplotlib "))
        self.assertIn(", numpy ", lines[1])

    def test_refuses_a_missing_or_unwritable_file(self):
        for arguments in ([], [self.path("no/such/folder/python.txt")]):
            with self.subTest(arguments=arguments):
                result = run("pythonTest", arguments)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(len(result.stderr.strip().splitlines()), 1)


if __name__ == "__main__":
    unittest.main()
