"""Exit status 0 exactly when matplotlib and numpy import, else 1."""

import sys

sys.dont_write_bytecode = True


def main():
    missing = []
    for name in ("matplotlib", "numpy"):
        try:
            __import__(name)
        except Exception:  # noqa: BLE001 - a broken install is as good as none
            missing.append(name)
    if missing:
        print("verifyPlotDependencies.py: cannot import %s" % ", ".join(missing), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
