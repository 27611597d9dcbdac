#pragma once
// Spectra self-modelling from the data list: the request for the selected SVD basis and the
// take-over of its result. The finished result waits in the session; only its token travels
// in the completion message, so a forged, repeated or stale message finds nothing to store.
// The button "repoSVDSelfModel" is red from a request until the next completion is handled.

#include <cstdint>
#include <optional>

#include "plug_pellan/_mox/session/commands.h"

class ZHashTable;

namespace kinetics {
class TraceRepository;
}

// The request for a basis collection (plain or spectral, with "spectralBasisSVD"): its
// decomposition, modelled with as many components as leading members are ticked, and the
// default settings. Nothing (traced) when the collection, its decomposition or the input
// is unusable.
std::optional<mox::session::RequestSelfModel> selfModelRequest(const kinetics::TraceRepository& repository,
                                                                int basisCollectionId);

void handleMox_RepoSVDSelfModel(ZHashTable* msg);
void handleMox_SelfModelComplete(ZHashTable* msg);
