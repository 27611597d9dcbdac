"""plotRateVsConc.py on the series summary of analytic-fit reports."""

import unittest

import numpy as np

from plot_script_support import ScriptCase, fixture, legend_texts, program_export

SCRIPT = "plotRateVsConc"


def marker_data(axes):
    (points,) = [line for line in axes.get_lines() if line.get_marker() == "o"]
    return np.asarray(points.get_xdata()), np.asarray(points.get_ydata())


def bar_count(axes):
    return sum(len(container.lines[2][0].get_segments()) for container in axes.containers)


class PlotRateVsConc(ScriptCase):
    def test_coefficient_against_the_series_value_with_its_sigma(self):
        # The fixture's rates are 7 x concentration; the row at 1 uM has no error ("N/A").
        cases = {"rate": ("b", "Rate", [3.5, 7, 14, 28], 3, "b1"), "amplitude": ("a", "Amplitude",
                                                                                  [1.2, 1.1, 1.15, 1.17], 4, "a1")}
        for name, (letter, label, values, bars, entry) in cases.items():
            with self.subTest(name):
                axes = self.figure(SCRIPT, [fixture("afit_report.txt"), "Concentration", label, letter, "1"]).axes[0]
                x, y = marker_data(axes)
                np.testing.assert_allclose(x, [0.5, 1, 2, 4])
                np.testing.assert_allclose(y, values)
                if letter == "b":
                    np.testing.assert_allclose(y, 7 * x)
                self.assertEqual(bar_count(axes), bars)
                self.assertEqual((axes.get_xlabel(), axes.get_ylabel()), ("Concentration", label))
                self.assertEqual(legend_texts(axes), [entry])

    def test_linear_fit_names_the_coefficient_without_index(self):
        axes = self.figure(SCRIPT, [fixture("afit_linear_report.txt"), "Voltage", "Rate", "b", "1"]).axes[0]
        x, y = marker_data(axes)
        np.testing.assert_allclose(x, [-50, 0, 50])
        np.testing.assert_allclose(y, [2.5, 5, 7.5])
        self.assertEqual(legend_texts(axes), ["b"])

    def test_program_report_of_a_linear_series_fit(self):
        axes = self.figure(SCRIPT, [program_export("reports/analytic_series.txt"), "Concentration", "Rate", "b",
                                    "1"]).axes[0]
        x, y = marker_data(axes)
        np.testing.assert_allclose(x, [1, 2, 4, 8])
        np.testing.assert_allclose(y, 0.1 * x)
        self.assertEqual(bar_count(axes), 4)

    def test_main_writes_eps(self):
        self.assert_writes_eps(SCRIPT, [fixture("afit_report.txt"), "Concentration", "Rate", "b", "1"])

    def test_bad_input_is_refused_with_one_line(self):
        no_summary = self.write("plain.txt", "Fit results\nTotal Chi2   : 1\n")
        bad_row = self.write("bad.txt", "Series Summary:\n\nConc\tb1\tsigma\t\n0.5\tfast\t0.1\n")
        cases = {
            "unknown coefficient": ([fixture("afit_report.txt"), "x", "y", "c", "1"], "'c1' is not in the series"),
            "no summary": ([no_summary, "x", "y", "b", "1"], "no 'Series Summary:' block"),
            "bad row": ([bad_row, "x", "y", "b", "1"], "bad value 'fast'"),
            "bad index": ([fixture("afit_report.txt"), "x", "y", "b", "one"], "coefficient index"),
            "missing report": ([self.path("gone.txt"), "x", "y", "b", "1"], "cannot read report"),
        }
        for name, (arguments, fragment) in cases.items():
            with self.subTest(name):
                self.assert_refused(SCRIPT, arguments, fragment)


if __name__ == "__main__":
    unittest.main()
