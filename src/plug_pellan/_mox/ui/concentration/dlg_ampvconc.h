#pragma once
// The amplitude versus concentration dialog: amplitudes, offset and their sum
// of each point of the last series analytic fit, with error bars.

class ConcentrationDialog;

ConcentrationDialog& amplitudeVsConcDialog();
