#pragma once
// Parser of the text project format into plain parsed records.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "project/document/project_limits.h"

namespace xcore::document {

struct ParsedModel {
    std::vector<std::string> species;
    std::unordered_map<std::string, std::int32_t> speciesIndex;
    std::string reactionText;
    std::vector<float> kplus;
    std::vector<float> kminus;
    std::vector<std::int32_t> kgroups;
    std::vector<std::pair<std::string, std::string>> stringMeta;
    std::vector<std::pair<std::string, std::int32_t>> intMeta;
    std::vector<std::pair<std::string, float>> floatMeta;
};

struct ParsedExperiment {
    struct SeriesMember {
        std::vector<std::vector<float>> concentrations;
    };

    std::string name;
    bool hasName = false;
    std::int32_t mixstepDomain = -1;
    std::vector<float> durations;
    std::vector<float> dilutions;
    std::vector<std::vector<float>> concentrations;
    std::int32_t seriesReagent = -1;
    std::int32_t seriesMixstep = 0;
    std::vector<SeriesMember> members;
    std::vector<std::string> observables;
    std::vector<std::string> constantNames;
    std::unordered_map<std::string, float> constantValues;
    std::unordered_map<std::string, std::int32_t> constantFit;
    std::vector<std::pair<std::string, std::string>> stringMeta;
    std::vector<std::pair<std::string, std::int32_t>> intMeta;
    std::vector<std::pair<std::string, float>> floatMeta;
};

struct ParsedFile {
    ParsedModel model;
    std::vector<ParsedExperiment> experiments;
    std::vector<std::pair<std::string, std::int32_t>> intSettings;
    std::vector<std::pair<std::string, double>> realSettings;
};

// Comments cut, every line ended by a line feed.
std::string prepareText(std::string_view raw);

// Empty on success, else the error message; `overLimit` tells a file that
// holds more than a project may (project_limits.h) from one that is malformed.
std::string parseFile(std::string_view prepared, ParsedFile& out, bool* overLimit = nullptr);

inline constexpr std::size_t kMaxObservables = 32;
// Each series value becomes an experiment with its own copy of the table.
inline constexpr std::size_t kMaxSeriesValues = 1000;

}  // namespace xcore::document
