"""Figure of a three-dimensional data table (a first column, then one value
column per trace row).

View 0 draws the values as a surface over the first column (x) and the value
column number (y); view 1 draws each value column as a trace against the first
column; view 2 draws the columns as spectra, with the reference table
"<table base>.ref.txt" dashed over them when it exists. A log minimum exponent
other than -99 puts the values on a logarithmic axis.

Arguments: figure, data table, second table, x label, y label, z label, view
mode, z log minimum exponent, plot configuration.
"""

import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import numpy as np  # noqa: E402
import matplotlib  # noqa: E402
from matplotlib import cm  # noqa: E402
from matplotlib.colors import Normalize  # noqa: E402
from matplotlib.ticker import FuncFormatter, MaxNLocator  # noqa: E402

import pellan_plotting as pp  # noqa: E402

ARGUMENTS = ("figure", "data table", "second table", "x label", "y label", "z label", "view mode",
             "z log minimum exponent", "plot configuration")

# Beyond this many curves a colour scale names them instead of a legend.
MOST_LEGEND_CURVES = 12


def reference_path(table_path):
    return os.path.splitext(table_path)[0] + ".ref.txt"


def value_matrix(table):
    """Common x and the values as rows of x by value columns."""
    x = table.columns[0].x
    return x, np.column_stack([column.y for column in table.columns])


def draw_surface(figure, table, config, labels, exponent):
    axes = figure.add_subplot(1, 1, 1, projection="3d")
    x, values = value_matrix(table)
    y = np.arange(1, values.shape[1] + 1, dtype=float)
    keep = np.isfinite(x)
    time_max = config.real("time_max", 0.0)
    if time_max > 0:
        keep &= x <= time_max
    x, values = x[keep], values[keep]
    if len(x) < 2 or len(y) < 2:
        raise pp.BadInput("a surface needs at least two rows and two value columns")
    log_z = pp.is_log_axis(exponent)
    if log_z:
        with np.errstate(divide="ignore", invalid="ignore"):
            values = np.where(values >= 10.0 ** exponent, np.log10(values), np.nan)
    grid_x, grid_y = np.meshgrid(x, y, indexing="ij")
    shown = np.ma.masked_invalid(values)
    if shown.count() == 0:
        raise pp.BadInput("the table has no values to draw")
    norm = Normalize(float(shown.min()), float(shown.max()))
    surface = axes.plot_surface(grid_x, grid_y, shown.filled(np.nan), cmap="viridis", norm=norm, linewidth=0.2,
                                edgecolor="#404040", antialiased=True, rcount=60, ccount=60)
    x_label, y_label, z_label = labels
    axes.set_xlabel(x_label, labelpad=8)
    axes.set_ylabel(y_label, labelpad=8)
    axes.set_zlabel(z_label, labelpad=8)
    if log_z:
        # Ticks stand at their log10 positions but read as values.
        power = FuncFormatter(lambda value, _: "%.3g" % 10.0 ** value)
        axes.zaxis.set_major_locator(MaxNLocator(6))
        axes.zaxis.set_major_formatter(power)
        axes.set_zlim(bottom=max(exponent, float(shown.min())))
    x0, x1 = config.real("x0", 0.0), config.real("x1", 0.0)
    if x1 > x0:
        axes.set_xlim(x0, x1)
    y0, y1 = config.real("y0", 0.0), config.real("y1", 0.0)
    if y1 > y0:
        axes.set_ylim(y0, y1)
    bar = figure.colorbar(surface, ax=axes, shrink=0.6, pad=0.1)
    bar.set_label(z_label + (" (log scale)" if log_z else ""))
    if log_z:
        bar.formatter = power
        bar.update_ticks()
    axes.minorticks_off()
    axes.view_init(elev=28, azim=-60)
    return axes


def draw_curves(figure, table, reference, config, labels, exponent):
    axes = figure.axes[0]
    many = len(table.columns) > MOST_LEGEND_CURVES
    colors = pp.ColorPlan(config)
    colors.register(table)
    ramp = matplotlib.colormaps["viridis"]
    legend = pp.LegendEntries()
    for index, column in enumerate(table.columns):
        color = ramp(index / max(1, len(table.columns) - 1))[:3] if many else colors.color(column)
        handle = pp.draw_points(axes, column, color, config, False, as_lines=True)
        if not many:
            legend.add(column.legend_name(), handle)
    if reference is not None:
        for index, column in enumerate(reference.columns):
            color = (0.15, 0.15, 0.15) if many else pp.scaled(colors.color(table.columns[index % len(table.columns)]),
                                                              0.7)
            legend.add("reference", pp.draw_curve(axes, column, color, config, False, "--", 0.9))
    x_label, _, z_label = labels
    axes.set_xlabel(x_label)
    axes.set_ylabel(z_label)
    if pp.is_log_axis(exponent):
        axes.set_yscale("log")
        low, high = axes.get_ylim()
        floor = 10.0 ** exponent
        axes.set_ylim(max(low, floor), max(high, floor * 10))
    pp.set_x_axis(axes, config, pp.LINEAR_AXIS_EXPONENT)
    if many:
        scale = cm.ScalarMappable(Normalize(1, len(table.columns)), ramp)
        bar = figure.colorbar(scale, ax=axes)
        bar.set_label(labels[1] + " (column)")
    legend.place(axes, pp.legend_is_outside(legend.count()))


def build_figure(argv):
    (_, data_path, second_path, x_label, y_label, z_label, view, exponent,
     config_path) = pp.expect_arguments(argv, ARGUMENTS)
    view = pp.parse_int(view, "view mode")
    if view not in (0, 1, 2):
        raise pp.BadInput("view mode must be 0, 1 or 2, got %d" % view)
    exponent = pp.parse_real(exponent, "z log minimum exponent")
    if pp.is_absent(data_path):
        raise pp.BadInput("no data table to draw")
    config = pp.PlotConfig.read(config_path)
    table = pp.read_table(data_path, "data table")
    # A caller without axis names passes placeholders: the first column, the value column, the values.
    labels = (config.label("x_label", x_label, pp.domain_axis_name(table)),
              config.label("y_label", y_label, "Column"), config.label("z_label", z_label, "Signal"))

    pp.apply_style(config)
    if view == 0:
        figure = pp.plt.figure(figsize=(7.0, 5.6), layout="constrained")
        draw_surface(figure, table, config, labels, exponent)
        return figure
    reference = None
    if view == 2:
        # The second table, when given, stands for the reference beside the table.
        candidate = second_path if not pp.is_absent(second_path) else reference_path(data_path)
        if os.path.isfile(candidate):
            reference = pp.read_table(candidate, "reference table")
    curves = len(table.columns) + (1 if reference is not None else 0)
    outside = len(table.columns) <= MOST_LEGEND_CURVES and pp.legend_is_outside(curves)
    figure, _, _ = pp.make_figure(False, outside)
    draw_curves(figure, table, reference, config, labels, exponent)
    return figure


main = pp.script_main(build_figure)


if __name__ == "__main__":
    sys.exit(main())
