"""Figure of one experiment: measured data as markers, the simulation as lines,
analytic curves dashed, Varidome bound traces grey and the SVD overlay dotted,
with an optional residual panel below.

Arguments: figure, simulation table, data table, analytic table, x label,
y label, arrangement, x log minimum exponent, Varidome bounds table, SVD
overlay table, plot configuration. Absent tables are "none" (or empty).
"""

import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import pellan_plotting as pp  # noqa: E402

ARGUMENTS = ("figure", "simulation table", "data table", "analytic table", "x label", "y label", "arrangement",
             "x log minimum exponent", "Varidome bounds table", "SVD overlay table", "plot configuration")


def build_figure(argv):
    (_, sim_path, data_path, analytic_path, x_label, y_label, arrangement, exponent, bounds_path, svd_path,
     config_path) = pp.expect_arguments(argv, ARGUMENTS)
    # The arrangement only tells how the caller grouped the tables; the tables' own
    # header lines carry the experiments and series that the figure needs.
    pp.parse_int(arrangement, "arrangement")
    exponent = pp.parse_real(exponent, "x log minimum exponent")
    config = pp.PlotConfig.read(config_path)

    simulation = pp.read_optional_table(sim_path, "simulation table")
    data = pp.read_optional_table(data_path, "data table")
    analytic = pp.read_optional_table(analytic_path, "analytic table")
    bounds = pp.read_optional_table(bounds_path, "Varidome bounds table")
    svd = pp.read_optional_table(svd_path, "SVD overlay table")
    if not any(table is not None and table.columns for table in (simulation, data, analytic)):
        raise pp.BadInput("no simulation, data or analytic table to draw")

    config.name_observables((simulation, data, analytic, svd))
    pp.apply_style(config)
    colors = pp.ColorPlan(config)
    for table in (simulation, data, analytic):
        colors.register(table)

    with_residuals = data is not None and pp.residuals_wanted(config, data_path)
    legend = pp.LegendEntries()
    entries = len({c.legend_name() for t in (data, simulation) if t is not None for c in t.columns})
    entries += sum(len(t.columns) for t in (analytic, svd) if t is not None) + (1 if bounds is not None else 0)
    outside = pp.legend_is_outside(entries)
    figure, axes, residual_axes = pp.make_figure(with_residuals, outside)
    log_x = pp.is_log_axis(exponent)

    bound_lines = []
    if bounds is not None:
        for column in bounds.columns:
            bound_lines.append(pp.draw_curve(axes, column, pp.hex_rgb(pp.BOUNDS_GREY), config, log_x, "-", 0.6))
            bound_lines[-1].set_zorder(1)
    if data is not None:
        as_lines = config.flag("data_lines")
        for column in data.columns:
            legend.add(column.legend_name(),
                       pp.draw_points(axes, column, colors.color(column), config, log_x, as_lines))
    if simulation is not None:
        for column in simulation.columns:
            color = pp.simulation_color(colors.color(column), config)
            legend.add(column.legend_name(), pp.draw_curve(axes, column, color, config, log_x))
    if analytic is not None:
        for column in analytic.columns:
            color = pp.simulation_color(colors.color(column), config)
            legend.add(column.legend_name() + " analytic fit", pp.draw_curve(axes, column, color, config, log_x, "--"))
    if svd is not None:
        for column in svd.columns:
            color = pp.simulation_color(colors.color(column), config)
            legend.add(column.legend_name() + " SVD", pp.draw_curve(axes, column, color, config, log_x, ":", 1.3))

    if bound_lines:
        legend.add("Varidome bounds", bound_lines[0])
    pp.finish_panels(axes, residual_axes, data_path, config, colors, (x_label, y_label), exponent, legend, outside)
    return figure


main = pp.script_main(build_figure)


if __name__ == "__main__":
    sys.exit(main())
