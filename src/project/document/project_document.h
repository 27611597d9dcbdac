#pragma once
// The open project as one value: data, model, options table, project fields,
// fit setup, last fit, last Varidome analysis and its scatter plots.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "fitting/config/fit_config.h"
#include "fitting/results/fit_results.h"
#include "fitting/varidome/scatter_plots.h"
#include "fitting/varidome/varidome_queries.h"
#include "fitting/varidome/varidome_results.h"
#include "kinetics/data/trace_repository.h"
#include "kinetics/model/system.h"
#include "kinetics/table/hash_table.h"

namespace xcore::document {

class ProjectDocument {
public:
    struct ProjectState {
        std::string version;
        std::string spectraFolder;
        std::string titrationProfileFolder;
        std::int32_t experimentSelected = -1;
        std::int32_t generateSpectralData = 0;
        std::int32_t generateSpectralDifference = 0;
        std::int32_t spectralAmplitudesSVD = 0;
        std::int32_t spectralBasisSVD = 0;
        std::int32_t spectralMatrixId = -1;

        bool operator==(const ProjectState&) const = default;
    };

    struct FitSetup {
        fitting::FitConfig config;
        std::optional<std::int32_t> fitNormalizeType;
        std::optional<std::int32_t> forceHomogenousNormalization;
        bool hasConfig = false;
        // Ascending name order, so saves are stable.
        std::map<std::string, fitting::UserParamBounds> userBounds;
        bool userBoundsEnabled = false;

        FitSetup() = default;
        FitSetup(const FitSetup&) = default;
        FitSetup& operator=(const FitSetup&) = default;
        FitSetup(FitSetup&&) = default;
        FitSetup& operator=(FitSetup&&) = default;
    };

    struct Results {
        bool hasLastFit = false;
        fitting::FitResults lastFit;
        std::int32_t lastFitDirty = 0;
        std::int32_t lastFitDomain = 0;

        // What a save writes: the fit the project holds, a perfect one of chi2 0
        // too; a fit that failed (chi2 not a number, or nothing fitted) is not
        // kept. Documents made without the flag are known by a positive chi2.
        bool lastFitToSave() const
        {
            return lastFit.chi2 > 0.0 || (hasLastFit && lastFit.chi2 == 0.0 && !lastFit.parameters.empty());
        }
    };

    ProjectDocument();
    ~ProjectDocument() = default;
    ProjectDocument(ProjectDocument&& other);
    ProjectDocument& operator=(ProjectDocument&& other);
    // Only the save capture copies a document, member by member.
    ProjectDocument(const ProjectDocument&) = delete;
    ProjectDocument& operator=(const ProjectDocument&) = delete;

    kinetics::TraceRepository repository;
    kinetics::System model;
    bool hasModel = false;
    v2::HashTable options{64};
    ProjectState project;
    FitSetup fitSetup;
    Results results;
    fitting::VaridomeResults varidomeResults;
    fitting::ScatterPlotContainer scatterPlots;

private:
    void moveFrom(ProjectDocument& other);
};

}  // namespace xcore::document
