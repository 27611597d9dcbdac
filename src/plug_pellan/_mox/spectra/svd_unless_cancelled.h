#pragma once
// The singular value decomposition of a large matrix for a job that can be cancelled. The
// library call cannot be interrupted, so it runs on a thread of its own, which the values are
// lent to, and a cancel returns at once: that thread is left to end unwatched. It touches nothing
// but what it was lent, so it may run on while the program shuts down and exits.

#include <atomic>
#include <optional>
#include <vector>

#include "kinetics/data/absorbance_records.h"

namespace mox {

// spectra::decomposeSvd of `values` (rows x cols, column-major), which are back in place once it
// ended; nothing, and the values gone with the solver, once `cancelled` is set.
std::optional<spectra::SvdDecompResult> decomposeSvdUnlessCancelled(std::vector<double>& values, int rows, int cols,
                                                                    const spectra::SvdDecompConfig& config,
                                                                    const std::atomic<bool>& cancelled);

}  // namespace mox
