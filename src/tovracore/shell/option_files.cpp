/*
 * Reads the option files into one shared table, then pushes that table outward: into the
 * configuration objects, the program variables and the key bindings. One entry can act twice,
 * since its key is tried both as a variable name and as a key binding.
 */
#include "tovracore/shell/option_files.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "oxulib/config/zconfig.h"
#include "oxulib/runtime/zvars.h"
#include "oxulib/table/zhashtable.h"
#include "oxulib/zui/zui.h"
#include "tovracore/config/app_config.h"
#include "tovracore/config/folders.h"
#include "tovracore/config/startup_file.h"

ZHashTable options(64);
int optionsLoaded = 0;

std::string optionKeyBinding(const char* key) {
    if (!key || std::strncmp(key, "key_", 4) != 0) return {};
    const char* p = key + 4;
    // Stops at the first other character: "key_f5" and "key_f5_old" both give "f5", and "key_"
    // gives an empty string.
    std::size_t n = 0;
    while (p[n] && std::isalnum(static_cast<unsigned char>(p[n]))) ++n;
    return std::string(p, n);
}

void applyOptionsTable(ZHashTable& table) {
    for (int i = 0; i < table.size; ++i) {
        const char* key = table.getKey(i);
        if (!key) continue;
        const char* value = table.getValS(i);
        if (value) {
            // strtod yields 0 for text that does not start with a number, so such an entry sets
            // the variable to 0.
            if (ZVarPtr* var = zVarsLookup(key)) var->setFromDouble(std::strtod(value, nullptr));
        }
        const std::string bound = optionKeyBinding(key);
        if (!bound.empty()) ZUI::zuiBindKey(bound.c_str(), value ? value : "");
    }
}

void loadOptionsConfigFile() {
    for (const char* name : {"default.cfg", "options.cfg", "local.cfg"}) {
        const std::string path = optionsFolder + "/" + name;
        if (const std::optional<std::string> text =
                readFileAtStart(path, "The option file", "its options are not used", false))
            zConfigParse(text->c_str(), &options);
    }
    optionsLoaded = 1;
    AppConfig& config = AppConfig::instance();
    config.importFromLegacy(options);
    config.mox.importFromLegacy(options);
    applyOptionsTable(options);
}
