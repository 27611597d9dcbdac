#pragma once
// Settings and project fields kept as entries of the project options table,
// the save capture that assembles the document to write, and the preset of a
// new project. A missing or mistyped key decodes to its default.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "fitting/config/fit_config.h"
#include "fitting/config/solver_settings.h"
#include "fitting/config/varidome_settings.h"
#include "kinetics/settings/plot_style_settings.h"
#include "kinetics/settings/simulation_settings.h"
#include "kinetics/table/hash_table.h"
#include "project/document/project_document.h"

namespace xcore {

struct Settings {
    fitting::SolverSettings solver;
    fitting::VaridomeSettings varidome;
    kinetics::SimulationSettings simulation;
    kinetics::PlotStyleSettings plotStyle;
};

struct SettingsDecodeReport {
    // The table holds "fitLevmarCycle", the mark of a table that carries settings.
    bool hasSettings = false;
};

void decodeInto(Settings& settings, v2::HashTable& table, SettingsDecodeReport* report = nullptr);
void encode(const Settings& settings, v2::HashTable& table);

void decodeInto(document::ProjectDocument& document, v2::HashTable& table);
void encode(const document::ProjectDocument& document, v2::HashTable& table);

// Takes the normalisation only when "fitNormalizeType" is stored as a number.
void decodeInto(fitting::FitConfig& config, v2::HashTable& table);

// The integer behind the "int" project keys; empty when not found.
std::optional<std::int32_t> storedInt(v2::HashTable& table, const char* key, bool acceptText);
// Getters of the table lock it and so are not const; reading changes nothing.
v2::HashTable& readable(const v2::HashTable& table);

bool isSettingsKey(std::string_view key);

// Starting values of a new project; touches only grid steps, initial mu and the three tolerances.
void applyPreset(Settings& settings);

// "varidomeSSETolerance" holds the reciprocal of the setting; 1.5 stands for absent.
inline constexpr double kAbsentSSETolerance = 1.5;

namespace document {

using ViewWriter = std::function<void(v2::HashTable&)>;

// Whether a capture copies the measured data or leaves it with its source.
enum class RepositoryCapture {
    Copy,
    // The capture's model refers to the source's repository and the capture
    // holds none: for a capture written at once, while the source is unchanged,
    // with MecWriteOptions::repository naming the source's. Copying hundreds
    // of megabytes only to write them would add a tenth to every save.
    Shared,
};

// The document to write: a deep copy of `source` whose options are `table`
// completed with the project, view and settings keys.
ProjectDocument captureForSave(const ProjectDocument& source, const Settings& settings, v2::HashTable table,
                               const ViewWriter& writeView, RepositoryCapture repository = RepositoryCapture::Copy);

}  // namespace document
}  // namespace xcore
