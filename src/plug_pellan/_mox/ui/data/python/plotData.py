"""Figure of a data table: its columns as points (marker style ".") or lines
("-"), the second table's columns as curves over them, with an optional
residual panel below.

Arguments: figure, data table, second table, x label, y label, arrangement,
x log minimum exponent, marker style, plot configuration.
"""

import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import pellan_plotting as pp  # noqa: E402

ARGUMENTS = ("figure", "data table", "second table", "x label", "y label", "arrangement", "x log minimum exponent",
             "marker style", "plot configuration")


def build_figure(argv):
    (_, data_path, curve_path, x_label, y_label, arrangement, exponent, marker_style,
     config_path) = pp.expect_arguments(argv, ARGUMENTS)
    pp.parse_int(arrangement, "arrangement")
    exponent = pp.parse_real(exponent, "x log minimum exponent")
    if marker_style not in (".", "-"):
        raise pp.BadInput("marker style must be '.' or '-', got '%s'" % marker_style)
    if pp.is_absent(data_path):
        raise pp.BadInput("no data table to draw")
    config = pp.PlotConfig.read(config_path)
    data = pp.read_table(data_path, "data table")
    curves = pp.read_optional_table(curve_path, "second table")

    config.name_observables((data, curves))
    pp.apply_style(config)
    colors = pp.ColorPlan(config)
    colors.register(data)
    colors.register(curves)
    with_residuals = pp.residuals_wanted(config, data_path)
    names = {c.legend_name() for t in (data, curves) if t is not None for c in t.columns}
    outside = pp.legend_is_outside(len(names))
    figure, axes, residual_axes = pp.make_figure(with_residuals, outside)
    log_x = pp.is_log_axis(exponent)

    as_lines = marker_style == "-" or config.flag("data_lines")
    legend = pp.LegendEntries()
    for column in data.columns:
        legend.add(column.legend_name(), pp.draw_points(axes, column, colors.color(column), config, log_x, as_lines))
    if curves is not None:
        for column in curves.columns:
            color = pp.simulation_color(colors.color(column), config)
            name = column.legend_name()
            legend.add(name + " fit" if as_lines else name, pp.draw_curve(axes, column, color, config, log_x))

    # A caller without axis names passes placeholders: the table names the axes then.
    defaults = (pp.domain_axis_name(data), pp.value_axis_name((data, curves)))
    pp.finish_panels(axes, residual_axes, data_path, config, colors, (x_label, y_label), exponent, legend, outside,
                     defaults)
    return figure


main = pp.script_main(build_figure)


if __name__ == "__main__":
    sys.exit(main())
