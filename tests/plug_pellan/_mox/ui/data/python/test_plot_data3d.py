"""plotData3D.py in its three view modes."""

import unittest

import numpy as np

from plot_script_support import ScriptCase, fixture, legend_texts, program_export

SCRIPT = "plotData3D"


class PlotData3D(ScriptCase):
    def arguments(self, view, data=None, exponent="-99.0", config="none", names=("xx", "yy", "zz")):
        return [data or fixture("spectra.txt"), "none", *names, str(view), exponent, config]

    def test_surface_view_has_three_labelled_axes(self):
        config = self.write("labels.cfg", "z_label Absorbance\nx_label \n")
        figure = self.figure(SCRIPT, self.arguments(0, config=config, names=("Wavelength (nm)", "Spectrum", "zz")))
        axes = figure.axes[0]
        self.assertEqual(axes.name, "3d")
        # The dialog's label wins, an empty one gives way to the caller's name.
        self.assertEqual((axes.get_xlabel(), axes.get_ylabel(), axes.get_zlabel()),
                         ("Wavelength (nm)", "Spectrum", "Absorbance"))
        # The surface spans the first column and the value column numbers (plus 5 % margins).
        np.testing.assert_allclose(axes.get_xlim(), (400, 520), atol=7)
        np.testing.assert_allclose(axes.get_ylim(), (1, 4), atol=0.2)

    def test_log_z_surface_draws_log10_of_the_values(self):
        axes = self.figure(SCRIPT, self.arguments(0, exponent="-3.0")).axes[0]
        # Largest value 4 at 460, smallest 1 x exp(-2.25) at 400 and 520.
        low, high = axes.get_zlim()
        self.assertLessEqual(low, np.log10(np.exp(-2.25)) + 1e-9)
        self.assertGreaterEqual(high, np.log10(4.0) - 1e-9)
        self.assertLess(high, 1.0)

    def test_traces_view_draws_each_column_against_the_first(self):
        axes = self.figure(SCRIPT, self.arguments(1)).axes[0]
        self.assertEqual(legend_texts(axes), ["Trace 1", "Trace 2", "Trace 3", "Trace 4"])
        # Placeholders of a caller without names are never drawn.
        self.assertEqual((axes.get_xlabel(), axes.get_ylabel()), ("Time (s)", "Signal"))
        peaks = [float(np.max(line.get_ydata())) for line in axes.get_lines()]
        np.testing.assert_allclose(peaks, [1, 2, 3, 4])
        axes = self.figure(SCRIPT, self.arguments(1, exponent="-2.0")).axes[0]
        self.assertEqual(axes.get_yscale(), "log")

    def test_spectra_view_overlays_the_reference_beside_the_table(self):
        axes = self.figure(SCRIPT, self.arguments(2)).axes[0]
        self.assertEqual(legend_texts(axes), ["Trace 1", "Trace 2", "Trace 3", "Trace 4", "reference"])
        dashed = [line for line in axes.get_lines() if line.get_linestyle() == "--"]
        self.assertEqual(len(dashed), 4)
        alone = self.copy_fixture("spectra.txt", "alone.txt")
        axes = self.figure(SCRIPT, self.arguments(2, data=alone)).axes[0]
        self.assertNotIn("reference", legend_texts(axes))
        self.assertEqual(len(axes.get_lines()), 4)

    def test_main_writes_eps_in_every_view(self):
        for view in (0, 1, 2):
            with self.subTest(view=view):
                self.assert_writes_eps(SCRIPT, self.arguments(view, exponent="-3.0" if view == 0 else "-99.0"))
        # A spectral matrix as the program writes it: one line per wavelength.
        matrix = program_export("matrix_collection_plain.txt")
        for view in (0, 1, 2):
            with self.subTest(matrix_view=view):
                self.assert_writes_eps(SCRIPT, self.arguments(view, data=matrix))

    def test_bad_input_is_refused_with_one_line(self):
        cases = {
            "unknown view": (self.arguments(3), "view mode must be 0, 1 or 2"),
            "bad exponent": (self.arguments(0, exponent="x"), "z log minimum exponent"),
            "surface of one row": (self.arguments(0, data=self.write("row.txt", "1\t2\t3\n")), "at least two rows"),
        }
        for name, (arguments, fragment) in cases.items():
            with self.subTest(name):
                self.assert_refused(SCRIPT, arguments, fragment)


if __name__ == "__main__":
    unittest.main()
