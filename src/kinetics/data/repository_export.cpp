#include "kinetics/data/repository_export.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <locale>
#include <string>
#include <vector>

#include "kinetics/data/absorbance_records.h"
#include "primitives/format_float.h"

namespace kinetics::repo {

namespace {

// Created or truncated; the classic locale keeps the title numbers free of grouping marks.
bool openForWriting(std::ofstream& out, const std::string& path)
{
    out.open(path, std::ios::out | std::ios::trunc);
    if (!out.is_open())
        return false;
    out.imbue(std::locale::classic());
    return true;
}

// Full precision: the plotting scripts and users read back the doubles the program holds.
std::string numberText(double value) { return xcore::formatRoundTrip(value); }

// A write that failed midway (disk full, vanished device) is no success.
int finish(std::ofstream& out)
{
    out.flush();
    return out.good() ? 0 : -1;
}

std::string traceTitle(const Trace& trace, std::size_t number)
{
    const auto& names = trace.properties().stringProperties;
    if (const auto it = names.find("name"); it != names.end())
        return it->second;
    return "Trace" + std::to_string(number);
}

// Besides the value count, neither axis may list more entries than its count says, or
// the lines would index past the values.
bool consistent(const spectra::SpectralMatrix& m)
{
    const auto times = static_cast<std::int64_t>(m.times.size());
    const auto wavelengths = static_cast<std::int64_t>(m.wavelengths.size());
    return times > 0 && wavelengths > 0 &&
           static_cast<std::int64_t>(m.values.size()) ==
               static_cast<std::int64_t>(m.timeCount) * m.wavelengthCount &&
           times <= m.timeCount && wavelengths <= m.wavelengthCount;
}

// One line per wavelength of the first matrix: the wavelength, then every value of each
// matrix at it, time by time.
void writeByWavelength(std::ofstream& out, const std::vector<const spectra::SpectralMatrix*>& matrices)
{
    const spectra::SpectralMatrix& first = *matrices.front();
    for (std::size_t w = 0; w < first.wavelengths.size(); ++w) {
        out << numberText(first.wavelengths[w]);
        for (const spectra::SpectralMatrix* m : matrices) {
            const auto wavelengthCount = static_cast<std::size_t>(m->wavelengthCount);
            for (std::size_t t = 0; t < m->times.size(); ++t)
                out << '\t' << numberText(m->values[t * wavelengthCount + w]);
        }
        out << '\n';
    }
}

} // namespace

int exportCollectionAsText(const TraceRepository& repo, int collectionId, const std::string& path,
                           bool withHeader)
{
    if (!repo.containsCollection(collectionId))
        return -1;
    std::ofstream out;
    if (!openForWriting(out, path))
        return -1;
    const std::vector<const Trace*> traces = repo.getTracesInCollection(collectionId);
    if (traces.empty())
        return finish(out);

    if (withHeader) {
        out << "Time";
        for (std::size_t n = 0; n < traces.size(); ++n) {
            const Trace& t = *traces[n];
            const std::string title = traceTitle(t, n + 1);
            for (std::size_t r = 0; r < t.rowCount(); ++r) {
                out << '\t' << title;
                if (t.rowCount() > 1)
                    out << '_' << r + 1;
            }
        }
        out << '\n';
    }

    std::size_t lines = 0;
    for (const Trace* t : traces)
        lines = std::max(lines, t->columnCount());
    for (std::size_t i = 0; i < lines; ++i) {
        const auto owner = std::find_if(traces.begin(), traces.end(),
                                        [i](const Trace* t) { return t->columnCount() > i; });
        out << numberText((*owner)->getTime(i));
        for (const Trace* t : traces) {
            for (std::size_t r = 0; r < t->rowCount(); ++r) {
                out << '\t';
                if (i < t->columnCount())
                    out << numberText(t->getData(i, r));
                else
                    out << "NaN";
            }
        }
        out << '\n';
    }
    return finish(out);
}

int exportSpectralCollectionAsText(const TraceRepository& repo, int spectralCollectionId,
                                   const std::string& path, bool withHeader)
{
    const spectra::SpectralCollection* c = repo.getSpectralCollection(spectralCollectionId);
    if (!c || c->matrixIds.empty())
        return -1;
    std::ofstream out;
    if (!openForWriting(out, path))
        return -1;
    const spectra::SpectralMatrix* m = repo.getSpectralMatrix(c->matrixIds.front());
    if (!m || !consistent(*m))
        return -1;

    if (withHeader) {
        out << "time/w";
        for (double t : m->times)
            out << '\t' << numberText(t);
        out << '\n';
    }
    writeByWavelength(out, {m});
    return finish(out);
}

int exportSpectraSideBySideAsText(const TraceRepository& repo, int spectralCollectionId, const std::string& path)
{
    const spectra::SpectralCollection* c = repo.getSpectralCollection(spectralCollectionId);
    if (!c || c->matrixIds.empty())
        return -1;
    // A single spectrum lies over its wavelengths (one time) or, kept along the time axis,
    // over its times; either way its values follow that axis one by one.
    const auto axisOf = [](const spectra::SpectralMatrix& m) -> const std::vector<double>* {
        if (!consistent(m)) return nullptr;
        if (m.timeCount == 1) return &m.wavelengths;
        return spectra::isSpectrumAlongTimes(m) ? &m.times : nullptr;
    };
    std::vector<const spectra::SpectralMatrix*> spectra;
    const std::vector<double>* axis = nullptr;
    for (const std::int32_t id : c->matrixIds) {
        const spectra::SpectralMatrix* m = repo.getSpectralMatrix(id);
        const std::vector<double>* own = m ? axisOf(*m) : nullptr;
        if (!own || (axis && *own != *axis))
            return -1;
        axis = own;
        spectra.push_back(m);
    }
    std::ofstream out;
    if (!openForWriting(out, path))
        return -1;
    for (std::size_t k = 0; k < axis->size(); ++k) {
        out << numberText((*axis)[k]);
        for (const spectra::SpectralMatrix* m : spectra)
            out << '\t' << numberText(m->values[k]);
        out << '\n';
    }
    return finish(out);
}

} // namespace kinetics::repo
