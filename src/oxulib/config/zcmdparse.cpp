/*
 * Stores command-line arguments in a hash table, options under their own text and other arguments
 * under a running number. The single-string form splits at spaces, without treating quotes or tabs
 * specially, and hands the words to the array form.
 */
#include "oxulib/config/zcmdparse.h"

#include "oxulib/table/zhashtable.h"

#include <cstring>
#include <string>
#include <vector>

void zCmdParseCommandLine(const char* line, ZHashTable* table)
{
    if (!line || !table) return;
    std::vector<std::string> words;
    const char* p = line;
    while (*p) {
        while (*p == ' ') ++p;
        if (!*p) break;
        const char* start = p;
        while (*p && *p != ' ') ++p;
        words.emplace_back(start, static_cast<std::size_t>(p - start));
    }
    std::vector<const char*> argv;
    argv.reserve(words.size());
    // The pointers refer into words, which must stay unchanged until the call below returns.
    for (const auto& w : words) argv.push_back(w.c_str());
    zCmdParseCommandLine(static_cast<int>(argv.size()), argv.data(), table);
}

void zCmdParseCommandLine(int argc, const char* const* argv, ZHashTable* table)
{
    if (!argv || !table) return;
    int nonOption = 0;
    for (int i = 0; i < argc; ++i) {
        const char* arg = argv[i];
        if (!arg) continue;
        if (arg[0] == '-') {
            // Splits at the first '=', so "-a=b=c" gives key "-a" and value "b=c".
            const char* eq = arg[1] ? std::strchr(arg + 1, '=') : nullptr;
            const std::string key = eq ? std::string(arg, static_cast<std::size_t>(eq - arg)) : std::string(arg);
            table->putS(key.c_str(), eq ? eq + 1 : "*novalue*");
            table->putI((key + "-index").c_str(), i);
        } else {
            table->putS(("nonOptionArg" + std::to_string(nonOption++)).c_str(), arg);
        }
    }
}
