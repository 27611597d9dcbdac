#pragma once
// What a fit's and a Varidome's outcome depend on, as one number: the model but
// for its view (plot ranges and switches, colours, names, the network layout),
// what simulations fill in and the values the fit moves; the measured traces
// the experiments read; the fit's normalisation and spectra options; for a
// Varidome also its search settings and user bounds. Equal numbers: nothing the
// results depend on changed, so they are not called stale.

#include <cstdint>

#include "fitting/results/fit_results.h"
#include "fitting/varidome/varidome_results.h"
#include "kinetics/model/system.h"
#include "project/document/project_document.h"
#include "project/document/settings_codec.h"

namespace mox::session {

std::uint64_t fitInputsDigest(const xcore::document::ProjectDocument& document, const xcore::Settings& settings);

std::uint64_t varidomeInputsDigest(const xcore::document::ProjectDocument& document, const xcore::Settings& settings);

// Results that name a parameter the model no longer has (a replaced mechanism,
// a deleted experiment's initial concentration) or an experiment it no longer
// holds belong to an earlier model: no change of values makes them current.
// A fit's parameters are checked by name; an analytic fit's are its own and
// are not checked.
bool fitOutlivesModel(const kinetics::System& model, const fitting::FitResults& fit);
bool varidomeOutlivesModel(const kinetics::System& model, const fitting::VaridomeResults& results);

}  // namespace mox::session
