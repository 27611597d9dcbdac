"""plotExperiment.py on the tables of a simulation export."""

import unittest

import matplotlib.colors
import numpy as np

from plot_script_support import ScriptCase, fixture, legend_texts, load, program_export

pp = load("pellan_plotting")
SCRIPT = "plotExperiment"


class PlotExperiment(ScriptCase):
    def arguments(self, config=None, exponent="-99.0", data=None, sim=None, analytic="none", bounds="none",
                  svd="none"):
        return [sim or fixture("run1.txt"), data or fixture("run1.data.txt"), analytic, "Time (s)",
                "Concentration (uM)", "2", exponent, bounds, svd, config or fixture("run1.cfg")]

    def config(self, lines):
        return self.write("plot.cfg", "".join(line + "\n" for line in lines))

    def test_full_export_draws_every_table_with_labels_legend_and_residuals(self):
        figure = self.figure(SCRIPT, self.arguments(analytic=fixture("run1.fn.txt"),
                                                    bounds=fixture("run1.vdbounds.txt"), svd=fixture("run1.svd.txt")))
        main, residuals = figure.axes
        # The configuration's empty x label gives way, its y label wins.
        self.assertEqual(residuals.get_xlabel(), "Time (s)")
        self.assertEqual(main.get_ylabel(), "Absorbance (AU)")
        self.assertEqual(legend_texts(main), ["S1", "S2", "S1 analytic fit", "S1 SVD", "Varidome bounds"])
        styles = {line.get_linestyle() for line in main.get_lines()}
        self.assertTrue({"-", "--", ":"} <= styles)
        self.assertEqual(main.get_xscale(), "linear")

    def test_legend_names_the_observables_as_typed(self):
        # The tables label the observables S1 and S2; the configuration names them.
        cases = {
            "named": (["observable_name 1 S1 P", "observable_name 1 S2 E + ES"], ["P", "E + ES"]),
            "named alike": (["observable_name 1 S1 P", "observable_name 1 S2 P"], ["P (S1)", "P (S2)"]),
            "another experiment's names": (["observable_name 2 S1 P", "observable_name 3 S1 Q"], ["S1", "S2"]),
            "unnamed": ([], ["S1", "S2"]),
        }
        for name, (lines, legend) in cases.items():
            with self.subTest(name):
                axes = self.figure(SCRIPT, self.arguments(self.config(lines), analytic=fixture("run1.fn.txt"))).axes[0]
                self.assertEqual(legend_texts(axes), legend + [legend[0] + " analytic fit"])
        # A table of several experiments finds each name by the experiment's number.
        config = self.config(["observable_name 1 S1 P", "observable_name 2 S1 Q"])
        axes = self.figure(SCRIPT, self.arguments(config, data="none", sim=fixture("series.data.txt"))).axes[0]
        self.assertEqual(legend_texts(axes), ["Trp fluorescence (Experiment 1, Series 1)",
                                              "Trp fluorescence (Experiment 1, Series 2)",
                                              "Q (Experiment 2, Series 1)"])

    def test_legend_names_series_members_by_their_values(self):
        # A data table of a concentration series of three, as the program writes it.
        table = self.write("members.data.txt",
                           " \tL = 1 \u00b5M\tL = 3 \u00b5M\tL = 9 \u00b5M\t\n"
                           "Time\tS1\tS1\tS1\t\n0\t1\t2\t3\t\n1\t2\t3\t4\t\n")
        axes = self.figure(SCRIPT, self.arguments(self.config([]), data=table, sim=table)).axes[0]
        self.assertEqual(legend_texts(axes), ["S1 (L = 1 \u00b5M)", "S1 (L = 3 \u00b5M)", "S1 (L = 9 \u00b5M)"])

    def test_residual_panel_reads_the_normalised_or_plain_table(self):
        # The fixture's normalised residuals are 50 times the plain ones (+-0.5 against +-0.01).
        for normalized, largest in ((1, 0.75), (0, 0.015)):
            with self.subTest(norm_residuals=normalized):
                figure = self.figure(SCRIPT, self.arguments(self.config(["plot_residuals 1",
                                                                          "norm_residuals %d" % normalized])))
                residuals = figure.axes[1]
                values = np.concatenate([line.get_ydata() for line in residuals.get_lines()
                                         if line.get_marker() == "o"])
                self.assertAlmostEqual(float(np.abs(values).max()), largest, places=6)

    def test_no_residual_panel_without_the_switch_or_the_table(self):
        self.assertEqual(len(self.figure(SCRIPT, self.arguments(self.config(["plot_residuals 0"]))).axes), 1)
        data = self.copy_fixture("run1.data.txt")
        config = self.config(["plot_residuals 1"])
        self.assertEqual(len(self.figure(SCRIPT, self.arguments(config, data=data)).axes), 1)

    def test_sigma_bars_follow_the_last_plot_sigma_line(self):
        for lines, bars in ((["plot_sigma 1", "plot_sigma 0"], 0), (["plot_sigma 0", "plot_sigma 1"], 2)):
            with self.subTest(lines=lines):
                axes = self.figure(SCRIPT, self.arguments(self.config(lines))).axes[0]
                self.assertEqual(len(axes.containers), bars)

    def test_log_x_starts_at_the_exponent_and_drops_non_positive_times(self):
        axes = self.figure(SCRIPT, self.arguments(exponent="-2.0")).axes[0]
        self.assertEqual(axes.get_xscale(), "log")
        self.assertAlmostEqual(axes.get_xlim()[0], 0.01)
        for line in axes.get_lines():
            self.assertTrue(np.all(np.asarray(line.get_xdata()) > 0))

    def test_limits_and_time_cap(self):
        cases = {
            "ordered bounds": (["x0 0.2", "x1 1.5", "y0 -0.1", "y1 1.2"], (0.2, 1.5), (-0.1, 1.2)),
            "inverted bounds ignored": (["x0 1.5", "x1 0.2", "y0 1", "y1 1"], None, None),
            "time cap": (["time_max 1"], (None, 1.0), None),
        }
        for name, (lines, xlim, ylim) in cases.items():
            with self.subTest(name):
                axes = self.figure(SCRIPT, self.arguments(self.config(lines))).axes[0]
                if xlim is None:
                    self.assertLess(axes.get_xlim()[0], 0.0)
                    self.assertGreater(axes.get_xlim()[1], 2.0)
                else:
                    if xlim[0] is not None:
                        self.assertAlmostEqual(axes.get_xlim()[0], xlim[0])
                    self.assertAlmostEqual(axes.get_xlim()[1], xlim[1])
                if ylim is not None:
                    np.testing.assert_allclose(axes.get_ylim(), ylim)
        axes = self.figure(SCRIPT, self.arguments(self.config(["time_max 1"]))).axes[0]
        self.assertLessEqual(max(max(line.get_xdata(), default=0) for line in axes.get_lines()), 1.0)

    def test_colours_brightness_points_or_lines_and_fonts(self):
        config = self.config(["line_brightness 0.5", "custom_colors 0,#336699", "data_lines 1", "fontserif 1",
                              "font_size 16", "marker_size 4", "linewidth 2.5"])
        axes = self.figure(SCRIPT, self.arguments(config)).axes[0]
        data_s1, data_s2, sim_s1, sim_s2 = axes.get_lines()
        np.testing.assert_allclose(matplotlib.colors.to_rgb(data_s1.get_color()), (1, 0, 0))
        np.testing.assert_allclose(matplotlib.colors.to_rgb(data_s2.get_color()), (0.2, 0.4, 0.6))
        np.testing.assert_allclose(matplotlib.colors.to_rgb(sim_s1.get_color()), (0.5, 0, 0))
        np.testing.assert_allclose(matplotlib.colors.to_rgb(sim_s2.get_color()), (0.1, 0.2, 0.3))
        self.assertEqual(data_s1.get_marker(), "None")
        self.assertEqual(sim_s1.get_linewidth(), 2.5)
        self.assertEqual(axes.xaxis.label.get_fontsize(), 16)
        self.assertIn("serif", axes.xaxis.label.get_family())

    def test_simulation_alone_and_data_alone(self):
        axes = self.figure(SCRIPT, self.arguments(data="none")).axes[0]
        self.assertEqual(legend_texts(axes), ["S1", "S2"])
        self.assertEqual(len(axes.get_lines()), 2)
        axes = self.figure(SCRIPT, self.arguments(sim="none")).axes[0]
        # Error-bar caps aside, every line is a set of markers.
        self.assertEqual({line.get_marker() for line in axes.get_lines()} - {"_"}, {"o"})

    def test_program_series_tables_in_both_forms_draw_alike(self):
        config = self.config(["plot_residuals 1", "norm_residuals 1", "plot_sigma 1"])
        drawn = {}
        for form in ("", "_fixed"):
            with self.subTest(form=form or "tab"):
                data = self.path("series%s.data.txt" % form)
                for extension in (".data.txt", ".res.txt"):
                    name = "series%s%s" % (form, extension)
                    self.copy_in(program_export("tables/" + name), name)
                figure = self.figure(SCRIPT, self.arguments(config, data=data,
                                                            sim=program_export("tables/series%s.txt" % form)))
                main, residuals = figure.axes
                self.assertEqual(legend_texts(main)[:4], ["Absorbance_450nm (Series 1)", "S2 (Series 1)",
                                                          "S1 (Series 2)", "S1 (Series 3)"])
                drawn[form] = [list(line.get_ydata()) for axes in figure.axes for line in axes.get_lines()]
        self.assertEqual(drawn[""], drawn["_fixed"])

    def test_main_writes_eps(self):
        self.assert_writes_eps(SCRIPT, self.arguments(analytic=fixture("run1.fn.txt"),
                                                      bounds=fixture("run1.vdbounds.txt")))

    def test_bad_input_is_refused_with_one_line(self):
        good = self.arguments()
        cases = {
            "missing argument": (good[:-1], "expected 11 arguments"),
            "bad exponent": (good[:6] + ["low"] + good[7:], "x log minimum exponent"),
            "bad arrangement": (good[:5] + ["two"] + good[6:], "arrangement"),
            "missing table": ([self.path("gone.txt")] + good[1:], "cannot read simulation table"),
            "nothing to draw": (["none", "none"] + good[2:], "no simulation, data or analytic table"),
        }
        for name, (arguments, fragment) in cases.items():
            with self.subTest(name):
                self.assert_refused(SCRIPT, arguments, fragment)


if __name__ == "__main__":
    unittest.main()
