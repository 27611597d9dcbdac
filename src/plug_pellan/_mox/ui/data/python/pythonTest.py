"""Writes the interpreter's versions to the file named by its one argument:
a line "p-Python <version>" and a line "m-matplotlib <version>, numpy
<version>" (a package that does not import reads "missing")."""

import platform
import sys

sys.dont_write_bytecode = True


def package_version(name):
    try:
        return getattr(__import__(name), "__version__", "unknown")
    except Exception:  # noqa: BLE001 - a broken install is as good as none
        return "missing"


def version_lines():
    return ["p-Python %s" % platform.python_version(),
            "m-matplotlib %s, numpy %s" % (package_version("matplotlib"), package_version("numpy"))]


def main(argv=None):
    argv = sys.argv if argv is None else argv
    if len(argv) != 2 or not argv[1]:
        print("pythonTest.py: expected one argument, the version file", file=sys.stderr)
        return 1
    try:
        with open(argv[1], "w", encoding="utf-8") as handle:
            handle.write("\n".join(version_lines()) + "\n")
    except OSError as error:
        print("pythonTest.py: cannot write '%s': %s" % (argv[1], error.strerror or error), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
