"""Free-energy profile: one line per reaction path, the species labels of each
path written at their points in the size "annotate_fontsize" of the
configuration.

The data file holds one block per path: "ReactionCoordinate<TAB><unit>", lines
"x<TAB>free energy", an empty line, "Label<TAB>x<TAB>y" and lines
"label<TAB>x<TAB>y".

Arguments: figure, data file, x label, y label, plot configuration.
"""

import math
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import numpy as np  # noqa: E402

import pellan_plotting as pp  # noqa: E402

ARGUMENTS = ("figure", "data file", "x label", "y label", "plot configuration")


class Path:
    def __init__(self):
        self.points = []
        self.labels = []


def _numbers(cells, count, line):
    try:
        values = [float(cell) for cell in cells[:count]]
    except ValueError:
        values = []
    if len(values) != count or not all(math.isfinite(v) for v in values):
        raise pp.BadInput("bad free-energy line '%s'" % line.strip())
    return values


def parse_paths(text):
    paths = []
    section = None
    for line in text.splitlines():
        cells = [cell.strip() for cell in line.rstrip("\r\n").split("\t")]
        if not line.strip():
            continue
        if cells[0] == "ReactionCoordinate":
            paths.append(Path())
            section = "points"
        elif cells[0] == "Label" and cells[1:3] == ["x", "y"]:
            if not paths:
                raise pp.BadInput("a label block comes before any 'ReactionCoordinate' line")
            section = "labels"
        elif section == "points":
            paths[-1].points.append(_numbers(cells, 2, line))
        elif section == "labels":
            if len(cells) < 3:
                raise pp.BadInput("bad label line '%s'" % line.strip())
            x, y = _numbers(cells[-2:], 2, line)
            paths[-1].labels.append(("\t".join(cells[:-2]), x, y))
        else:
            raise pp.BadInput("unexpected line '%s' before any 'ReactionCoordinate' line" % line.strip())
    if not paths or not any(path.points for path in paths):
        raise pp.BadInput("the data file holds no free-energy path")
    return paths


def build_figure(argv):
    _, data_path, x_label, y_label, config_path = pp.expect_arguments(argv, ARGUMENTS)
    if pp.is_absent(data_path):
        raise pp.BadInput("no data file to read")
    config = pp.PlotConfig.read(config_path)
    paths = parse_paths(pp.read_text(data_path, "data file"))

    pp.apply_style(config)
    label_size = config.real("annotate_fontsize", 0.0)
    label_size = label_size if label_size > 0 else 0.75 * pp.matplotlib.rcParams["font.size"]
    figure, axes, _ = pp.make_figure(legend_outside=pp.legend_is_outside(len(paths)))
    handles, names = [], []
    written = set()
    for number, path in enumerate(paths, start=1):
        color = pp.hex_rgb(pp.PLOT_COLORS[(number - 1) % len(pp.PLOT_COLORS)])
        color = pp.scaled(color, 0.85)
        points = np.array(sorted(path.points))
        (line,) = axes.plot(points[:, 0], points[:, 1], "-", color=color, linewidth=config.real("linewidth", 1.5))
        handles.append(line)
        names.append("Path %d" % number)
        for text, x, y in path.labels:
            # Paths that share a species share its label.
            if (text, x, y) in written:
                continue
            written.add((text, x, y))
            axes.annotate(text, (x, y), xytext=(0, 4), textcoords="offset points", ha="center", va="bottom",
                          fontsize=label_size, color=pp.scaled(color, 0.7), annotation_clip=False)
    # Room above the highest label and below the lowest well.
    axes.margins(x=0.04, y=0.14)
    axes.set_xlabel(config.label("x_label", x_label))
    axes.set_ylabel(config.label("y_label", y_label))
    axes.minorticks_off()
    axes.tick_params(axis="x", which="both", bottom=False, top=False, labelbottom=False)
    pp.place_legend(axes, handles, names, pp.legend_is_outside(len(paths)))
    return figure


main = pp.script_main(build_figure)


if __name__ == "__main__":
    sys.exit(main())
