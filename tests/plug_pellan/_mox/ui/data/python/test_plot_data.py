"""plotData.py on the data panel's tables and on analytic-fit tables."""

import unittest

import numpy as np

from plot_script_support import ScriptCase, fixture, legend_texts, program_export

SCRIPT = "plotData"


class PlotData(ScriptCase):
    def arguments(self, data, second="none", style=".", exponent="-99.0", config="none", names=("xx", "yy")):
        return [data, second, *names, "2", exponent, style, config]

    def test_series_table_names_experiment_and_series_in_the_legend(self):
        axes = self.figure(SCRIPT, self.arguments(fixture("series.data.txt"))).axes[0]
        self.assertEqual(legend_texts(axes), ["Trp fluorescence (Experiment 1, Series 1)",
                                              "Trp fluorescence (Experiment 1, Series 2)",
                                              "S1 (Experiment 2, Series 1)"])

    def test_axis_names_come_from_the_dialog_the_caller_or_the_table_never_placeholders(self):
        titration = self.write("titration.txt", "pH\tP\tpH\tP\n5\t0.1\t6\t0.3\n6\t0.2\t7\t0.4\n")
        labels = self.write("labels.cfg", "x_label Time (ms)\ny_label Absorbance (AU)\n")
        empty = self.write("empty.cfg", "x_label \ny_label \n")
        cases = {
            "headerless table": (fixture("collection.txt"), ("xx", "yy"), "none", ("Time (s)", "Signal")),
            "table of several names": (fixture("series.data.txt"), ("xx", "yy"), "none", ("Time (s)", "Signal")),
            "table of one name": (titration, ("xx", "yy"), "none", ("pH", "P")),
            "caller's names": (fixture("collection.txt"), ("Wavelength (nm)", "Signal"), empty,
                               ("Wavelength (nm)", "Signal")),
            "dialog's labels": (fixture("collection.txt"), ("Wavelength (nm)", "yy"), labels,
                                ("Time (ms)", "Absorbance (AU)")),
        }
        for name, (table, names, config, expected) in cases.items():
            with self.subTest(name):
                axes = self.figure(SCRIPT, self.arguments(table, config=config, names=names)).axes[0]
                self.assertEqual((axes.get_xlabel(), axes.get_ylabel()), expected)

    def test_marker_style_or_data_lines_choose_points_or_lines(self):
        config = self.write("lines.cfg", "data_lines 1\n")
        cases = {".": (".", "none", "o"), "-": ("-", "none", "None"), "data_lines": (".", config, "None")}
        for name, (style, cfg, marker) in cases.items():
            with self.subTest(name):
                axes = self.figure(SCRIPT, self.arguments(fixture("collection.txt"), style=style, config=cfg)).axes[0]
                self.assertEqual({line.get_marker() for line in axes.get_lines()}, {marker})

    def test_table_without_header_skips_missing_cells_and_log_x_drops_zero(self):
        axes = self.figure(SCRIPT, self.arguments(fixture("collection.txt"))).axes[0]
        self.assertEqual(legend_texts(axes), ["Trace 1", "Trace 2", "Trace 3"])
        self.assertEqual([len(line.get_xdata()) for line in axes.get_lines()], [8, 6, 8])
        axes = self.figure(SCRIPT, self.arguments(fixture("collection.txt"), exponent="-1.0")).axes[0]
        self.assertEqual(axes.get_xscale(), "log")
        self.assertAlmostEqual(axes.get_xlim()[0], 0.1)
        self.assertEqual([len(line.get_xdata()) for line in axes.get_lines()], [7, 5, 7])

    def test_second_table_curves_share_the_colour_of_their_column(self):
        config = self.write("fit.cfg", "color_offset 0,2\nx_label Time (ms)\n")
        axes = self.figure(SCRIPT, self.arguments(fixture("run1.data.txt"), fixture("run1.fn.txt"),
                                                  config=config)).axes[0]
        points = [line for line in axes.get_lines() if line.get_marker() == "o"]
        curves = [line for line in axes.get_lines() if line.get_linestyle() == "-"]
        self.assertEqual(len(curves), 1)
        # color_offset 0,2 moves the first column to the third plot colour.
        self.assertEqual(points[0].get_color(), curves[0].get_color())
        np.testing.assert_allclose(points[0].get_color(), (0, 0, 1))
        self.assertEqual(axes.get_xlabel(), "Time (ms)")
        self.assertEqual(legend_texts(axes), ["S1", "S2"])

    def test_program_collection_tables_with_and_without_header(self):
        plain = self.figure(SCRIPT, self.arguments(program_export("collection_plain.txt"), exponent="-3.0")).axes[0]
        named = self.figure(SCRIPT, self.arguments(program_export("collection_header.txt"), exponent="-3.0")).axes[0]
        self.assertEqual(legend_texts(plain), ["Trace 1", "Trace 2", "Trace 3", "Trace 4"])
        self.assertEqual(legend_texts(named), ["A", "Trace2_1", "Trace2_2", "Trace2_3"])
        for a, b in zip(plain.get_lines(), named.get_lines()):
            self.assertEqual(list(a.get_xdata()), list(b.get_xdata()))
            self.assertEqual(list(a.get_ydata()), list(b.get_ydata()))
        # Time 0 is dropped on the log axis and the first trace ends at 1 (NaN after).
        self.assertEqual(list(plain.get_lines()[0].get_xdata()), [0.5, 1.0])

    def test_main_writes_eps(self):
        self.assert_writes_eps(SCRIPT, self.arguments(fixture("series.data.txt")))

    def test_bad_input_is_refused_with_one_line(self):
        cases = {
            "bad marker style": (self.arguments(fixture("collection.txt"), style="o"), "marker style"),
            "no data table": (self.arguments("none"), "no data table"),
            "missing data table": (self.arguments(self.path("gone.txt")), "cannot read data table"),
            "empty data table": (self.arguments(self.write("empty.txt", "")), "no value columns"),
        }
        for name, (arguments, fragment) in cases.items():
            with self.subTest(name):
                self.assert_refused(SCRIPT, arguments, fragment)


if __name__ == "__main__":
    unittest.main()
