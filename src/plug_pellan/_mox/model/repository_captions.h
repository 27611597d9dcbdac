#pragma once
// The three lines above a repository plot and the row texts of the data list:
// where a collection came from, which experiments or fits it belongs to and how
// large it is. Pure functions of the model and the repository; no window.

#include <string>

#include "kinetics/data/trace_repository.h"
#include "kinetics/model/system.h"
#include "plug_pellan/_mox/model/data_source_texts.h"

namespace mox {

// The title line; a source path shows as its file name without folders and
// without its last extension. Same as collectionSourceText.
std::string getSourceForData(const kinetics::System& model, const kinetics::TraceRepository& repository,
                             int collectionId);
// "Exp 1,3. Buffer A": the numbers of the master experiments using any member
// of the collection and the first one's description; "(no experiments)".
std::string getExpDescForData(const kinetics::System& model, const kinetics::TraceRepository& repository,
                              int collectionId);
// The description line: the experiments text, the fitted experiments of a
// spectra fit, the component count of a selection, or where a reconstruction
// came from.
std::string getDescForData(const kinetics::System& model, const kinetics::TraceRepository& repository,
                           int collectionId);
// True when the experiment uses a member of the collection as measured data or
// as observable spectra; false for an index or id naming nothing.
bool experimentRefsData(const kinetics::System& model, const kinetics::TraceRepository& repository,
                        int experiment, int collectionId);
// The size line: "data=200x301" for one 3-D trace, "data=50" for one trace,
// "data=50,120" for the fewest and most time points of several; empty when the
// collection has no existing member trace (the line is left as it is). A spectral
// collection: "data=60x120" (times by wavelengths) for 3-D spectra, else the points
// of each spectrum the same way.
std::string dataStatsText(const kinetics::TraceRepository& repository, int collectionId);

}  // namespace mox
