"""Reading export tables and plot-configuration files, and the plot colours."""

import unittest

import numpy as np

from plot_script_support import ScriptCase, fixture, load, program_export

pp = load("pellan_plotting")


def fixed_width(rows):
    """Cells padded to 13 characters, as the program writes them without tabs."""
    return "".join("".join(c.ljust(13) if len(c) < 13 else c + " " for c in row) + "\n" for row in rows)


def tab_separated(rows):
    return "".join("".join(c + "\t" for c in row) + "\n" for row in rows)


class TableReading(unittest.TestCase):
    def test_sigma_line_and_sigma_columns_with_separate_time_groups(self):
        table = pp.read_table(fixture("run1.data.txt"))
        s1, s2 = table.columns
        self.assertEqual([s1.label, s2.label], ["S1", "S2"])
        # S1 was measured at 0.1 ... 1.0 around exp(-2t) (+-0.01), S2 at 0.15 ... 0.95.
        x, y, sigma = s1.finite()
        np.testing.assert_allclose(x, np.arange(1, 11) * 0.1, rtol=1e-6)
        np.testing.assert_allclose(np.abs(y - np.exp(-2 * x)), 0.01, atol=2e-6)
        np.testing.assert_allclose(sigma, 0.02)
        self.assertEqual(s1.header_sigma, 0.02)
        self.assertIsNone(s2.header_sigma)
        x2, _, _ = s2.finite()
        np.testing.assert_allclose(x2, np.arange(1, 10) * 0.1 + 0.05, rtol=1e-6)
        self.assertIsNone(s1.experiment)
        self.assertEqual(s1.legend_name(), "S1")

    def test_fixed_width_lines_with_experiments_series_and_a_wide_label(self):
        table = pp.read_table(fixture("series.data.txt"))
        self.assertEqual([c.label for c in table.columns], ["Trp fluorescence", "Trp fluorescence", "S1"])
        self.assertEqual([c.experiment for c in table.columns], [1, 1, 2])
        self.assertEqual([c.series for c in table.columns], [1, 2, 1])
        self.assertEqual(table.columns[1].legend_name(), "Trp fluorescence (Experiment 1, Series 2)")
        # The second member was measured 0.1 later and decays as exp(-2t); the third column is 0.5 t.
        x, y, _ = table.columns[1].finite()
        np.testing.assert_allclose(y, np.exp(-2 * x), rtol=1e-5)
        x, y, _ = table.columns[2].finite()
        np.testing.assert_allclose(y, 0.5 * x, rtol=1e-6)

    def test_members_named_by_series_value_in_both_forms(self):
        # Two experiments: a concentration series of three and a temperature series of two;
        # older tables number the members instead.
        rows = [["", "Experiment1", "", "", "Experiment2", ""],
                ["", "L = 1 \u00b5M", "L = 2.5 \u00b5M", "L = 54 \u00b5M", "T = 288 K", "T = 298.15 K"],
                ["Time", "S1", "S1", "S1", "S1", "S1"], ["0", "1", "2", "3", "4", "5"]]
        numbered = [rows[0], ["", "Series1", "Series2", "Series3", "Series1", "Series2"]] + rows[2:]
        cases = {
            "tab": (tab_separated(rows), ["L = 1 \u00b5M", "L = 2.5 \u00b5M", "L = 54 \u00b5M", "T = 288 K",
                                          "T = 298.15 K"]),
            "fixed": (fixed_width(rows), ["L = 1 \u00b5M", "L = 2.5 \u00b5M", "L = 54 \u00b5M", "T = 288 K",
                                          "T = 298.15 K"]),
            "numbered": (tab_separated(numbered), ["Series 1", "Series 2", "Series 3", "Series 1", "Series 2"]),
        }
        for name, (text, members) in cases.items():
            with self.subTest(name):
                table = pp.parse_table(text)
                self.assertEqual([c.experiment for c in table.columns], [1, 1, 1, 2, 2])
                self.assertEqual([c.series for c in table.columns], [1, 2, 3, 1, 2])
                self.assertEqual([c.legend_name() for c in table.columns],
                                 ["S1 (Experiment %d, %s)" % (e, m) for e, m in zip([1, 1, 1, 2, 2], members)])

    def test_tab_and_fixed_width_forms_and_header_orders_read_alike(self):
        rows = [["", "Experiment1", "", "Experiment2"], ["Sigma", "0.5", "*", "*"],
                ["Time", "S1", "Conc", "S1"], ["0", "1", "10", "NaN"], ["1", "2", "20", "7"]]
        swapped = [rows[0], rows[2], rows[1]] + rows[3:]
        cases = {"tab": tab_separated(rows), "fixed": fixed_width(rows), "sigma last": tab_separated(swapped)}
        for name, text in cases.items():
            with self.subTest(name):
                table = pp.parse_table(text)
                self.assertEqual([c.experiment for c in table.columns], [1, 2])
                self.assertEqual(table.columns[0].header_sigma, 0.5)
                self.assertEqual(table.columns[1].domain, "Conc")
                self.assertEqual([list(c.finite()[0]) for c in table.columns], [[0.0, 1.0], [20.0]])
                self.assertEqual([list(c.finite()[1]) for c in table.columns], [[1.0, 2.0], [7.0]])

    def test_table_without_header_names_its_traces(self):
        table = pp.read_table(fixture("collection.txt"))
        self.assertEqual([c.label for c in table.columns], ["Trace 1", "Trace 2", "Trace 3"])
        x, y, _ = table.columns[1].finite()
        self.assertEqual(len(x), 6)
        np.testing.assert_allclose(y, 2 * np.exp(-x), rtol=1e-12)

    def test_unreadable_tables_are_bad_input(self):
        cases = {"five header lines": "a\tb\nc\td\ne\tf\ng\th\nTime\tS1\n0\t1\n",
                 "no value column": "Time\n0\n1\n",
                 "empty": ""}
        for name, text in cases.items():
            with self.subTest(name), self.assertRaises(pp.BadInput):
                pp.parse_table(text)
        with self.assertRaises(pp.BadInput):
            pp.read_table("/nonexistent/run.data.txt")

    def test_residual_table_names(self):
        self.assertEqual(pp.residual_table_path("/d/run.data.txt", True), "/d/run.res.txt")
        self.assertEqual(pp.residual_table_path("/d/run.data.txt", False), "/d/run.resu.txt")
        self.assertIsNone(pp.residual_table_path("/d/run.txt", True))
        self.assertIsNone(pp.residual_table_path("none", True))


class ProgramTables(unittest.TestCase):
    def test_tab_and_fixed_width_exports_read_alike(self):
        for stem, extension in (("series", ".data.txt"), ("series", ".res.txt"), ("series", ".resu.txt"),
                                ("series", ".txt"), ("bounds", ".vdbounds.txt"), ("overlay", ".svd.txt")):
            with self.subTest(stem + extension):
                tab = pp.read_table(program_export("tables/" + stem + extension))
                fixed = pp.read_table(program_export("tables/" + stem + "_fixed" + extension))
                self.assertEqual([c.legend_name() for c in tab.columns], [c.legend_name() for c in fixed.columns])
                for a, b in zip(tab.columns, fixed.columns):
                    np.testing.assert_array_equal(a.x, b.x)
                    np.testing.assert_array_equal(a.y, b.y)
                    np.testing.assert_array_equal(a.sigma if a.sigma is not None else [], b.sigma
                                                  if b.sigma is not None else [])

    def test_series_data_columns_share_time_groups_and_carry_sigma(self):
        table = pp.read_table(program_export("tables/series.data.txt"))
        self.assertEqual([c.legend_name() for c in table.columns],
                         ["Absorbance_450nm (Series 1)", "S2 (Series 1)", "S1 (Series 2)", "S1 (Series 3)"])
        self.assertEqual([c.header_sigma for c in table.columns], [None, 0.75, None, None])
        np.testing.assert_array_equal(table.columns[0].finite()[2], [0.5, 0.25, 0.125])
        # The second member shares the first time column; the third has its own.
        np.testing.assert_array_equal(table.columns[2].finite()[0], [0, 0.5, 1])
        np.testing.assert_array_equal(table.columns[3].finite()[0], [0, 1, 2, 4])


class ConfigReading(ScriptCase):
    def test_last_line_wins_and_empty_labels_give_way(self):
        config = pp.PlotConfig.read(fixture("run1.cfg"))
        self.assertTrue(config.flag("plot_sigma"))
        self.assertEqual(config.label("x_label", "Time (s)"), "Time (s)")
        self.assertEqual(config.label("y_label", "Concentration (uM)"), "Absorbance (AU)")
        self.assertEqual(config.real("line_brightness", 1.0), 0.7)
        self.assertEqual(config.items("custom_colors"), ["0", "#336699"])
        self.assertIsNone(config.int_pair("color_offset"))

    def test_missing_file_and_bad_values_leave_defaults(self):
        config = pp.PlotConfig.read(self.path("absent.cfg"))
        self.assertEqual(config.real("font_size", 12.0), 12.0)
        config = pp.PlotConfig.parse("font_size big\ncolor_offset 2,4\nx_label  spaced label \n")
        self.assertEqual(config.real("font_size", 12.0), 12.0)
        self.assertEqual(config.int_pair("color_offset"), (2, 4))
        self.assertEqual(config.text("x_label"), "spaced label")


class Colors(unittest.TestCase):
    def colors_of(self, config_text, table_text):
        plan = pp.ColorPlan(pp.PlotConfig.parse(config_text))
        table = pp.parse_table(table_text)
        plan.register(table)
        return [plan.color(column) for column in table.columns]

    def test_palette_custom_colours_and_offsets(self):
        three = "Time\tS1\tS2\tS3\n0\t1\t2\t3\n"
        red, green, blue, yellow = (pp.hex_rgb(pp.PLOT_COLORS[k]) for k in range(4))
        cases = {
            "palette order": ("", [red, green, blue]),
            "custom second": ("custom_colors 0,#336699\n", [red, (0x33 / 255, 0x66 / 255, 0x99 / 255), blue]),
            "offset from the second": ("color_offset 1,3\n", [red, yellow, pp.hex_rgb(pp.PLOT_COLORS[4])]),
        }
        for name, (config, expected) in cases.items():
            with self.subTest(name):
                for got, want in zip(self.colors_of(config, three), expected):
                    np.testing.assert_allclose(got, want)

    def test_series_of_one_observable_take_the_next_colours(self):
        table = "Time\tS1\tTime\tS1\n0\t1\t0\t2\n"
        table = "\tSeries1\t\tSeries2\n" + table
        colors = self.colors_of("", table)
        np.testing.assert_allclose(colors, [pp.hex_rgb(pp.PLOT_COLORS[0]), pp.hex_rgb(pp.PLOT_COLORS[1])])



if __name__ == "__main__":
    unittest.main()
