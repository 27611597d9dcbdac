"""Figures of a Varidome text report.

Kinds: "1d" draws minChi2/Chi2 of each parameter's boundary trials against
the parameter ("1D TABLES"); "contourf<N>" fills the contours of each
parameter pair's grid ("2D TABLES") in the colours of the palette file
"<report base>.palette.txt" (N rows of red, green, blue for minChi2/Chi2 from 0
to 1), uncomputed cells ("NC") left blank; "normrates" draws the normalised
fitted parameters against each forward rate ("NORMALIZED FWDRATE TABLES").

Arguments: figure, report, kind, style ("default").
"""

import math
import os
import re
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import numpy as np  # noqa: E402
from matplotlib.colors import ListedColormap, Normalize  # noqa: E402
from matplotlib.lines import Line2D  # noqa: E402
from matplotlib.patches import Patch  # noqa: E402

import pellan_plotting as pp  # noqa: E402

ARGUMENTS = ("figure", "report", "kind", "style")

RATIO_LABEL = r"$\chi^2_{\min}/\chi^2$"
RULE = "=" * 20


# ---------------------------------------------------------------- report

class Report:
    def __init__(self):
        self.bound = None
        self.best = {}
        self.limits = {}
        self.profiles = []
        self.grids = []
        self.normalized = []


def _section(lines, title, end_titles):
    try:
        start = lines.index(title)
    except ValueError:
        return None
    end = len(lines)
    for k in range(start + 1, len(lines)):
        if lines[k] in end_titles:
            end = k
            break
    return lines[start + 1:end]


def _profiles(lines):
    profiles = []
    for line in lines:
        stripped = line.rstrip()
        if stripped.endswith("minChi2/Chi2"):
            name = stripped[:-len("minChi2/Chi2")].strip()
            profiles.append((name, []))
        elif stripped:
            cells = [pp.finite_number(cell) for cell in stripped.split()]
            if not profiles or len(cells) != 2 or None in cells:
                raise pp.BadInput("bad 1D table line '%s'" % stripped)
            profiles[-1][1].append(cells)
    return [(name, np.array(rows).reshape(-1, 2)) for name, rows in profiles if rows]


GRID_TITLE = re.compile(r"^(?P<p2>.+?) vs (?P<p1>.+?)    (?P=p1):\[.*\]    (?P=p2):\[.*\]$")


def _grids(lines):
    grids = []
    k = 0
    while k < len(lines):
        match = GRID_TITLE.match(lines[k].rstrip())
        if not match:
            if lines[k].strip() and not lines[k].startswith(RULE):
                raise pp.BadInput("bad 2D table line '%s'" % lines[k].strip())
            k += 1
            continue
        p1, p2 = match.group("p1"), match.group("p2")
        if k + 2 >= len(lines) or not lines[k + 1].startswith(RULE):
            raise pp.BadInput("2D table '%s' lacks its rule or header" % lines[k].strip())
        # The corner reads rows\columns; reports written before name the pair the other way.
        corner = p2 + "\\" + p1
        header = lines[k + 2]
        if not header.startswith(corner) and not header.startswith(p1 + "\\" + p2):
            raise pp.BadInput("2D table '%s' has no '%s' header" % (lines[k].strip(), corner))
        axis1 = [pp.finite_number(cell) for cell in header[len(corner):].split()]
        if not axis1 or None in axis1:
            raise pp.BadInput("bad 2D table header '%s'" % header.strip())
        axis2, cells = [], []
        k += 3
        while k < len(lines) and lines[k].strip():
            row = lines[k].split()
            values = [math.nan if cell == "NC" else pp.finite_number(cell) for cell in row[1:]]
            if pp.finite_number(row[0]) is None or len(values) != len(axis1) or None in values:
                raise pp.BadInput("bad 2D table row '%s'" % lines[k].strip())
            axis2.append(pp.finite_number(row[0]))
            cells.append(values)
            k += 1
        if not cells:
            raise pp.BadInput("2D table '%s' has no rows" % match.group(0))
        grids.append((p1, p2, np.array(axis1), np.array(axis2), np.array(cells)))
    return grids


def _normalized(lines):
    tables = []
    k = 0
    while k < len(lines):
        line = lines[k].rstrip()
        if not line.startswith("Normalized fitted params vs "):
            k += 1
            continue
        rate = line[len("Normalized fitted params vs "):].strip()
        if k + 2 >= len(lines):
            break
        names = lines[k + 2].split()
        rows = []
        k += 3
        while k < len(lines) and lines[k].strip():
            values = [pp.finite_number(cell) for cell in lines[k].split()]
            if None in values or (rows and len(values) != len(rows[0])):
                raise pp.BadInput("bad normalized table row '%s'" % lines[k].strip())
            rows.append(values)
            k += 1
        if rows:
            if len(names) != len(rows[0]):
                # A label as wide as its cell runs into the next one; number them instead.
                names = [rate] + ["parameter %d" % n for n in range(1, len(rows[0]))]
            tables.append((rate, names[1:], np.array(rows)))
    return tables


def parse_report(text):
    lines = [line.rstrip("\r\n") for line in text.splitlines()]
    if "1D TABLES" not in lines or "2D TABLES" not in lines:
        raise pp.BadInput("not a Varidome report: no '1D TABLES' and '2D TABLES' sections")
    report = Report()
    for line in lines:
        if line.startswith("CHI2BOUND "):
            report.bound = pp.finite_number(line.split()[1]) if len(line.split()) > 1 else None
    for k, line in enumerate(lines):
        if line.startswith("PARAM-BOUNDARIES"):
            for row in lines[k + 2:]:
                cells = row.split()
                if len(cells) != 4:
                    break
                best, low, high = (pp.finite_number(cell) for cell in cells[1:])
                if None in (best, low, high):
                    break
                report.best[cells[0]] = best
                report.limits[cells[0]] = (low, high)
            break
    report.profiles = _profiles(_section(lines, "1D TABLES", ("2D TABLES",)))
    report.grids = _grids(_section(lines, "2D TABLES", ("NORMALIZED FWDRATE TABLES",)))
    normalized = _section(lines, "NORMALIZED FWDRATE TABLES", ())
    report.normalized = _normalized(normalized) if normalized is not None else []
    return report


def palette_path(report_path, lines_only=False):
    folder, name = os.path.split(report_path)
    stem = name.split(".", 1)[0] if lines_only else os.path.splitext(name)[0]
    return os.path.join(folder, stem + ".palette.txt")


def read_palette(report_path):
    """The colour ramp written beside the report, or None."""
    for path in (palette_path(report_path), palette_path(report_path, True)):
        if not os.path.isfile(path):
            continue
        rows = []
        for line in pp.read_text(path, "palette").splitlines():
            cells = line.split(",")
            if len(cells) == 3 and all(pp.finite_number(cell) is not None for cell in cells):
                rows.append([min(1.0, max(0.0, float(cell))) for cell in cells])
        if len(rows) >= 2:
            return ListedColormap(rows, name="varidome")
        raise pp.BadInput("palette '%s' holds no colour rows" % path)
    return None


# ---------------------------------------------------------------- drawing

def panel_grid(count, width=4.2, height=3.4, extra_width=0.0):
    columns = max(1, math.ceil(math.sqrt(count)))
    rows = math.ceil(count / columns)
    figure = pp.plt.figure(figsize=(width * columns + extra_width, height * rows), layout="constrained")
    axes = figure.subplots(rows, columns, squeeze=False).ravel()
    for unused in axes[count:]:
        unused.set_visible(False)
    return figure, axes[:count]


def wide_range(values):
    positive = values[values > 0]
    return len(positive) == len(values) and len(values) > 1 and positive.max() / positive.min() > 100


def draw_profiles(report):
    if not report.profiles:
        return empty_figure("The report holds no 1D tables.")
    figure, panels = panel_grid(len(report.profiles))
    color = pp.hex_rgb(pp.PLOT_COLORS[2])
    for axes, (name, rows) in zip(panels, report.profiles):
        order = np.argsort(rows[:, 0], kind="stable")
        x, y = rows[order, 0], rows[order, 1]
        handles, labels = [], []
        if name in report.limits:
            low, high = report.limits[name]
            handles.append(axes.axvspan(low, high, color="#e4e4e4", zorder=0, linewidth=0))
            labels.append("bounds")
        (trials,) = axes.plot(x, y, "o-", color=color, markersize=4, linewidth=1.0,
                              markeredgecolor=pp.edge_of(color), markeredgewidth=0.5, zorder=3)
        handles.append(trials)
        labels.append("trial fits")
        if report.bound is not None:
            handles.append(axes.axhline(report.bound, color="black", linestyle="--", linewidth=0.9, zorder=2))
            labels.append("limit %.3g" % report.bound)
        if name in report.best:
            handles.append(axes.axvline(report.best[name], color="#cc0000", linestyle=":", linewidth=1.0, zorder=2))
            labels.append("best fit")
        if wide_range(x):
            axes.set_xscale("log")
        axes.set_xlabel(name)
        axes.set_ylabel(RATIO_LABEL)
        axes.set_ylim(bottom=0.0, top=max(1.05, float(np.nanmax(y)) * 1.05))
        axes.legend(handles, labels, loc="best", fontsize="small")
    return figure


def draw_grids(report, report_path, levels_hint):
    if not report.grids:
        return empty_figure("The report holds no 2D tables.")
    colormap = read_palette(report_path) or pp.matplotlib.colormaps["viridis"]
    colormap = colormap.copy()
    colormap.set_bad("white")
    norm = Normalize(0.0, 1.0)
    figure, panels = panel_grid(len(report.grids), 4.6, 3.8, 1.0)
    filled = None
    for axes, (p1, p2, axis1, axis2, cells) in zip(panels, report.grids):
        values = np.ma.masked_invalid(cells)
        axes.set_facecolor("white")
        handles, labels = [], []
        if values.count() >= 1:
            low, high = float(values.min()), float(values.max())
            steps = max(8, min(64, levels_hint // 16))
            levels = np.linspace(low, high, steps + 1) if high > low else np.array([low - 0.01, high + 0.01])
            filled = axes.contourf(axis1, axis2, values, levels=levels, cmap=colormap, norm=norm, extend="neither")
            if report.bound is not None and low < report.bound < high:
                axes.contour(axis1, axis2, values, levels=[report.bound], colors="black", linewidths=1.0)
                handles.append(Line2D([], [], color="black", linewidth=1.0))
                labels.append("limit %.3g" % report.bound)
        if values.count() < values.size:
            handles.append(Patch(facecolor="white", edgecolor="#999999"))
            labels.append("not computed")
        if p1 in report.best and p2 in report.best:
            (best,) = axes.plot([report.best[p1]], [report.best[p2]], "+", color="black", markersize=10,
                                markeredgewidth=1.5)
            handles.append(best)
            labels.append("best fit")
        axes.set_xlim(axis1.min(), axis1.max())
        axes.set_ylim(axis2.min(), axis2.max())
        axes.set_xlabel(p1)
        axes.set_ylabel(p2)
        axes.minorticks_off()
        if handles:
            # Below the panel: a filled grid has no free corner.
            axes.legend(handles, labels, loc="upper center", bbox_to_anchor=(0.5, -0.2), ncol=len(handles),
                        fontsize="small", frameon=False)
    if filled is not None:
        bar = figure.colorbar(pp.matplotlib.cm.ScalarMappable(norm, colormap), ax=list(panels), shrink=0.9)
        bar.set_label(RATIO_LABEL)
    return figure


def draw_normalized(report):
    if not report.normalized:
        return empty_figure("The report holds no normalized rate tables.")
    names = []
    for _, others, _ in report.normalized:
        names.extend(name for name in others if name not in names)
    figure, panels = panel_grid(len(report.normalized), 4.6, 3.6)
    for axes, (rate, others, rows) in zip(panels, report.normalized):
        order = np.argsort(rows[:, 0], kind="stable")
        for k, name in enumerate(others):
            color = pp.hex_rgb(pp.PLOT_COLORS[names.index(name) % len(pp.PLOT_COLORS)])
            axes.plot(rows[order, 0], rows[order, k + 1], "o-", color=pp.scaled(color, 0.85), markersize=3.5,
                      linewidth=1.0, markeredgecolor=pp.edge_of(color), markeredgewidth=0.4, label=name)
        if wide_range(rows[:, 0]):
            axes.set_xscale("log")
        axes.set_xlabel(rate)
        axes.set_ylabel("normalized value")
        if others:
            axes.legend(loc="best", fontsize="small")
    return figure


def empty_figure(text):
    figure, axes, _ = pp.make_figure()
    pp.note_on_empty(axes, text)
    return figure


def build_figure(argv):
    _, report_path, kind, _style = pp.expect_arguments(argv, ARGUMENTS)
    if pp.is_absent(report_path):
        raise pp.BadInput("no report to read")
    contour = re.fullmatch(r"contourf(\d*)", kind)
    if kind not in ("1d", "normrates") and not contour:
        raise pp.BadInput("unknown kind '%s' (expected 1d, contourf1024 or normrates)" % kind)
    report = parse_report(pp.read_text(report_path, "report"))
    pp.apply_style(pp.PlotConfig())
    if kind == "1d":
        return draw_profiles(report)
    if kind == "normrates":
        return draw_normalized(report)
    return draw_grids(report, report_path, int(contour.group(1) or 1024))


main = pp.script_main(build_figure)


if __name__ == "__main__":
    sys.exit(main())
