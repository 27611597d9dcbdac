#pragma once
// View state that travels with a project: 25 named integers saved as keys of
// the project options table.

#include <array>
#include <cstdint>
#include <string_view>

#include "kinetics/table/hash_table.h"

namespace xcore {

struct ViewOptions {
    std::int32_t uiSection_Project = 1;
    std::int32_t uiSection_Model = 1;
    std::int32_t uiSection_DataFit = 0;
    std::int32_t uiSection_Varidome = 0;
    std::int32_t uiSection_Experiment = 0;
    std::int32_t uiSection_DataRepository = 1;
    std::int32_t ExperimentEditorPlotSingle = 0;
    std::int32_t DataRepoPlotSingle = 0;
    std::int32_t maximizePlotId = -1;
    std::int32_t maximizePlotType = -1;
    std::int32_t continuousSim = 1;
    std::int32_t rateBoundariesDisplay = 0;
    std::int32_t rateDependencyDisplay = 0;
    std::int32_t ocScaleSelect = 0;
    std::int32_t initConcFitDisplay = 0;
    std::int32_t constantBoundariesDisplay = 0;
    std::int32_t normalizeData = 0;
    std::int32_t Mox_ExportSimPanel = 0;
    std::int32_t Mox_GenerateDataPanel = 0;
    std::int32_t Mox_EndpointPanel = 0;
    std::int32_t repoShowData2d = 1;
    std::int32_t repoShowSpectra3d = 1;
    std::int32_t repoShowSpectraFits = 1;
    std::int32_t repoShowSpectraSVD = 0;
    std::int32_t showRepoTraces = 0;

    static constexpr int kCount = 25;
    // The keys in field order.
    static const std::array<std::string_view, kCount>& keys();

    void clear();
    bool has(std::string_view name) const;
    std::int32_t getI(std::string_view name, std::int32_t dflt) const;
    void putI(std::string_view name, std::int32_t value);
    // Leading-integer conversion; no text gives 0.
    void putS(std::string_view name, const char* text);
    // Resets to the defaults first, then takes each key by its stored type
    // (see putStored); other entries are ignored. The base library's table is
    // read by mox::viewOptionsFromHashTable (view_options_zhashtable.h).
    void fromHashTable(v2::HashTable& table);
    void toHashTable(v2::HashTable& table) const;

    // One stored table value under its type code: text by its leading integer,
    // 32-bit ints as they are, a 64-bit int by its low 32 bits, float and
    // double truncated toward zero. Other types (blob, pointer), values too
    // short for their type and unknown names change nothing.
    void putStored(std::string_view name, int type, const void* value, int length);

    std::int32_t* findIntField(std::string_view name);
    const std::int32_t* findIntField(std::string_view name) const;

    bool operator==(const ViewOptions&) const = default;
};

}  // namespace xcore
