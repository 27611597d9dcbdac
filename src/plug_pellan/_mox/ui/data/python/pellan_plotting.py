"""Shared reading and styling of the plotting scripts.

Every script builds its figure with `build_figure(argv)` (argv as sys.argv:
script path, then the arguments) and saves it as EPS from `run_script`.
Bad input raises `BadInput`; `run_script` turns any failure into one line on
stderr and exit status 1.
"""

import logging
import math
import os
import re
import sys
import warnings

import matplotlib

matplotlib.use("Agg")

import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
from matplotlib.legend_handler import HandlerTuple  # noqa: E402

# The program's plot colours, in its order.
PLOT_COLORS = [
    "#FF0000", "#00FF00", "#0000FF", "#FFFF00", "#00FFFF", "#FF00FF",
    "#00AA00", "#9966FF", "#FF6600", "#3399FF", "#FF99FF", "#009966",
]

# A log minimum exponent of this value means a linear axis.
LINEAR_AXIS_EXPONENT = -99.0

TIME_LABELS = ("Time", "pH", "Conc")

# Axis names of the tables' x cells, with the program's units.
DOMAIN_AXIS_NAMES = {"Time": "Time (s)", "pH": "pH", "Conc": "Concentration (uM)"}

# Labels a caller passes when it has no name for an axis; never drawn.
PLACEHOLDER_LABELS = ("xx", "yy", "zz")

# Width of a padded cell in the program's fixed-width tables.
FIXED_CELL_WIDTH = 13

BOUNDS_GREY = "#8c8c8c"


class BadInput(Exception):
    """Input the script cannot draw; the message becomes the stderr line."""


# ---------------------------------------------------------------- arguments

def is_absent(argument):
    return argument is None or argument.strip() in ("", "none")


def expect_arguments(argv, names):
    if len(argv) - 1 != len(names):
        raise BadInput("expected %d arguments (%s), got %d" % (len(names), ", ".join(names), len(argv) - 1))
    return argv[1:]


def parse_int(text, what):
    try:
        return int(text.strip())
    except (ValueError, AttributeError):
        raise BadInput("%s must be an integer, got '%s'" % (what, text)) from None


def parse_real(text, what):
    try:
        value = float(text.strip())
    except (ValueError, AttributeError):
        raise BadInput("%s must be a number, got '%s'" % (what, text)) from None
    if not math.isfinite(value):
        raise BadInput("%s must be finite, got '%s'" % (what, text))
    return value


def is_log_axis(exponent):
    return abs(exponent - LINEAR_AXIS_EXPONENT) > 1e-9


def read_text(path, what):
    try:
        with open(path, "r", encoding="utf-8", errors="replace") as handle:
            return handle.read()
    except OSError as error:
        raise BadInput("cannot read %s '%s': %s" % (what, path, error.strerror or error)) from None


# ---------------------------------------------------------------- plot configuration

class PlotConfig:
    """The "name value" lines of a plot-configuration file; the last one wins,
    except for "observable_name", of which every line counts."""

    def __init__(self, values=None, observable_names=None):
        self.values = dict(values or {})
        self.observable_names = dict(observable_names or {})

    @classmethod
    def parse(cls, text):
        values = {}
        names = {}
        for line in text.splitlines():
            line = line.rstrip("\r")
            if not line.strip():
                continue
            name, _, value = line.partition(" ")
            name = name.strip()
            values[name] = value
            if name == "observable_name":
                # "<experiment number> <table label> <name as typed>"
                cells = value.strip().split(" ", 2)
                if len(cells) == 3 and cells[0].lstrip("-").isdigit() and cells[2].strip():
                    names[(int(cells[0]), cells[1])] = cells[2].strip()
        return cls(values, names)

    @classmethod
    def read(cls, path):
        # A missing file leaves every option at its default: the dialog skips a
        # file it cannot create and the export still asks for its figure.
        if is_absent(path) or not os.path.isfile(path):
            return cls()
        return cls.parse(read_text(path, "plot configuration"))

    def text(self, name, default=""):
        value = self.values.get(name)
        return default if value is None else value.strip()

    def real(self, name, default):
        try:
            value = float(self.values[name])
        except (KeyError, ValueError):
            return default
        return value if math.isfinite(value) else default

    def integer(self, name, default):
        try:
            return int(float(self.values[name]))
        except (KeyError, ValueError, OverflowError):
            return default

    def flag(self, name):
        return self.integer(name, 0) != 0

    def items(self, name):
        text = self.text(name)
        return [item.strip() for item in text.split(",")] if text else []

    def int_pair(self, name):
        items = self.items(name)
        if len(items) != 2:
            return None
        try:
            return int(items[0]), int(items[1])
        except ValueError:
            return None

    def label(self, name, argument, default=""):
        """A non-empty label of the file wins over the caller's argument, which
        wins over the default unless it is empty or a placeholder."""
        text = self.text(name)
        if text:
            return text
        argument = (argument or "").strip()
        return argument if argument and argument not in PLACEHOLDER_LABELS else default

    def name_observables(self, tables):
        """Gives the columns labelled by observable number the names the user typed."""
        columns = [column for table in tables if table is not None for column in table.columns]
        for column in columns:
            column.name = self._observable_name(column) or column.name
        # Two observables typed alike keep their numbers apart.
        labels = {}
        for column in columns:
            labels.setdefault((column.experiment, column.name), set()).add(column.label)
        for column in columns:
            if len(labels[(column.experiment, column.name)]) > 1:
                column.name = "%s (%s)" % (column.name, column.label)

    def _observable_name(self, column):
        if column.experiment is not None:
            return self.observable_names.get((column.experiment, column.label))
        # A table of one experiment has no experiment line.
        found = {name for (_, label), name in self.observable_names.items() if label == column.label}
        return found.pop() if len(found) == 1 else None


# ---------------------------------------------------------------- tables

def _is_number(cell):
    try:
        float(cell)
    except ValueError:
        return False
    return True


def finite_number(cell):
    """The cell as a finite number, or None."""
    try:
        value = float(cell)
    except ValueError:
        return None
    return value if math.isfinite(value) else None


def _number(cell):
    try:
        return float(cell)
    except ValueError:
        return math.nan


def split_fixed_width(line, width=FIXED_CELL_WIDTH):
    """Cells of a padded line: a text that fills its cell is followed by one blank."""
    cells = []
    position = 0
    while position < len(line):
        chunk = line[position:position + width]
        if len(chunk) == width and chunk[-1] != " ":
            end = line.find(" ", position + width)
            end = len(line) if end < 0 else end
            cells.append(line[position:end].strip())
            position = end + 1
        else:
            cells.append(chunk.strip())
            position += width
    return cells


def _split_data(line):
    if "\t" in line:
        cells = line.split("\t")
        if cells and cells[-1].strip() == "":
            cells.pop()
        return [cell.strip() for cell in cells]
    return line.split()


def _split_header(line):
    if "\t" in line:
        return _split_data(line)
    return split_fixed_width(line)


class Column:
    """One value column with its own x values (the time group it belongs to)."""

    def __init__(self, label, x, y, sigma=None, experiment=None, series=None, header_sigma=None, domain="",
                 series_name=None):
        self.label = label
        # What the legend calls it: the label, or the name the user gave it.
        self.name = label
        self.x = x
        self.y = y
        self.sigma = sigma
        self.experiment = experiment
        self.series = series
        # The member's series value as the table names it ("L = 1 µM"), or None.
        self.series_name = series_name
        self.header_sigma = header_sigma
        self.domain = domain

    def legend_name(self):
        parts = []
        if self.experiment is not None:
            parts.append("Experiment %d" % self.experiment)
        if self.series_name is not None:
            parts.append(self.series_name)
        elif self.series is not None:
            parts.append("Series %d" % self.series)
        return "%s (%s)" % (self.name, ", ".join(parts)) if parts else self.name

    def finite(self):
        """x, y and sigma at the points where x and y are numbers."""
        keep = np.isfinite(self.x) & np.isfinite(self.y)
        sigma = self.sigma[keep] if self.sigma is not None else None
        return self.x[keep], self.y[keep], sigma


class Table:
    def __init__(self, path, columns):
        self.path = path
        self.columns = columns


def _header_cells_by_column(header, count):
    cells = _split_header(header)
    return (cells + [""] * count)[:count]


def _marker_number(cell, prefix):
    match = re.fullmatch(prefix + r"\s*(-?\d+)", cell)
    return int(match.group(1)) if match else None


# A series member named by its value: "L = 1 µM", "T = 288 K", "Solvent = 2".
_MEMBER_VALUE = re.compile(r"\S+ = [-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?( \S+)?")


def _member_value(cell):
    return cell if _MEMBER_VALUE.fullmatch(cell) else None


def _series_marker(cell):
    return _marker_number(cell, "Series") is not None or _member_value(cell) is not None


def parse_table(text, path="table", unnamed="Trace"):
    """Columns of an export table or of a table without header lines.

    The label line names the cells: "Time", "pH" or "Conc" starts an x group
    shared by the value columns after it, "sigma" belongs to the value column
    before it, and the first cell is always an x column. Experiment, series
    and sigma lines may stand above it. "NaN" cells are points that do not
    exist.
    """
    lines = [line.rstrip("\r\n") for line in text.splitlines()]
    while lines and not lines[-1].strip():
        lines.pop()
    while lines and not lines[0].strip():
        lines.pop(0)
    header = []
    data = []
    for line in lines:
        if not line.strip():
            continue
        cells = _split_data(line)
        if not any(cells):
            continue
        if not data and not all(_is_number(cell) for cell in cells if cell):
            header.append(line)
        else:
            data.append(cells)
    if len(header) > 4:
        raise BadInput("table '%s' has %d header lines, at most 4 are allowed" % (path, len(header)))
    width = max([len(cells) for cells in data] + [len(_split_header(line)) for line in header] + [0])
    if width < 2:
        raise BadInput("table '%s' has no value columns" % path)
    values = np.full((len(data), width), np.nan)
    for row, cells in enumerate(data):
        for column, cell in enumerate(cells[:width]):
            values[row, column] = _number(cell)

    # The header lines are told apart by their cells, not by their order.
    labels = experiment_cells = series_cells = sigma_cells = None
    for line in header:
        cells = _header_cells_by_column(line, width)
        if any(_marker_number(cell, "Experiment") is not None for cell in cells):
            experiment_cells = cells
        elif any(_series_marker(cell) for cell in cells):
            series_cells = cells
        elif cells[0] == "Sigma":
            sigma_cells = cells
        else:
            labels = cells
    if header and labels is None:
        raise BadInput("table '%s' has no label line" % path)

    columns = []
    x_index = 0
    domain = labels[0] if labels else ""
    experiment = series = series_name = None
    # Members named by value are numbered in the order they stand, from 1 in each experiment.
    members_seen = 0
    for index in range(1, width):
        label = labels[index] if labels else ""
        if label in TIME_LABELS:
            x_index = index
            domain = label
            continue
        if label == "sigma":
            if columns and columns[-1].sigma is None:
                columns[-1].sigma = values[:, index]
            continue
        if experiment_cells is not None:
            number = _marker_number(experiment_cells[index], "Experiment")
            if number is not None and number != experiment:
                members_seen = 0
            experiment = number if number is not None else experiment
        if series_cells is not None:
            number = _marker_number(series_cells[index], "Series")
            named = _member_value(series_cells[index])
            if number is not None:
                series, series_name = number, None
                members_seen = number
            elif named is not None:
                members_seen += 1
                series, series_name = members_seen, named
        header_sigma = None
        if sigma_cells is not None and _is_number(sigma_cells[index]):
            header_sigma = float(sigma_cells[index])
        name = label if label else "%s %d" % (unnamed, len(columns) + 1)
        columns.append(Column(name, values[:, x_index], values[:, index], None, experiment, series, header_sigma,
                              domain, series_name))
    return Table(path, columns)


def read_table(path, what="table", unnamed="Trace"):
    return parse_table(read_text(path, what), path, unnamed)


def read_optional_table(argument, what):
    return None if is_absent(argument) else read_table(argument, what)


def residual_table_path(data_path, normalized):
    """The residual table written beside a ".data.txt" table, or None."""
    if is_absent(data_path) or ".data.txt" not in data_path:
        return None
    head, _, tail = data_path.rpartition(".data.txt")
    return head + (".res.txt" if normalized else ".resu.txt") + tail


# ---------------------------------------------------------------- style and colours

def apply_style(config):
    """Fonts and sizes of the configuration; call before any axes exist."""
    matplotlib.rcdefaults()
    size = config.real("font_size", 12.0)
    size = size if 4.0 <= size <= 72.0 else 12.0
    serif = config.flag("fontserif")
    matplotlib.rcParams.update({
        "font.family": "serif" if serif else "sans-serif",
        "font.size": size,
        "axes.labelsize": size,
        "axes.titlesize": size,
        "xtick.labelsize": size * 0.85,
        "ytick.labelsize": size * 0.85,
        "legend.fontsize": size * 0.8,
        "legend.framealpha": 1.0,
        "legend.edgecolor": "#bbbbbb",
        "xtick.direction": "in",
        "ytick.direction": "in",
        "xtick.top": True,
        "ytick.right": True,
        "xtick.minor.visible": True,
        "ytick.minor.visible": True,
        "axes.linewidth": 0.8,
        "ps.fonttype": 42,
        "savefig.bbox": "tight",
        "savefig.pad_inches": 0.05,
    })


def hex_rgb(text):
    match = re.fullmatch(r"#?([0-9A-Fa-f]{6})", text.strip())
    if not match:
        return None
    value = int(match.group(1), 16)
    return ((value >> 16) & 255) / 255.0, ((value >> 8) & 255) / 255.0, (value & 255) / 255.0


def scaled(color, factor):
    """The colour with each channel multiplied (factor below 1 darkens)."""
    return tuple(min(1.0, max(0.0, channel * factor)) for channel in color)


def toward_white(color, amount):
    return tuple(channel + (1.0 - channel) * amount for channel in color)


class ColorPlan:
    """Colours of observables: the k-th distinct (experiment, label) in order
    of first appearance takes custom colour k when the configuration lists one
    (an entry "0" means none), else plot colour k; "color_offset a,b" moves
    observable k >= a to plot colour k - a + b. Series members fade toward
    white, or, when only one observable is drawn, take the next colours."""

    def __init__(self, config):
        self.custom = [hex_rgb(item) for item in config.items("custom_colors")]
        self.offset = config.int_pair("color_offset")
        self.observables = []
        self.series_count = 1

    def register(self, table):
        if table is None:
            return
        for column in table.columns:
            key = (column.experiment, column.label)
            if key not in self.observables:
                self.observables.append(key)
            if column.series is not None:
                self.series_count = max(self.series_count, column.series)

    def palette_index(self, ordinal):
        if self.offset is not None and ordinal >= self.offset[0]:
            return max(0, ordinal - self.offset[0] + self.offset[1])
        return ordinal

    def color(self, column):
        key = (column.experiment, column.label)
        if key not in self.observables:
            self.observables.append(key)
        ordinal = self.observables.index(key)
        series = (column.series or 1) - 1
        if ordinal < len(self.custom) and self.custom[ordinal] is not None:
            base = self.custom[ordinal]
        else:
            index = self.palette_index(ordinal)
            if len(self.observables) == 1:
                index += series
                series = 0
            base = hex_rgb(PLOT_COLORS[index % len(PLOT_COLORS)])
        if series > 0 and self.series_count > 1:
            base = toward_white(base, 0.6 * series / self.series_count)
        return base


def edge_of(color):
    # A darker rim keeps the light plot colours (yellow, cyan) visible on white.
    return scaled(color, 0.6)


# ---------------------------------------------------------------- axes

def make_figure(with_residuals=False, legend_outside=False, width=6.4, height=4.6):
    figure_width = width + (2.2 if legend_outside else 0.0)
    if with_residuals:
        figure = plt.figure(figsize=(figure_width, height + 1.6), layout="constrained")
        main, residual = figure.subplots(2, 1, sharex=True, height_ratios=[3, 1])
        return figure, main, residual
    figure = plt.figure(figsize=(figure_width, height), layout="constrained")
    return figure, figure.add_subplot(1, 1, 1), None


def visible_points(x, y, sigma, log_x, time_max):
    keep = np.ones(len(x), dtype=bool)
    if log_x:
        keep &= x > 0
    if time_max > 0:
        keep &= x <= time_max
    return x[keep], y[keep], (sigma[keep] if sigma is not None else None)


def set_x_axis(axes, config, exponent):
    """Log x unless the exponent says linear; x0/x1 when ordered; time_max caps x."""
    log_x = is_log_axis(exponent)
    if log_x:
        axes.set_xscale("log")
    x0, x1 = config.real("x0", 0.0), config.real("x1", 0.0)
    low, high = axes.get_xlim()
    if x1 > x0:
        low, high = x0, x1
    if log_x:
        floor = 10.0 ** exponent
        low = max(x0, floor) if x1 > x0 and x0 > 0 else floor
    time_max = config.real("time_max", 0.0)
    if time_max > 0:
        high = min(high, time_max)
    if high > low:
        axes.set_xlim(low, high)


def set_y_axis(axes, config):
    y0, y1 = config.real("y0", 0.0), config.real("y1", 0.0)
    if y1 > y0:
        axes.set_ylim(y0, y1)


def place_legend(axes, handles, labels, outside):
    if not handles:
        return None
    if outside:
        columns = max(1, math.ceil(len(handles) / 24))
        return axes.legend(handles, labels, loc="upper left", bbox_to_anchor=(1.02, 1.0), borderaxespad=0.0,
                           ncol=columns, handler_map={tuple: HandlerTuple(ndivide=None)})
    return axes.legend(handles, labels, loc="best", handler_map={tuple: HandlerTuple(ndivide=None)})


def legend_is_outside(entry_count):
    return entry_count > 6


class LegendEntries:
    """Handles grouped by name, in order of first appearance."""

    def __init__(self):
        self.names = []
        self.handles = {}

    def add(self, name, handle):
        if name not in self.handles:
            self.names.append(name)
            self.handles[name] = []
        self.handles[name].append(handle)

    def count(self):
        return len(self.names)

    def place(self, axes, outside):
        handles = [tuple(self.handles[name]) if len(self.handles[name]) > 1 else self.handles[name][0]
                   for name in self.names]
        return place_legend(axes, handles, self.names, outside)


def draw_points(axes, column, color, config, log_x, as_lines):
    x, y, sigma = visible_points(*column.finite(), log_x, config.real("time_max", 0.0))
    marker_size = config.real("marker_size", 3.0)
    marker_size = marker_size if marker_size > 0 else 3.0
    if config.flag("plot_sigma"):
        bars = sigma
        if bars is None and column.header_sigma is not None and column.header_sigma > 0:
            bars = np.full(len(y), column.header_sigma)
        if bars is not None:
            bars = np.where(np.isfinite(bars) & (bars > 0), bars, 0.0)
            axes.errorbar(x, y, yerr=bars, fmt="none", ecolor=edge_of(color), elinewidth=0.6, capsize=1.5,
                          zorder=2)
    if as_lines:
        (handle,) = axes.plot(x, y, "-", color=color, linewidth=config.real("linewidth", 1.5), zorder=3)
    else:
        (handle,) = axes.plot(x, y, "o", color=color, markersize=marker_size * 1.6, markeredgewidth=0.5,
                              markeredgecolor=edge_of(color), linestyle="none", zorder=3)
    return handle


def draw_curve(axes, column, color, config, log_x, style="-", width_factor=1.0):
    x, y, _ = visible_points(*column.finite(), log_x, config.real("time_max", 0.0))
    order = np.argsort(x, kind="stable")
    linewidth = config.real("linewidth", 1.5)
    linewidth = (linewidth if linewidth > 0 else 1.5) * width_factor
    (handle,) = axes.plot(x[order], y[order], style, color=color, linewidth=linewidth, zorder=4)
    return handle


def simulation_color(color, config):
    brightness = config.real("line_brightness", 1.0)
    return scaled(color, brightness if brightness > 0 else 1.0)


def draw_residual_panel(axes, data_path, config, colors, log_x):
    """Residual markers under the main panel; False when the table is missing."""
    normalized = config.flag("norm_residuals")
    path = residual_table_path(data_path, normalized)
    if path is None or not os.path.isfile(path):
        return False
    table = read_table(path, "residual table")
    for column in table.columns:
        draw_points(axes, column, colors.color(column), config, log_x, as_lines=False)
    axes.axhline(0.0, color="black", linewidth=0.7, zorder=1)
    axes.set_ylabel("Residual / sigma" if normalized else "Residual")
    return True


def residuals_wanted(config, data_path):
    path = residual_table_path(data_path, config.flag("norm_residuals"))
    return config.flag("plot_residuals") and path is not None and os.path.isfile(path)


def domain_axis_name(table):
    """The x axis name of a table's label line ("Time (s)" without one)."""
    domain = table.columns[0].domain if table is not None and table.columns else ""
    return DOMAIN_AXIS_NAMES.get(domain, DOMAIN_AXIS_NAMES["Time"])


def value_axis_name(tables):
    """The one name every value column shares, else "Signal"."""
    names = {column.name for table in tables if table is not None for column in table.columns}
    if len(names) == 1:
        (name,) = names
        if not re.fullmatch(r"Trace \d+", name):
            return name
    return "Signal"


def finish_panels(axes, residual_axes, data_path, config, colors, labels, exponent, legend, outside,
                  defaults=(DOMAIN_AXIS_NAMES["Time"], "Signal")):
    """Axis labels, ranges and legend of the main panel and the residual panel below it."""
    x_label, y_label = config.label("x_label", labels[0], defaults[0]), config.label("y_label", labels[1], defaults[1])
    log_x = is_log_axis(exponent)
    axes.set_ylabel(y_label)
    set_y_axis(axes, config)
    if residual_axes is not None:
        draw_residual_panel(residual_axes, data_path, config, colors, log_x)
        residual_axes.set_xlabel(x_label)
        axes.tick_params(labelbottom=False)
    else:
        axes.set_xlabel(x_label)
    set_x_axis(axes, config, exponent)
    legend.place(axes, outside)


def note_on_empty(axes, text):
    axes.text(0.5, 0.5, text, ha="center", va="center", transform=axes.transAxes)
    axes.set_xticks([])
    axes.set_yticks([])


# ---------------------------------------------------------------- running

def keep_vector(figure):
    """Draws every artist as vectors. A rasterized artist (a colour bar of many
    colours rasterizes itself) lands at the wrong place of an EPS whose bounding
    box is fitted to the drawing, leaving its own frame empty."""
    for artist in figure.findobj(lambda artist: artist.get_rasterized()):
        artist.set_rasterized(False)


def save_eps(figure, path):
    if is_absent(path):
        raise BadInput("the figure path is empty")
    keep_vector(figure)
    try:
        figure.savefig(path, format="eps")
    except OSError as error:
        raise BadInput("cannot write figure '%s': %s" % (path, error.strerror or error)) from None


def _one_line(text):
    return " ".join(str(text).split())


def script_main(build_figure):
    """The script's main: builds the figure from argv (sys.argv by default) and saves it."""
    return lambda argv=None: run_script(build_figure, argv)


def run_script(build_figure, argv=None):
    argv = list(sys.argv if argv is None else argv)
    name = os.path.basename(argv[0]) if argv else "plot"
    # The PostScript backend logs that it draws partly transparent artists opaque.
    logging.getLogger("matplotlib").setLevel(logging.ERROR)
    try:
        with warnings.catch_warnings():
            # Warnings would add lines to the user's log for figures that are fine.
            warnings.simplefilter("ignore")
            if len(argv) < 2:
                raise BadInput("missing the figure path")
            figure = build_figure(argv)
            try:
                save_eps(figure, argv[1])
            finally:
                plt.close(figure)
    except BadInput as error:
        print("%s: %s" % (name, _one_line(error)), file=sys.stderr)
        return 1
    except Exception as error:  # noqa: BLE001 - any fault is reported as one line
        print("%s: %s: %s" % (name, type(error).__name__, _one_line(error)), file=sys.stderr)
        return 1
    return 0
