#include "plug_pellan/_mox/ui/plots/plot_dims.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "plug_pellan/_mox/session/repository_view_state.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"

namespace {

// The x and y ranges every plot gets; box zoom forgets what it remembered.
void putXY(ZUI* plot, const mox::PlotDims& d)
{
    plot->putF("scaleX", 1.f);
    plot->putF("x0", d.x0);
    plot->putF("x1", d.x1);
    plot->putF("transX", 0.f);
    plot->putF("scaleY", 1.f);
    plot->putF("y0", d.y0);
    plot->putF("y1", d.y1);
    plot->putF("y_border", d.yBorder);
    plot->putF("transY", 0.f);
    // A null pointer removes the property.
    plot->ZHashTable::putP("boxZoomCachedExtents", nullptr, 0, 1);
}

bool isThreeDimensional(const std::unordered_map<std::string, std::int64_t>& ints)
{
    const auto it = ints.find("dimensions");
    return it != ints.end() && it->second == 3;
}

// Writes the ranges of a trace list; 3D adds z, the frame count and the z exponent.
void putTraceRanges(ZUI* plot, const mox::PlotDims& d, bool threeD)
{
    putXY(plot, d);
    if (threeD) {
        plot->putF("z0", d.z0);
        plot->putF("z1", d.z1);
        plot->putI("numFrames", d.numFrames);
        plot->putD("minLogscaleExponentZ", d.minLogscaleExponent);
    } else {
        plot->putD("minLogscaleExponentX", d.minLogscaleExponent);
    }
}

// The view state's switch, first taken from the collection's stored one as the plots take it.
bool residualShown(const kinetics::TraceRepository& repository, int collectionId)
{
    const std::unordered_map<std::string, std::int64_t>* ints = nullptr;
    if (const auto* c = repository.getCollection(collectionId)) ints = &c->intMetadata;
    else if (const auto* s = repository.getSpectralCollection(collectionId)) ints = &s->intMetadata;
    if (!ints) return false;
    const auto stored = ints->find("displayResidual");
    return moxUi().repositoryView.touchCollectionInteger(collectionId, "displayResidual",
                                                       stored == ints->end() ? 0 : stored->second) != 0;
}

}  // namespace

mox::PlotDims setPlotDimsFromData(ZUI* plot, int collectionId, int boundsSourceId)
{
    const kinetics::TraceRepository& repository = theDocument().repository;
    // The ranges follow the scale the plot draws with.
    const mox::session::CollectionViewState* view = moxUi().repositoryView.collectionStateOrNull(collectionId);
    // A residual view gets the residuals' own value scale: beside the data they would lie flat.
    const bool residual = residualShown(repository, collectionId);
    const mox::PlotDims d = mox::computePlotDimsFromData(repository, collectionId, boundsSourceId,
                                                         view && view->singularValueScale, residual);
    if (!plot || !d.valid) return d.valid ? d : mox::PlotDims{};

    mox::session::SetCollectionPlot extents;
    extents.collectionId = collectionId;
    mox::session::SetCollectionPlot exponent;
    exponent.collectionId = collectionId;
    if (const kinetics::TraceCollectionInfo* collection = repository.getCollection(collectionId)) {
        const bool threeD = isThreeDimensional(collection->intMetadata);
        putTraceRanges(plot, d, threeD);
        if (threeD) {
            extents.x0 = d.x0;
            extents.x1 = d.x1;
            extents.y0 = d.y0;
            extents.y1 = d.y1;
            extents.z0 = d.z0;
            extents.z1 = d.z1;
            theSession().apply(std::move(extents));
            exponent.minLogscaleExponentZ = d.minLogscaleExponent;
        } else {
            exponent.minLogscaleExponentX = d.minLogscaleExponent;
        }
        theSession().apply(std::move(exponent));
        return d;
    }
    const spectra::SpectralCollection* spectral = repository.getSpectralCollection(collectionId);
    if (!spectral || !isThreeDimensional(spectral->intMetadata)) {
        // Spectra drawn flat lie over their wavelengths.
        mox::PlotDims flat = d;
        flat.x0 = d.z0;
        flat.x1 = d.z1;
        putXY(plot, flat);
    } else {
        // Time along x, wavelength along z; the animation steps through the wavelengths.
        putXY(plot, d);
        plot->putF("scaleZ", 1.f);
        plot->putF("z0", d.z0);
        plot->putF("z1", d.z1);
        plot->putF("transZ", 0.f);
        const std::vector<const spectra::SpectralMatrix*> matrices = repository.getMatricesInCollection(collectionId);
        plot->putI("numFrames", matrices.empty() ? 0 : std::max(matrices.front()->wavelengthCount, 0));
    }
    extents.x0 = d.x0;
    extents.x1 = d.x1;
    theSession().apply(std::move(extents));
    return d;
}

mox::PlotDims setPlotDimsFromTraces(ZUI* plot, const std::vector<int>& traceIds, int dims)
{
    const mox::PlotDims d = mox::computePlotDimsFromTraces(theDocument().repository, traceIds, dims);
    if (plot && d.valid) putTraceRanges(plot, d, dims == 3);
    return d.valid ? d : mox::PlotDims{};
}
