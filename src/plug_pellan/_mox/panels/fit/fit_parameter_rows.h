#pragma once
// What the fit panel's parameter tables list besides the rate constants: the
// observable constants sorted by their names, the scale and offset constants
// of each experiment, the factors already applied to measured data, the
// bounds a constant gets when it has none, and the lines each part takes
// (the minimal interface sizes itself by them).

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fitting/config/fit_config.h"
#include "kinetics/data/trace_repository.h"
#include "kinetics/model/system.h"
#include "kinetics/parameters/parameter.h"
#include "project/document/project_document.h"
#include "project/document/view_options.h"

namespace mox::panels {

enum class ConstantKind { PlainNumber, Scale, Offset, Svd, Standard };

struct ConstantClass {
    ConstantKind kind = ConstantKind::Standard;
    // Scale and offset constants: the experiment number of the name, from 1.
    int experimentNumber = 0;
};

// By the name, in this order: a plain number; "scale_<digits><letter>";
// "offset_<digits><letter>"; "svd_<digits>"; anything else is standard. The
// prefixes are read as the fitter reads them (anything may follow).
ConstantClass classifyObservableConstant(std::string_view name);

// Whether a factor is far enough from doing nothing (1 for scale factors,
// 0.001 for offsets) to be worth applying to the data.
bool differsFromNeutral(double value, bool offset);

// The scale (or offset) constants of one experiment.
struct FactorConstantsGroup {
    // Counted from 0: the name's number minus 1.
    int experiment = 0;
    // Positions in the observable-constant list.
    std::vector<int> indices;
    bool applyToData = false;
    // Header, rows, and the button with its spacer.
    int lines() const { return 1 + static_cast<int>(indices.size()) + (applyToData ? 2 : 0); }
};

// One group per experiment, in the order the experiments first appear.
std::vector<FactorConstantsGroup> factorConstantGroups(const std::vector<const kinetics::ParameterInfo*>& constants,
                                                       bool offset);

struct DataFactorRow {
    // "scale_{ordinal}{suffix}" or "offset_{ordinal}{suffix}".
    std::string name;
    // The factor in "{:g}".
    std::string value;
};

// The data references of one master experiment's series that carry a factor.
struct DataFactorGroup {
    // Model index of the master.
    int experiment = 0;
    // Counted from 1 over the masters.
    int ordinal = 0;
    std::vector<DataFactorRow> rows;
};

struct DataFactorRows {
    std::vector<DataFactorGroup> groups;
    // Scaled references whose trace the repository lacks; left out.
    std::vector<int> missingTraces;
    // Per group: header, rows, revert button with its spacer.
    int lines() const;
};

// References with a scale other than 1 (or an offset other than 0; NaN
// counts as other). Scaled references need their trace, and SVD amplitude
// traces (property "singularValue") are never listed.
DataFactorRows dataFactorRows(const kinetics::System& model, const kinetics::TraceRepository& repository,
                              bool offset);

// Lower and upper bound for a constant that has none stored yet (presence
// read with a NaN fallback: a stored -1 is a real bound); empty otherwise.
std::optional<std::pair<double, double>> missingConstantBounds(const fitting::FitConfig& config,
                                                               const std::string& name, double value);

struct EditorRange {
    double low = 0.0;
    double high = 0.0;
};

// What a bound editor of a constant of that value lets the user reach: the
// upper one from the value up, the lower one up to the value, below 0 only
// when the constant may be negative.
EditorRange boundEditorRange(double value, bool upper, bool allowNegative);

// Lines of the fit-status part of the observable-constant table.
struct FitStatusShape {
    bool allPlain = false;
    int standardCount = 0;
    bool withBounds = false;
    bool fullPanel = true;
};
int fitStatusLines(const FitStatusShape& shape);

// The whole table: the fit-status lines, and the scale panel's when it has
// rows (`scaleLines`), open or closed.
int observableConstantsLines(int statusLines, int scaleLines, bool scaleSelected);

// A sub-panel switch "{}Select": a view option when there is one by that
// name, else the project field, else the project options table.
int subpanelOption(const xcore::ViewOptions& view, const xcore::document::ProjectDocument& document,
                   const std::string& key, int fallback);

struct SubpanelToggle {
    // The choice differs from the stored one and is recorded.
    bool changed = false;
    // Queued in order.
    std::vector<std::string> messages;
};

SubpanelToggle subpanelToggle(int stored, int show, const std::string& optionName, const std::string& panelName,
                              bool minimalShowing);

}  // namespace mox::panels
