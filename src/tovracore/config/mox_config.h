#pragma once
// The plug-in's section of the program options: named switches and
// remembered folders, plus an open-ended map of further "Mox_" keys. A plain
// record; the instance the program uses is `AppConfig::instance().mox`.
// Main thread only. The changers do not save: callers that want a change kept
// save through the program options file.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "tovracore/config/config_value.h"

class ZHashTable;

struct MoxConfig {
    bool varidomeCompact = false;
    bool varidomeSolid = false;
    bool varidomeGrayscale = false;
    bool insertBoundaryFeatures = false;
    bool findCyclesInReactions = true;
    bool userDefault_thickLines = false;
    // Folder patterns ("/folder/*.ext") and the project opened last.
    std::string rawdataPath;
    std::string lastMecLoaded;
    std::string modelPath;
    std::string varidomeFile;
    std::string outputDataPath;
    std::string outputFitPath;
    std::string outputSimPath;
    bool autosave = false;
    bool skipTutorial = false;
    // Program version that last wrote the options file.
    std::string savedWithVersion;
    ConfigExtensions extensions;

    // The named fields from their option keys (absent keys give the
    // defaults), then every other "Mox_" key into `extensions`.
    void importFromLegacy(ZHashTable& table);
    // The "mox" section; keys sorted, empty texts and an empty map left out.
    nlohmann::json toJson() const;
    // Takes the named keys present, in field order, then merges "extensions".
    // Throws nlohmann::json::type_error on a member of the wrong JSON type;
    // the fields taken before it keep their new values.
    void fromJson(const nlohmann::json& section);

    // Whether `extensions` holds the key, whatever its type.
    bool has(std::string_view key) const;
    std::int32_t getI(std::string_view key, std::int32_t dflt) const;
    double getD(std::string_view key, double dflt) const;
    // The five remembered-folder keys ("Mox_modelPath", ...) read their
    // fields, the default when empty; other keys read `extensions`.
    std::string getS(std::string_view key, std::string_view dflt = {}) const;
    void putI(std::string_view key, std::int32_t value);
    void putD(std::string_view key, double value);
    // A null text is stored as the empty text.
    void putS(std::string_view key, const char* value);
    void putS(std::string_view key, std::string value);

    template <typename T>
    std::optional<T> getExtension(std::string_view key) const
    {
        return configExtension<T>(extensions, key);
    }

    // The field behind a remembered-folder key, or null for any other key.
    std::string* folderField(std::string_view key);
    const std::string* folderField(std::string_view key) const;
};
