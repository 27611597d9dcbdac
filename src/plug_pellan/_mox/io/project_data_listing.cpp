/*
 * Lists a project's data as plain text, one record per line: collections, spectral collections,
 * traces with their values, matrices, and the links from the model's mixing steps to traces.
 * Records from the repository come in ascending id order and links in model order, so the text
 * doesn't depend on how the maps happen to iterate.
 */
#include "plug_pellan/_mox/io/project_data_listing.h"

#include <algorithm>
#include <cstdio>
#include <cstddef>
#include <iterator>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

namespace mox {

namespace {

// Every id returned is a key of the map, so the at() lookups in the listing find their entry as
// long as the map is unchanged.
template <typename Map>
std::vector<int> idsAscending(const Map& map) {
    std::vector<int> ids;
    ids.reserve(map.size());
    for (const auto& entry : map) ids.push_back(entry.first);
    std::sort(ids.begin(), ids.end());
    return ids;
}

// A missing key and an empty text look the same to the caller. The view points into the map and
// must not outlive it.
std::string_view textOf(const std::unordered_map<std::string, std::string>& texts, const char* key) {
    const auto it = texts.find(key);
    return it == texts.end() ? std::string_view{} : std::string_view{it->second};
}

// Backslashes and quotes get a backslash in front, so a quote inside a name can't be taken for its
// end: a"b is written as "a\"b".
void appendQuoted(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    out += '"';
}

// Seventeen significant digits let a double be read back exactly. The longest result, with its
// leading space and closing null, takes 26 characters, so the buffer can't cut it short.
void appendNumber(std::string& out, double value) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, " %.17g", value);
    out += buffer;
}

// One line per column: the time, then that column's value in each row.
void appendColumns(std::string& out, const char* record, int id, const kinetics::Trace& trace,
                   const std::vector<double>& values) {
    const std::size_t rows = trace.rowCount();
    for (std::size_t c = 0; c < trace.columnCount(); ++c) {
        fmt::format_to(std::back_inserter(out), "{} {}", record, id);
        appendNumber(out, trace.getTime(c));
        for (std::size_t r = 0; r < rows; ++r) {
            // Values are stored column by column: with 3 rows, column 2 and row 1 give index 7.
            // Where the array is too short, the line just ends early.
            const std::size_t index = c * rows + r;
            if (index < values.size()) appendNumber(out, values[index]);
        }
        out += '\n';
    }
}

}  // namespace

std::string projectDataListing(const xcore::document::ProjectDocument& document) {
    const kinetics::TraceRepository& repo = document.repository;
    std::string out;
    for (int id : idsAscending(repo.collections)) {
        const kinetics::TraceCollectionInfo& c = repo.collections.at(id);
        fmt::format_to(std::back_inserter(out), "collection {} traces {} source ", id, c.traceIds.size());
        appendQuoted(out, textOf(c.stringMetadata, "source"));
        out += '\n';
    }
    for (int id : idsAscending(repo.spectralCollections)) {
        const ::spectra::SpectralCollection& c = repo.spectralCollections.at(id);
        fmt::format_to(std::back_inserter(out), "spectral-collection {} matrices {} source ", id, c.matrixIds.size());
        appendQuoted(out, textOf(c.stringMetadata, "source"));
        out += '\n';
    }
    for (int id : idsAscending(repo.traces)) {
        const kinetics::Trace& t = repo.traces.at(id);
        const auto& ints = t.properties().intProperties;
        const auto normalize = ints.find("sigmaNormalizeTypeForFit");
        // A trace without the normalize property prints -1, which keeps it apart from a stored 0.
        fmt::format_to(std::back_inserter(out), "trace {} rows {} points {} sigma {} normalize {} name ", id,
                       t.rowCount(), t.columnCount(), t.hasSigma() ? 1 : 0,
                       normalize == ints.end() ? -1LL : normalize->second);
        appendQuoted(out, textOf(t.properties().stringProperties, "name"));
        out += " source ";
        appendQuoted(out, textOf(t.properties().stringProperties, "source"));
        out += '\n';
        appendColumns(out, "point", id, t, t.data());
        // Sigma values share the layout of the data, so the same helper writes them under another
        // record name.
        if (t.hasSigma()) appendColumns(out, "sigma", id, t, t.sigma());
    }
    for (int id : idsAscending(repo.spectralMatrices)) {
        const ::spectra::SpectralMatrix& m = repo.spectralMatrices.at(id);
        // Matrices are listed by size and name only, without their values.
        fmt::format_to(std::back_inserter(out), "matrix {} times {} wavelengths {} name ", id, m.timeCount,
                       m.wavelengthCount);
        appendQuoted(out, textOf(m.stringMetadata, "name"));
        out += '\n';
    }
    const auto& experiments = document.model.experiments;
    for (std::size_t e = 0; e < experiments.size(); ++e) {
        const auto& steps = experiments[e].mixsteps;
        for (std::size_t s = 0; s < steps.size(); ++s) {
            const auto& refs = steps[s].dataRefs;
            for (std::size_t o = 0; o < refs.size(); ++o) {
                // A negative id means no trace is linked. Skipping it doesn't renumber the rest:
                // ids 5, -1, 7 give lines for positions 0 and 2.
                if (refs[o].traceId < 0) continue;
                fmt::format_to(std::back_inserter(out), "ref {} {} {} {}\n", e, s, o, refs[o].traceId);
            }
        }
    }
    return out;
}

}  // namespace mox
