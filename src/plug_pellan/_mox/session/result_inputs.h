#pragma once
// What a fit's and a Varidome's outcome depend on, as one number: the model but
// for its view (plot ranges and switches, colours, names, the network layout),
// what simulations fill in and the values the fit moves; the measured traces
// the experiments read; the fit's normalisation and spectra options; for a
// Varidome also its search settings and user bounds. Equal numbers: nothing the
// results depend on changed, so they are not called stale.

#include <cstdint>

#include "project/document/project_document.h"
#include "project/document/settings_codec.h"

namespace mox::session {

std::uint64_t fitInputsDigest(const xcore::document::ProjectDocument& document, const xcore::Settings& settings);

std::uint64_t varidomeInputsDigest(const xcore::document::ProjectDocument& document, const xcore::Settings& settings);

}  // namespace mox::session
