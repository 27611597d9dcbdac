#pragma once
// Reads the widget dumps that the test script hook writes ("@dump"): one
// line per widget, indented two blanks per level, with name, class,
// visibility (the widget and all its ancestors shown), text, selected,
// disabled and the rectangle in the window separated by tabs.

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_run.h"

namespace moxtest {

struct DumpRow {
    std::string cls;
    bool visible = false;
    std::string text;
    std::string name;
    int depth = 0;
    bool selected = false;
    bool disabled = false;
    // The rectangle in the window, y up.
    float x = 0.f;
    float y = 0.f;
    float w = 0.f;
    float h = 0.f;
};

// The dump writes a backslash, a tab and a line end of a text as \\, \t and \n.
inline std::string unescapeDumpText(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        out += next == 't' ? '\t' : next == 'n' ? '\n' : next;
    }
    return out;
}

// Every widget of a dump in tree order, unnamed ones too.
inline std::vector<DumpRow> readDumpRows(const std::filesystem::path& path) {
    std::vector<DumpRow> rows;
    std::istringstream in(testsupport::readFile(path));
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t start = line.find_first_not_of(' ');
        if (start == std::string::npos) continue;
        std::vector<std::string> fields;
        std::size_t at = start;
        for (int i = 0; i < 3; ++i) {
            const std::size_t tab = line.find('\t', at);
            if (tab == std::string::npos) break;
            fields.push_back(line.substr(at, tab - at));
            at = tab + 1;
        }
        if (fields.size() < 3) continue;
        // The text is escaped, so the tabs after it separate the two flags.
        const std::size_t textEnd = line.find('\t', at);
        const std::string flags = textEnd == std::string::npos ? std::string() : line.substr(textEnd + 1);
        DumpRow row{fields[1], fields[2] == "1", unescapeDumpText(line.substr(at, textEnd - at)), fields[0],
                    static_cast<int>(start / 2), flags.size() >= 1 && flags[0] == '1',
                    flags.size() >= 3 && flags[2] == '1'};
        if (flags.size() > 4) std::istringstream(flags.substr(4)) >> row.x >> row.y >> row.w >> row.h;
        rows.push_back(row);
    }
    return rows;
}

// Widgets of a dump by name (the first of a name wins).
inline std::map<std::string, DumpRow> readDump(const std::filesystem::path& path) {
    std::map<std::string, DumpRow> byName;
    for (DumpRow& row : readDumpRows(path)) byName.emplace(row.name, row);
    return byName;
}

// The first row of that name, or null.
inline const DumpRow* dumpRowNamed(const std::vector<DumpRow>& rows, const std::string& name) {
    for (const DumpRow& row : rows)
        if (row.name == name) return &row;
    return nullptr;
}

// The rows below the first widget named `name` (its whole subtree).
inline std::vector<DumpRow> dumpSubtree(const std::vector<DumpRow>& rows, const std::string& name) {
    std::vector<DumpRow> out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].name != name) continue;
        for (std::size_t j = i + 1; j < rows.size() && rows[j].depth > rows[i].depth; ++j) out.push_back(rows[j]);
        break;
    }
    return out;
}

}  // namespace moxtest
