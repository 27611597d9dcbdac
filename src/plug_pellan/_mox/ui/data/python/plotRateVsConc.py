"""Figure of one fitted coefficient against the series value, read from the
"Series Summary:" block of an analytic-fit report: the parameter
"<letter><index>" (or "<letter>" alone, as a linear fit names it) with its
sigma as error bar; an error of "N/A" draws no bar.

Arguments: figure, report, x label, y label, coefficient letter, coefficient
index.
"""

import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import numpy as np  # noqa: E402

import pellan_plotting as pp  # noqa: E402

ARGUMENTS = ("figure", "report", "x label", "y label", "coefficient letter", "coefficient index")

SUMMARY_TITLE = "Series Summary:"


def _cells(line):
    cells = line.rstrip("\r\n").split("\t")
    if cells and cells[-1].strip() == "":
        cells.pop()
    return [cell.strip() for cell in cells]


def parse_series_summary(text):
    """(abbreviated series name, parameter names, rows of (series value, [(value, error or None)]))."""
    lines = text.splitlines()
    try:
        start = next(i for i, line in enumerate(lines) if line.strip() == SUMMARY_TITLE)
    except StopIteration:
        raise pp.BadInput("the report has no '%s' block" % SUMMARY_TITLE) from None
    rest = lines[start + 1:]
    while rest and not rest[0].strip():
        rest.pop(0)
    if not rest:
        raise pp.BadInput("the series summary has no header line")
    header = _cells(rest[0])
    names = header[1::2]
    if not names or any(sigma != "sigma" for sigma in header[2::2]) or len(header) != 1 + 2 * len(names):
        raise pp.BadInput("the series summary header is not '<series>' then '<parameter> sigma' pairs")
    rows = []
    for line in rest[1:]:
        if not line.strip():
            break
        cells = _cells(line)
        series = pp.finite_number(cells[0]) if cells else None
        if series is None or len(cells) != 1 + 2 * len(names):
            raise pp.BadInput("bad series summary row '%s'" % line.strip())
        pairs = []
        for k in range(len(names)):
            value = pp.finite_number(cells[1 + 2 * k])
            if value is None:
                raise pp.BadInput("bad value '%s' in the series summary" % cells[1 + 2 * k])
            error = cells[2 + 2 * k]
            pairs.append((value, None if error == "N/A" else pp.finite_number(error)))
        rows.append((series, pairs))
    if not rows:
        raise pp.BadInput("the series summary has no rows")
    return header[0], names, rows


def parameter_column(names, letter, index):
    for candidate in (letter + index, letter):
        if candidate in names:
            return names.index(candidate), candidate
    raise pp.BadInput("parameter '%s%s' is not in the series summary (%s)" % (letter, index, ", ".join(names)))


def build_figure(argv):
    _, report_path, x_label, y_label, letter, index = pp.expect_arguments(argv, ARGUMENTS)
    if pp.is_absent(report_path):
        raise pp.BadInput("no report to read")
    if not letter.strip():
        raise pp.BadInput("the coefficient letter is empty")
    pp.parse_int(index, "coefficient index")
    _, names, rows = parse_series_summary(pp.read_text(report_path, "report"))
    position, name = parameter_column(names, letter.strip(), index.strip())

    rows = sorted(rows, key=lambda row: row[0])
    x = np.array([row[0] for row in rows])
    y = np.array([row[1][position][0] for row in rows])
    errors = np.array([row[1][position][1] if row[1][position][1] is not None else np.nan for row in rows])

    config = pp.PlotConfig()
    pp.apply_style(config)
    figure, axes, _ = pp.make_figure()
    color = pp.hex_rgb(pp.PLOT_COLORS[2])
    with_bar = np.isfinite(errors)
    if with_bar.any():
        axes.errorbar(x[with_bar], y[with_bar], yerr=np.abs(errors[with_bar]), fmt="none", ecolor="black",
                      elinewidth=0.8, capsize=3, zorder=2)
    (points,) = axes.plot(x, y, "o", color=color, markersize=6, markeredgecolor=pp.edge_of(color),
                          markeredgewidth=0.6, zorder=3)
    axes.legend([points], [name], loc="best")
    axes.set_xlabel(x_label)
    axes.set_ylabel(y_label)
    if len(x) == 1:
        axes.set_xlim(x[0] - max(1.0, abs(x[0])) * 0.5, x[0] + max(1.0, abs(x[0])) * 0.5)
    # Positive series and coefficients start at the origin, where intercepts are read.
    if x.min() >= 0:
        axes.set_xlim(left=0.0)
    if y.min() >= 0:
        axes.set_ylim(bottom=0.0)
    return figure


main = pp.script_main(build_figure)


if __name__ == "__main__":
    sys.exit(main())
