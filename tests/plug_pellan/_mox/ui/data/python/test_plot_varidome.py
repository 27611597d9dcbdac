"""plotVaridome.py on the Varidome text report the program writes
(tests/data/varidome/text_report_two_rates.txt, checked against
formatTextReport by the report's own test)."""

import shutil
import unittest

import numpy as np

from plot_script_support import VARIDOME_REPORT, ScriptCase, fixture, legend_texts, load, run

SCRIPT = "plotVaridome"


class PlotVaridome(ScriptCase):
    def report(self, with_palette=True):
        path = self.path("run-vdp.txt")
        shutil.copyfile(VARIDOME_REPORT, path)
        if with_palette:
            self.copy_fixture("report.palette.txt", "run-vdp.palette.txt")
        return path

    def test_1d_profiles_per_parameter(self):
        figure = self.figure(SCRIPT, [self.report(), "1d", "default"])
        first, second = figure.axes
        self.assertEqual((first.get_xlabel(), second.get_xlabel()), ("k+1", "k-1"))
        (trials,) = [line for line in first.get_lines() if line.get_marker() == "o"]
        np.testing.assert_allclose(trials.get_xdata(), [0.5, 0.8, 1, 1.25])
        np.testing.assert_allclose(trials.get_ydata(), [0.5, 0.95238, 1, 0.97561])
        self.assertEqual(legend_texts(first), ["bounds", "trial fits", "limit 0.909", "best fit"])
        # The line naming the bounds at the search limit is no row of the table.
        self.assertEqual(legend_texts(second), ["bounds", "trial fits", "limit 0.909", "best fit"])
        # The limit is CHI2BOUND, 1 / 1.1.
        limit = [line for line in first.get_lines() if line.get_linestyle() == "--"][0]
        self.assertAlmostEqual(limit.get_ydata()[0], 1 / 1.1, places=6)

    def filled_colours(self, axes):
        return np.array([c.get_facecolor()[0][:3] for c in axes.collections if len(c.get_facecolor())])

    def test_contours_in_the_palette_colours_with_uncomputed_cells_blank(self):
        figure = self.figure(SCRIPT, [self.report(), "contourf1024", "default"])
        axes = figure.axes[0]
        self.assertEqual((axes.get_xlabel(), axes.get_ylabel()), ("k+1", "k-1"))
        palette = np.array([[k / 4.0, 0.2, 1 - k / 4.0] for k in range(5)])
        colours = self.filled_colours(axes)
        self.assertGreater(len(colours), 0)
        for colour in colours:
            self.assertLess(np.abs(palette - colour).sum(axis=1).min(), 1e-6)
        self.assertEqual(legend_texts(axes), ["limit 0.909", "not computed", "best fit"])
        self.assertIn("chi", figure.axes[1].get_ylabel())

    def test_reports_with_the_corner_named_columns_first_still_read(self):
        # Reports written before the corner read rows\columns name the pair k+1\k-1.
        report = self.report()
        text = open(report).read()
        self.assertIn("k-1\\k+1    ", text)
        self.copy_fixture("report.palette.txt", "old-vdp.palette.txt")
        old = self.write("old-vdp.txt", text.replace("k-1\\k+1    ", "k+1\\k-1    "))
        figures = [self.figure(SCRIPT, [path, "contourf1024", "default"]) for path in (report, old)]
        axes = [figure.axes[0] for figure in figures]
        for panel in axes:
            self.assertEqual((panel.get_xlabel(), panel.get_ylabel()), ("k+1", "k-1"))
        np.testing.assert_allclose(self.filled_colours(axes[1]), self.filled_colours(axes[0]))

    def test_colour_bar_has_its_own_place_and_is_drawn_as_vectors(self):
        # The program writes 1024 palette rows; from 50 on, a colour bar would rasterize
        # itself, and a rasterized bar lands over a panel of the EPS, its own frame white.
        report = self.report(with_palette=False)
        self.write("run-vdp.palette.txt", "".join("%g,0.2,%g\n" % (k / 99, 1 - k / 99) for k in range(100)))
        figure = self.figure(SCRIPT, [report, "contourf1024", "default"])
        panel, bar = figure.axes
        figure.canvas.draw()
        renderer = figure.canvas.get_renderer()
        # The panel with its labels and legend beside, not under, the bar.
        self.assertFalse(panel.get_tightbbox(renderer).overlaps(bar.get_window_extent(renderer)))
        solids = [c for c in bar.collections if len(c.get_facecolor()) >= 50]
        self.assertEqual(len(solids), 1)
        load("pellan_plotting").keep_vector(figure)
        self.assertFalse(any(artist.get_rasterized() for artist in figure.findobj()))

        written = self.path("contours.eps")
        result = run(SCRIPT, [written, report, "contourf1024", "default"])
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(written, "rb") as handle:
            self.assertFalse(b"colorimage" in handle.read(), "the EPS holds a raster image")

    def test_contours_without_palette_use_a_ramp_of_their_own(self):
        figure = self.figure(SCRIPT, [self.report(with_palette=False), "contourf1024", "default"])
        palette = np.array([[k / 4.0, 0.2, 1 - k / 4.0] for k in range(5)])
        colours = self.filled_colours(figure.axes[0])
        self.assertTrue(all(np.abs(palette - colour).sum(axis=1).min() > 1e-3 for colour in colours))

    def test_normalized_rates(self):
        axes = self.figure(SCRIPT, [self.report(), "normrates", "default"]).axes[0]
        self.assertEqual(axes.get_xlabel(), "k+1")
        self.assertEqual(legend_texts(axes), ["k-1"])
        (line,) = axes.get_lines()
        np.testing.assert_allclose(line.get_xdata(), [0.8, 0.9, 1, 1, 1.1, 1.25])
        np.testing.assert_allclose(sorted(line.get_ydata()), sorted([0.75, 0.833333, 0.8, 0.833333, 1, 0.916667]))

    def test_empty_sections_give_a_note_instead_of_a_failure(self):
        text = "PARAMCOUNT 0\n\n1D TABLES\n2D TABLES\n\n\nNORMALIZED FWDRATE TABLES\n"
        report = self.write("empty-vdp.txt", text)
        for kind in ("1d", "contourf1024", "normrates"):
            with self.subTest(kind):
                axes = self.figure(SCRIPT, [report, kind, "default"]).axes[0]
                self.assertIn("holds no", axes.texts[0].get_text())

    def test_main_writes_eps_of_every_kind(self):
        report = self.report()
        for kind in ("1d", "contourf1024", "normrates"):
            with self.subTest(kind):
                self.assert_writes_eps(SCRIPT, [report, kind, "default"])

    def test_bad_input_is_refused_with_one_line(self):
        report = self.report()
        broken = self.write("broken-vdp.txt", open(report).read().replace("0.66667", "O.66667"))
        cases = {
            "unknown kind": ([report, "surface", "default"], "unknown kind 'surface'"),
            "not a report": ([fixture("run1.txt"), "1d", "default"], "not a Varidome report"),
            "bad grid cell": ([broken, "contourf1024", "default"], "bad 2D table row"),
            "missing report": ([self.path("gone.txt"), "1d", "default"], "cannot read report"),
        }
        for name, (arguments, fragment) in cases.items():
            with self.subTest(name):
                self.assert_refused(SCRIPT, arguments, fragment)


if __name__ == "__main__":
    unittest.main()
