#pragma once
// The rate versus concentration dialog: the rate constants of each point of
// the last series analytic fit (the linear coefficient of a polynomial), with
// error bars.

class ConcentrationDialog;

ConcentrationDialog& rateVsConcDialog();
