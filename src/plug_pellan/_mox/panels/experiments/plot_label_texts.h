#pragma once
// Texts of an experiment's plot panel: its label, and the states the button
// of an experiment with transformed observables or observable spectra cycles
// through.

#include <string>

#include "kinetics/data/trace_repository.h"
#include "kinetics/model/system.h"

namespace mox {

// The observable's entry of the plot map says it is plotted (no entry: plotted).
bool observableMarkedPlotted(const kinetics::Experiment& experiment, int observable);

// The whole label of a master experiment's plot, unescaped:
// "Exp 1. (TIME) (no description) / run7.csv". The number is the ordinal of the
// experiment's series master; the axis prefix "(pH) " or "(CONC.) " marks an
// equilibrium titration shown from its series mixing step on; the source is the
// first one a plotted observable's measured data names (paths reduced to the
// file name). A pulse-chase experiment whose plotted observables are all chase
// observables (">B") is marked "(PULSE TIME) ", one plotting both kinds
// "(TIME, PULSE TIME) ". Empty for an index outside the list.
std::string experimentPlotLabelText(const kinetics::System& model, const kinetics::TraceRepository& repository,
                                    int experiment);

// What an experiment plot's axes show, in the program's units: time in s
// (pH or the titrant's concentration for an equilibrium titration shown from
// its series step on; "Pulse time (s)" for a pulse-chase plot of chase
// observables, "Time or pulse time (s)" when it shows others too) along x; along y concentrations in micromolar when the
// plot shows species or sums of species only, "SVD amplitude" when it shows
// SVD amplitudes only, and "Signal" for any other expression (a fluorescence
// signal such as 3*B) or a mix.
struct PlotAxisTitles {
    std::string x;
    std::string y;
};
PlotAxisTitles experimentPlotAxisTitles(const kinetics::System& model, int experiment);

// Transformed-plot states in cycling order.
inline constexpr int kPlotSpeciesOnly = 0;
inline constexpr int kPlotSvdOnly = 1;
inline constexpr int kPlotSpeciesAndSvd = 2;
inline constexpr int kPlotSpeciesSpectra = 3;

// The state after `state`: the states naming SVD are skipped without
// transformed observables, the spectra state without observable spectra.
// A state outside 0..3 counts from its remainder.
int nextTransformedPlotState(int state, bool transformed, bool spectra);
// "Species Only", "SVD Only", "Species + SVD", "Species Spectra"; empty outside 0..3.
std::string transformedPlotStateName(int state);

}  // namespace mox
