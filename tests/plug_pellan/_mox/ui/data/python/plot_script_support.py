"""Loading and running the plotting scripts from the source tree for tests."""

import importlib
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True

REPOSITORY = pathlib.Path(__file__).resolve().parents[6]
SCRIPTS = pathlib.Path(os.environ.get("PELLAN_PLOT_SCRIPTS", REPOSITORY / "src/plug_pellan/_mox/ui/data/python"))
FIXTURES = REPOSITORY / "tests/data/export/plotting"
VARIDOME_REPORT = REPOSITORY / "tests/data/varidome/text_report_two_rates.txt"
# Tables and reports as the program's exporters write them (their goldens).
PROGRAM_EXPORTS = REPOSITORY / "tests/data/export"

def load(name):
    """The script `name` (without ".py") as a module; the scripts and the tests
    share one copy of the module the scripts import."""
    if str(SCRIPTS) not in sys.path:
        sys.path.insert(0, str(SCRIPTS))
    return importlib.import_module(name)


def fixture(name):
    return str(FIXTURES / name)


def program_export(name):
    return str(PROGRAM_EXPORTS / name)


def run(name, arguments, extra_env=None):
    """Runs the script as the program does: the interpreter, the script, the arguments."""
    env = dict(os.environ, PYTHONDONTWRITEBYTECODE="1")
    env.update(extra_env or {})
    return subprocess.run([sys.executable, str(SCRIPTS / (name + ".py"))] + list(arguments), env=env,
                          capture_output=True, text=True, timeout=120)


def legend_texts(axes):
    legend = axes.get_legend()
    return [text.get_text() for text in legend.get_texts()] if legend is not None else []


class ScriptCase(unittest.TestCase):
    """A temporary folder per test; figures closed afterwards."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="pellan-plot-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.addCleanup(load("pellan_plotting").plt.close, "all")

    def path(self, name):
        return os.path.join(self.folder, name)

    def write(self, name, text):
        with open(self.path(name), "w", encoding="utf-8") as handle:
            handle.write(text)
        return self.path(name)

    def copy_fixture(self, name, target=None):
        return self.copy_in(fixture(name), target or name)

    def copy_in(self, source, target):
        destination = self.path(target)
        shutil.copyfile(source, destination)
        return destination

    def figure(self, script, arguments):
        return load(script).build_figure([script + ".py", self.path("figure.eps")] + list(arguments))

    def assert_writes_eps(self, script, arguments):
        figure = self.path("written.eps")
        result = run(script, [figure] + list(arguments))
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(figure, "rb") as handle:
            head = handle.read(4)
        self.assertEqual(head, b"%!PS")
        self.assertGreater(os.path.getsize(figure), 1000)

    def assert_refused(self, script, arguments, fragment):
        """Bad input: exit status 1, one line on stderr that names the fault, no figure."""
        figure = self.path("refused.eps")
        result = run(script, [figure] + list(arguments))
        self.assertEqual(result.returncode, 1)
        lines = result.stderr.strip().splitlines()
        self.assertEqual(len(lines), 1, result.stderr)
        self.assertIn(fragment, lines[0])
        self.assertFalse(os.path.exists(figure))
