#pragma once
// The plot options of the figure-export dialogs without a window: the option
// table, the export kinds, the keys the values are remembered under, the order
// of the layers a value is taken from, and the plot-configuration file the
// dialog writes beside the export (the plotting scripts read it).

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace mox::panels {

enum class ExportOptionKind { Integer, Real, Text };
enum class ExportOptionWidget { RadioGroup, Value, TextEditor, CheckBox };

struct ExportDialogOption {
    const char* name;
    ExportOptionKind kind;
    ExportOptionWidget widget;
};

// In the order of the plot-configuration file's lines.
extern const std::array<ExportDialogOption, 15> gExportDialogOptions;

const ExportDialogOption* findExportDialogOption(std::string_view name);

// One export kind ("expType") as the panels open its dialog.
struct ExportKind {
    const char* kind;
    const char* dialog;
    const char* exportHandler;
    const char* title;
    const char* pathKey;
    const char* fileSuffix;
};
extern const std::array<ExportKind, 6> gExportKinds;

// The options a dialog shows: the 3D and wavelength dialogs also the z label.
std::vector<const ExportDialogOption*> exportDialogShownOptions(std::string_view dialog);

using ExportOptionValue = std::variant<std::int32_t, double, std::string>;

// The selected experiment as the keys of the experiment-bound kinds need it.
struct ExportKeyContext {
    int experimentId = -1;
    // The experiment's observable view mode; 0 or unset shares the plain key.
    std::optional<std::int32_t> viewMode;
};

// The key an option's value is remembered under for an export kind: the
// simulation kind per experiment (and view mode), the analytic fit per
// experiment, every other kind shared. A name holding "_default" is always
// "<kind>_<name>".
std::string exportOptionKey(std::string_view option, std::string_view kind, const ExportKeyContext& context);
// "<kind>_<option>_default".
std::string exportDefaultKey(std::string_view kind, std::string_view option);
// Keys bound to one experiment ("exp", digits, "_") stay in the project; all
// others are also remembered in the program options.
bool exportKeyGoesToProgramOptions(std::string_view optionKey);

// A table the value of a key is looked up in; none when it lacks the key.
using ExportOptionLookup = std::function<std::optional<ExportOptionValue>(const std::string& key)>;

struct ExportOptionSources {
    ExportOptionLookup project;
    ExportOptionLookup program;
    // The defaults installed with the plug-in.
    ExportOptionLookup installed;
};

// The first layer holding a value: the project under the option key, the
// project under the default key, the program options under the option key,
// then under the default key (the installed defaults last). Reset skips the
// option key. The value is converted to the option's kind.
std::optional<ExportOptionValue> exportDialogValue(const ExportOptionSources& sources, const ExportDialogOption& option,
                                                   const std::string& optionKey, const std::string& defaultKey,
                                                   bool reset);

// A value as the option's kind: numbers convert between integer and real,
// texts are read as numbers (none when a number option's text holds none).
std::optional<ExportOptionValue> exportValueAs(const ExportOptionValue& value, ExportOptionKind kind);

// "<folder of filespec>/Text & cfg files/<name>.cfg".
std::string plotConfigurationPath(std::string_view filespec);
// "<name> <value>\n": reals "%g", integers in decimal, texts with every line
// break made a blank so a label stays on its line.
std::string plotConfigurationLine(std::string_view name, const ExportOptionValue& value);

}  // namespace mox::panels

namespace v2 {
class HashTable;
}

namespace mox::panels {

// The project's options table as a layer (integers, reals and texts).
ExportOptionLookup projectOptionLookup(v2::HashTable& options);

}  // namespace mox::panels
