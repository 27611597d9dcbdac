/*
 * Moves the plug-in's options between the legacy key table, the record's fields and the "mox" JSON
 * section, and gives typed access to open-ended keys. importFromLegacy sets each named field,
 * using a default for an absent key, while fromJson changes just the members present. Keys
 * beginning with "Mox_" that have no field go to the extensions map, which both loaders merge into
 * without clearing. The getters fall back to the caller's default when a key is absent or holds
 * another type.
 */
#include "tovracore/config/mox_config.h"

#include <array>
#include <utility>

#include <nlohmann/json.hpp>

#include "oxulib/table/zhashtable.h"
#include "tovracore/config/config_json.h"

namespace {

// Option-table keys of the named fields that start with "Mox_"; every other
// "Mox_" key is an extension.
constexpr std::array<std::string_view, 8> kNamedMoxKeys = {
    "Mox_rawdataPath", "Mox_lastMecLoaded", "Mox_modelPath",    "Mox_outputDataPath",
    "Mox_outputFitPath", "Mox_outputSimPath", "Mox_skipTutorial", "Mox_Version",
};

// Filter for importConfigExtensions, the counterpart of the one in AppConfig, which refuses the
// prefix. Fields whose keys lack it, such as "varidomeFile", need no entry in kNamedMoxKeys, as
// the first test already turns them away.
bool isMoxExtensionKey(std::string_view key)
{
    if (!key.starts_with("Mox_")) return false;
    for (std::string_view named : kNamedMoxKeys)
        if (key == named) return false;
    return true;
}

bool flag(ZHashTable& table, const char* key, int dflt)
{
    // Any nonzero number counts as set.
    return table.getI(key, dflt) != 0;
}

std::string text(ZHashTable& table, const char* key)
{
    const char* value = table.getS(key, "");
    // Building a std::string from a null pointer is undefined, so null becomes an empty text.
    return value ? std::string(value) : std::string();
}

}  // namespace

void MoxConfig::importFromLegacy(ZHashTable& table)
{
    varidomeCompact = flag(table, "varidomeCompact", 0);
    varidomeSolid = flag(table, "varidomeSolid", 0);
    varidomeGrayscale = flag(table, "varidomeGrayscale", 0);
    insertBoundaryFeatures = flag(table, "insertBoundaryFeatures", 0);
    // The one flag here that is on when its key is absent.
    findCyclesInReactions = flag(table, "findCyclesInReactions", 1);
    userDefault_thickLines = flag(table, "userDefault_thickLines", 0);
    rawdataPath = text(table, "Mox_rawdataPath");
    lastMecLoaded = text(table, "Mox_lastMecLoaded");
    modelPath = text(table, "Mox_modelPath");
    varidomeFile = text(table, "varidomeFile");
    outputDataPath = text(table, "Mox_outputDataPath");
    outputFitPath = text(table, "Mox_outputFitPath");
    outputSimPath = text(table, "Mox_outputSimPath");
    autosave = flag(table, "autosave", 0);
    skipTutorial = flag(table, "Mox_skipTutorial", 0);
    savedWithVersion = text(table, "Mox_Version");
    importConfigExtensions(table, extensions, isMoxExtensionKey);
}

// The JSON names drop the "Mox_" prefix, and "Mox_Version" becomes "savedWithVersion". They have
// to match those in fromJson, which ignores a name it does not know. Flags are written even when
// false, so that loading can switch off one that an earlier import had set.
nlohmann::json MoxConfig::toJson() const
{
    nlohmann::json j = nlohmann::json::object();
    j["varidomeCompact"] = varidomeCompact;
    j["varidomeSolid"] = varidomeSolid;
    j["varidomeGrayscale"] = varidomeGrayscale;
    j["insertBoundaryFeatures"] = insertBoundaryFeatures;
    j["findCyclesInReactions"] = findCyclesInReactions;
    j["userDefault_thickLines"] = userDefault_thickLines;
    putTextMember(j, "rawdataPath", rawdataPath);
    putTextMember(j, "lastMecLoaded", lastMecLoaded);
    putTextMember(j, "modelPath", modelPath);
    putTextMember(j, "varidomeFile", varidomeFile);
    putTextMember(j, "outputDataPath", outputDataPath);
    putTextMember(j, "outputFitPath", outputFitPath);
    putTextMember(j, "outputSimPath", outputSimPath);
    j["autosave"] = autosave;
    j["skipTutorial"] = skipTutorial;
    putTextMember(j, "savedWithVersion", savedWithVersion);
    putExtensionsMember(j, extensions);
    return j;
}

void MoxConfig::fromJson(const nlohmann::json& section)
{
    // A section that is not an object is ignored without an error, unlike a member of the wrong
    // type, which throws and leaves the members after it unread.
    if (!section.is_object()) return;
    takeMember(section, "varidomeCompact", varidomeCompact);
    takeMember(section, "varidomeSolid", varidomeSolid);
    takeMember(section, "varidomeGrayscale", varidomeGrayscale);
    takeMember(section, "insertBoundaryFeatures", insertBoundaryFeatures);
    takeMember(section, "findCyclesInReactions", findCyclesInReactions);
    takeMember(section, "userDefault_thickLines", userDefault_thickLines);
    takeMember(section, "rawdataPath", rawdataPath);
    takeMember(section, "lastMecLoaded", lastMecLoaded);
    takeMember(section, "modelPath", modelPath);
    takeMember(section, "varidomeFile", varidomeFile);
    takeMember(section, "outputDataPath", outputDataPath);
    takeMember(section, "outputFitPath", outputFitPath);
    takeMember(section, "outputSimPath", outputSimPath);
    takeMember(section, "autosave", autosave);
    takeMember(section, "skipTutorial", skipTutorial);
    takeMember(section, "savedWithVersion", savedWithVersion);
    mergeExtensionsMember(section, extensions);
}

bool MoxConfig::has(std::string_view key) const
{
    // An entry of any type counts, so this can be true while a getter for another type returns its
    // default.
    return extensions.find(key) != extensions.end();
}

std::int32_t MoxConfig::getI(std::string_view key, std::int32_t dflt) const
{
    // The stored type must match exactly: an entry holding the real 3.0 gives the default here,
    // not 3.
    return getExtension<std::int32_t>(key).value_or(dflt);
}

double MoxConfig::getD(std::string_view key, double dflt) const
{
    return getExtension<double>(key).value_or(dflt);
}

std::string MoxConfig::getS(std::string_view key, std::string_view dflt) const
{
    // A folder key is answered from its field; when that is empty the default is returned without
    // a look at the extensions.
    if (const std::string* field = folderField(key)) return field->empty() ? std::string(dflt) : *field;
    if (auto value = getExtension<std::string>(key)) return std::move(*value);
    return std::string(dflt);
}

// Replaces the type along with the value: after putI, a putD on the same key makes getI return its
// default.
void MoxConfig::putI(std::string_view key, std::int32_t value)
{
    extensions.insert_or_assign(std::string(key), ConfigValue{value});
}

void MoxConfig::putD(std::string_view key, double value)
{
    extensions.insert_or_assign(std::string(key), ConfigValue{value});
}

void MoxConfig::putS(std::string_view key, const char* value)
{
    // Null is stored as an empty text, so the key exists afterwards. The explicit std::string
    // selects the other overload; passing the pointer on would call this one again.
    putS(key, std::string(value ? value : ""));
}

void MoxConfig::putS(std::string_view key, std::string value)
{
    extensions.insert_or_assign(std::string(key), ConfigValue{std::move(value)});
}

// Maps a legacy folder key to its field. The pointer leads into this record and is valid no longer
// than the record; another key gives null, which getS takes as the sign to look in the extensions.
std::string* MoxConfig::folderField(std::string_view key)
{
    if (key == "Mox_modelPath") return &modelPath;
    if (key == "Mox_rawdataPath") return &rawdataPath;
    if (key == "Mox_outputDataPath") return &outputDataPath;
    if (key == "Mox_outputFitPath") return &outputFitPath;
    if (key == "Mox_outputSimPath") return &outputSimPath;
    return nullptr;
}

const std::string* MoxConfig::folderField(std::string_view key) const
{
    // The cast selects the other overload, without which this would call itself forever. That
    // overload just takes addresses and writes nothing, and the result is const again on return.
    return const_cast<MoxConfig*>(this)->folderField(key);
}
