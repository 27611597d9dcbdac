"""plotFreeEnergy.py on a free-energy profile export."""

import unittest

from plot_script_support import ScriptCase, fixture, legend_texts

SCRIPT = "plotFreeEnergy"
LABELS = ["Reaction Coordinate", "Free Energy (kcal/mol)"]


class PlotFreeEnergy(ScriptCase):
    def test_a_line_per_path_with_labels_at_the_configured_size(self):
        axes = self.figure(SCRIPT, [fixture("free_energy.txt")] + LABELS + [fixture("free_energy.cfg")]).axes[0]
        self.assertEqual(legend_texts(axes), ["Path 1", "Path 2"])
        self.assertEqual((axes.get_xlabel(), axes.get_ylabel()), tuple(LABELS))
        self.assertEqual([len(line.get_xdata()) for line in axes.get_lines()], [5, 4])
        labels = {text.get_text(): text for text in axes.texts}
        # E+S and E+P stand at the same points in both paths and are written once.
        self.assertEqual(sorted(labels), sorted(["E+S", "TS1", "ES", "TS2", "E+P", "TS1'", "EP"]))
        self.assertEqual({text.get_fontsize() for text in axes.texts}, {7.0})
        self.assertEqual(labels["TS1"].xy, (0.5, 12.3))

    def test_without_configuration_labels_take_a_size_below_the_font(self):
        axes = self.figure(SCRIPT, [fixture("free_energy.txt")] + LABELS + ["none"]).axes[0]
        self.assertEqual({text.get_fontsize() for text in axes.texts}, {9.0})

    def test_main_writes_eps(self):
        self.assert_writes_eps(SCRIPT, [fixture("free_energy.txt")] + LABELS + [fixture("free_energy.cfg")])

    def test_bad_input_is_refused_with_one_line(self):
        cases = {
            "bad point": ("\nReactionCoordinate\tkcal/mol\n0\tlow\n", "bad free-energy line"),
            "no path": ("\n\n", "holds no free-energy path"),
            "label before path": ("Label\tx\ty\nE\t0\t0\n", "before any 'ReactionCoordinate'"),
        }
        for name, (text, fragment) in cases.items():
            with self.subTest(name):
                self.assert_refused(SCRIPT, [self.write("fe.txt", text)] + LABELS + ["none"], fragment)


if __name__ == "__main__":
    unittest.main()
