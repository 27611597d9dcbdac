/*
 * Determines the value an export dialog shows for a plot option and the text that goes into the
 * configuration file. A caller builds an option key and a default key, and exportDialogValue walks
 * the lookup layers with them until one yields a value that exportValueAs can convert. Options,
 * kinds and dialogs are matched by their literal names, so a name changed in a table must also
 * change in the functions that compare it. The lookups come from the caller, with
 * projectOptionLookup adapting a hash table to that role.
 */
#include "plug_pellan/_mox/panels/ui_export/export_dialog_options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>

#include <fmt/format.h>

#include "kinetics/table/hash_table.h"
#include "plug_pellan/_mox/io/exports.h"

namespace mox::panels {

namespace {

using K = ExportOptionKind;
using W = ExportOptionWidget;

// The whole text must be one number, apart from blanks around it: " 2.5 " gives 2.5, while
// "2.5pt", "2,5" and an empty text give none. std::from_chars ignores the locale and takes no
// leading plus sign.
std::optional<double> numberFromText(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// NaN and infinities become 0. Clamping comes before the rounding so that the result fits: 3e9
// gives 2147483647. Halves round away from zero, so 2.5 gives 3.
std::int32_t roundedToInt(double value)
{
    if (!std::isfinite(value)) return 0;
    constexpr double lowest = std::numeric_limits<std::int32_t>::min();
    constexpr double highest = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::lround(std::clamp(value, lowest, highest)));
}

}  // namespace

// The size is repeated in the header's declaration, so a new row changes both. A row too few would
// leave a null name, which the string comparisons cannot take.
const std::array<ExportDialogOption, 15> gExportDialogOptions = {{
    {"fontserif", K::Integer, W::RadioGroup},
    {"font_size", K::Integer, W::Value},
    {"linewidth", K::Real, W::Value},
    {"line_brightness", K::Real, W::Value},
    {"marker_size", K::Real, W::Value},
    {"data_lines", K::Integer, W::RadioGroup},
    {"time_max", K::Real, W::Value},
    {"x_label", K::Text, W::TextEditor},
    {"y_label", K::Text, W::TextEditor},
    {"z_label", K::Text, W::TextEditor},
    {"plot_sigma", K::Integer, W::CheckBox},
    {"x0", K::Real, W::Value},
    {"x1", K::Real, W::Value},
    {"y0", K::Real, W::Value},
    {"y1", K::Real, W::Value},
}};

// Dialogs, handlers and path keys repeat between rows; the kind in the first column is what
// differs in each.
const std::array<ExportKind, 6> gExportKinds = {{
    {"exportSim", "exportDialog", "Mox_ExportSim", "Export Simulation", "Mox_outputSimPath", "-sim"},
    {"exportExpAfit", "exportData2Dialog", "Mox_ExportFitResults", "Export Fit", "Mox_outputDataPath", "-afit"},
    {"exportRFit", "exportData2Dialog", "Mox_ExportRepoFitResults", "Export Fit", "Mox_outputDataPath", "-rfit"},
    {"exportData2", "exportData2Dialog", "Mox_ExportDataWithFilename", "Export 2D Data", "Mox_outputDataPath",
     "-data"},
    {"exportData3", "exportData3Dialog", "Mox_ExportDataWithFilename", "Export 3D Data", "Mox_outputDataPath",
     "-data"},
    {"exportWavelen", "exportWavelenDialog", "Mox_ExportDataWithFilename", "Export vs Wavelen",
     "Mox_outputDataPath", "-data"},
}};

const ExportDialogOption* findExportDialogOption(std::string_view name)
{
    for (const ExportDialogOption& option : gExportDialogOptions)
        if (name == option.name) return &option;
    return nullptr;
}

std::vector<const ExportDialogOption*> exportDialogShownOptions(std::string_view dialog)
{
    const bool withZ = dialog == "exportData3Dialog" || dialog == "exportWavelenDialog";
    std::vector<const ExportDialogOption*> shown;
    for (const ExportDialogOption& option : gExportDialogOptions)
        if (withZ || std::string_view(option.name) != "z_label") shown.push_back(&option);
    return shown;
}

// For option "x0" and experiment 4, "exportSim" gives "exp4_exportSim_x0" in view mode 0 and
// "exp4:2_exportSim_x0" in mode 2, while "exportRFit" gives "exportRFit_x0" whatever the context
// holds.
std::string exportOptionKey(std::string_view option, std::string_view kind, const ExportKeyContext& context)
{
    if (option.find("_default") == std::string_view::npos) {
        if (kind == "exportSim") {
            const std::int32_t mode = context.viewMode.value_or(0);
            if (mode != 0) return fmt::format("exp{}:{}_{}_{}", context.experimentId, mode, kind, option);
            return fmt::format("exp{}_{}_{}", context.experimentId, kind, option);
        }
        if (kind == "exportExpAfit") return fmt::format("exp{}_{}_{}", context.experimentId, kind, option);
    }
    return fmt::format("{}_{}", kind, option);
}

std::string exportDefaultKey(std::string_view kind, std::string_view option)
{
    return fmt::format("{}_{}_default", kind, option);
}

bool exportKeyGoesToProgramOptions(std::string_view optionKey)
{
    // The kind names begin with "exp" too, so the prefix alone decides nothing. "exportRFit_x0"
    // has no digit after it and returns true; "exp4_exportSim_x0" returns false.
    if (!optionKey.starts_with("exp")) return true;
    std::size_t i = 3;
    while (i < optionKey.size() && std::isdigit(static_cast<unsigned char>(optionKey[i]))) ++i;
    return i == 3 || i >= optionKey.size() || optionKey[i] != '_';
}

std::optional<ExportOptionValue> exportValueAs(const ExportOptionValue& value, ExportOptionKind kind)
{
    std::optional<double> number;
    if (const auto* i = std::get_if<std::int32_t>(&value)) number = *i;
    else if (const auto* d = std::get_if<double>(&value)) number = *d;
    else number = numberFromText(std::get<std::string>(value));

    switch (kind) {
    case K::Text:
        if (const auto* text = std::get_if<std::string>(&value)) return *text;
        // The number is set here: a value that is not text is an integer or a real, and both fill
        // it. Six significant digits are kept, so 1234567 reads "1.23457e+06".
        return fmt::format("{:g}", *number);
    case K::Real:
        if (!number) return std::nullopt;
        return *number;
    case K::Integer:
        if (!number) return std::nullopt;
        return roundedToInt(*number);
    }
    return std::nullopt;
}

std::optional<ExportOptionValue> exportDialogValue(const ExportOptionSources& sources, const ExportDialogOption& option,
                                                   const std::string& optionKey, const std::string& defaultKey,
                                                   bool reset)
{
    // The references point at the caller's sources and keys, so nothing is copied and a layer is
    // good only during this call.
    struct Layer {
        const ExportOptionLookup& lookup;
        const std::string& key;
        bool optionKeyLayer;
    };
    // The order is the precedence: a default kept in the project wins over a value remembered in
    // the program options.
    const Layer layers[] = {
        {sources.project, optionKey, true},    {sources.project, defaultKey, false},
        {sources.program, optionKey, true},    {sources.program, defaultKey, false},
        {sources.installed, defaultKey, false},
    };
    for (const Layer& layer : layers) {
        // An unset lookup is skipped because calling an empty std::function throws.
        if ((reset && layer.optionKeyLayer) || !layer.lookup) continue;
        if (const std::optional<ExportOptionValue> found = layer.lookup(layer.key)) {
            // A hit that cannot be converted does not end the search: "abc" stored for "font_size"
            // falls through to the next layer.
            if (std::optional<ExportOptionValue> value = exportValueAs(*found, option.kind)) return value;
        }
    }
    return std::nullopt;
}

std::string plotConfigurationPath(std::string_view filespec)
{
    // Only the last extension is replaced: "run.1.txt" becomes "run.1.cfg", but "run.1" becomes
    // "run.cfg". The path is only composed, and no folder is created.
    const std::filesystem::path chosen{std::string(filespec)};
    std::filesystem::path file = chosen.filename();
    file.replace_extension(".cfg");
    return (chosen.parent_path() / kTextAndCfgFolder / file).string();
}

std::string plotConfigurationLine(std::string_view name, const ExportOptionValue& value)
{
    std::string text;
    if (const auto* i = std::get_if<std::int32_t>(&value)) text = std::to_string(*i);
    else if (const auto* d = std::get_if<double>(&value)) text = fmt::format("{:g}", *d);
    else text = std::get<std::string>(value);
    // Each character is replaced on its own, so a "\r\n" pair leaves two blanks.
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return fmt::format("{} {}\n", name, text);
}

}  // namespace mox::panels

namespace mox::panels {

ExportOptionLookup projectOptionLookup(v2::HashTable& options)
{
    // The table is captured by reference and must outlive the returned lookup.
    return [&options](const std::string& key) -> std::optional<ExportOptionValue> {
        // Asking first keeps a stored 0 or empty text distinct from a missing key, which lets the
        // search go on to the next layer.
        if (!options.has(key.c_str())) return std::nullopt;
        switch (options.getType(key.c_str())) {
        case v2::zhSTR: return std::string(options.getS(key.c_str(), ""));
        case v2::zhS32: return options.getI(key.c_str(), 0);
        // Every type other than text and 32-bit integer is read as a real.
        default: return options.getD(key.c_str(), 0.0);
        }
    };
}

}  // namespace mox::panels
