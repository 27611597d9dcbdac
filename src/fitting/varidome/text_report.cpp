/*
 * Writes a Varidome analysis as one text: header values, parameter bounds, the fits within the
 * threshold, then 1D, 2D and normalized tables. The report first gathers pointers to the boundary
 * trials into sorted lists and works out columns, cutoff and scales, and then prints the sections
 * from them. The trials themselves are not copied, so the results must stay unchanged while it
 * runs. The sort is not stable, which makes the sequence of sorts part of the output wherever keys
 * are equal. Saving formats the same text and writes it to a file.
 */
#include "fitting/varidome/text_report.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "fitting/results/result_texts.h"
#include "fitting/varidome/pair_grid.h"
#include "fitting/varidome/varidome_queries.h"
#include "kinetics/parameters/parameter_snapshot.h"
#include "primitives/format_float.h"

namespace fitting {

namespace {

using Key = std::function<double(const TrialFitResult&)>;
using List = std::vector<const TrialFitResult*>;

constexpr int kCellWidth = 13;
const char* const kRule = "=========================================================================\n";

// Quicksort with the first element as pivot. It recurses into the left part and loops on the
// right. Keys 3, 1, 4, 2 have pivot 3: 4 and 2 are swapped, then the pivot changes places with the
// 2, giving 2, 1, 3, 4. Equal keys may change their order, so ties depend on the order of the
// input.
void sortRange(List& v, std::size_t begin, std::size_t end, const Key& key)
{
    while (end - begin >= 2) {
        const double pivot = key(*v[begin]);
        std::size_t i = begin + 1;
        while (i < end && key(*v[i]) < pivot) ++i;
        std::size_t j = end - 1;
        while (j > begin && key(*v[j]) > pivot) --j;
        while (i < j) {
            std::swap(v[i], v[j]);
            ++i;
            while (i < end && key(*v[i]) < pivot) ++i;
            --j;
            while (j > begin && key(*v[j]) > pivot) --j;
        }
        // i - 1 is the last place whose key is not above the pivot, so the pivot lands in its
        // final position. The next pass starts behind it, so the range shrinks each time.
        std::swap(v[begin], v[i - 1]);
        sortRange(v, begin, i - 1, key);
        begin = i;
    }
}

// The width is a minimum: a longer text is not cut and pushes the rest of its row to the right.
std::string textCell(std::string_view text) { return fmt::format("{:<{}}", text, kCellWidth); }

std::string numberCell(double value, int digits) { return xcore::formatFloat(value, digits, 'g', kCellWidth, true); }

std::string general(double value) { return fmt::format("{:g}", value); }

// Six significant digits at most, so 1000000 prints as 1e+06; the buffer is ample for any double
// in this format.
std::string printfG(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

// Holds references only and hands out key functions that point back to it, so the model, the
// results and the last fit must outlive it, and it must outlive those functions.
class Report {
public:
    Report(const kinetics::System& model, const VaridomeResults& results, const FitResults& lastFit)
        : model_(model), results_(results), lastFit_(lastFit)
    {
    }

    // Takes the value the trial itself holds, else the baseline value, else the last fit's. A name
    // known to none of them reads as 0, so each column has a value for each trial.
    double valueKey(const TrialFitResult& t, const std::string& name) const
    {
        if (const auto it = t.params.find(name); it != t.params.end()) return it->second;
        for (const auto& b : results_.baselineParams) {
            if (b.name == name) return b.value;
        }
        if (const auto* p = lastFit_.parameterByName(name)) return p->value;
        return 0.0;
    }

    Key keyOf(const std::string& name) const
    {
        return [this, name](const TrialFitResult& t) { return valueKey(t, name); };
    }

    // Column heading for a parameter. The baseline entry decides the kind before the last fit
    // does. Only initial concentrations get the longer serialization key; other and unknown names
    // come back unchanged.
    std::string label(const std::string& name) const
    {
        kinetics::ParameterInfo info;
        bool found = false;
        for (const auto& b : results_.baselineParams) {
            if (b.name == name) {
                info.kind = static_cast<kinetics::ParameterKind>(b.kind);
                info.experiment = b.experiment;
                info.mixstep = b.mixstep;
                found = true;
                break;
            }
        }
        if (!found) {
            if (const auto* p = lastFit_.parameterByName(name)) {
                info.kind = p->kind;
                info.experiment = p->experiment;
                info.mixstep = p->mixstep;
                found = true;
            }
        }
        if (!found || info.kind != kinetics::ParameterKind::InitialConcentration) return name;
        info.name = name;
        // Only name, kind, experiment and mixstep are known here, so the remaining indices are set
        // to -1 before the key is built.
        info.reagent = -1;
        info.reaction = -1;
        info.constantIndex = -1;
        return kinetics::getParameterSerializationKey(model_, info);
    }

    // The kind recorded in the last fit decides; the leading 'k' counts only for names that fit
    // doesn't hold.
    bool rateLike(const std::string& name) const
    {
        if (const auto* p = lastFit_.parameterByName(name))
            return p->kind == kinetics::ParameterKind::RateConstant ||
                   p->kind == kinetics::ParameterKind::VoltageCoefficient;
        return !name.empty() && name[0] == 'k';
    }

    std::string write(double chi2Thresh, double boundRatio, bool nonlinearMap, double normTolerance,
                      const SearchLimits* limits)
    {
        const VaridomeResults& r = results_;
        // Trials of each boundary, by value and by chi2.
        std::map<std::string, List> byValue, byChi2;
        for (const auto& name : r.paramNames) {
            const auto it = r.boundaries.find(name);
            if (it == r.boundaries.end()) continue;
            List list;
            for (const auto& t : it->second.trials) list.push_back(&t);
            fitSetSort(list, keyOf(name));
            byValue[name] = list;
            // Sorts the list already ordered by value, so trials of equal chi2 take their order
            // from that first sort.
            fitSetSort(list, [](const TrialFitResult& t) { return t.chi2; });
            byChi2[name] = std::move(list);
        }
        // Every name of paramNames with a boundary, repeats included, in order.
        std::vector<std::string> boundaryNames;
        for (const auto& name : r.paramNames) {
            if (r.boundaries.count(name)) boundaryNames.push_back(name);
        }

        // Columns are the fitted names stored with the results, else those the last fit adjusted,
        // else the parameters analysed.
        std::vector<std::string> columns = r.fittedParamNames;
        if (columns.empty()) {
            for (const auto& p : lastFit_.parameters) {
                if (p.wasFit) columns.push_back(p.name);
            }
        }
        if (columns.empty()) columns = r.paramNames;

        // The boundaries' own cutoff, so that no fit listed lies outside them.
        const double cutoff = varidomeBoundsCutoff(r, boundRatio).value_or(exportTableTolerance(r.minChi2, boundRatio));
        List thresholdTrials;
        for (const auto& name : boundaryNames) {
            for (const TrialFitResult* t : byChi2[name]) {
                if (trialWithinExportTableCutoff(t->chi2, cutoff)) thresholdTrials.push_back(t);
            }
        }
        // Merges the boundaries' trials into one list ordered by the first column; until here they
        // stood boundary by boundary.
        if (!columns.empty()) fitSetSort(thresholdTrials, keyOf(columns.front()));

        List normalized;
        for (const auto& name : boundaryNames) {
            for (const TrialFitResult* t : byValue[name]) {
                if (isNormalizedPlotTrial(r, *t, chi2Thresh, normTolerance)) normalized.push_back(t);
            }
        }
        std::vector<std::string> forward;
        for (const auto& c : columns) {
            if (rateLike(c) && c.find('+') != std::string::npos) forward.push_back(c);
        }
        // The last sort sets the order; the earlier ones only influence how ties fall. Changing
        // their sequence can reorder rows with equal values in the normalized tables.
        for (const auto& c : columns) fitSetSort(normalized, keyOf(c));
        for (const auto& f : forward) fitSetSort(normalized, keyOf(f));
        std::map<std::string, double> scales;
        for (const auto& c : columns) {
            // The scale is the largest value in the column, and 1 when none is positive, so the
            // later division never meets 0. Values 2, 5 and 4 give scale 5 and print as 0.4, 1 and
            // 0.8.
            double s = 0.0;
            for (const TrialFitResult* t : normalized) s = std::max(s, valueKey(*t, c));
            scales[c] = s > 0.0 ? s : 1.0;
        }

        std::string out;
        out += fmt::format("PARAMCOUNT {}\n", r.paramNames.size());
        out += "CHI2THRESH " + printfG(chi2Thresh) + "\n";
        // The bound is written as a minChi2/chi2 ratio, so a boundRatio of 1.25 appears as 0.8.
        out += "CHI2BOUND " + printfG(1.0 / boundRatio) + "\n";
        // Places the threshold on the colour scale, where the lowest trial chi2 is 1. With lowest
        // 100, highest 300 and boundRatio 1.25, t is 125: the nonlinear map gives 100 / 125 = 0.8,
        // the linear one 1 - 25 / 200 = 0.875. A t of 0 in the nonlinear map gives 1000000 instead
        // of a division by zero.
        const double t = boundRatio * r.trialChi2Min;
        double yellow;
        if (nonlinearMap)
            yellow = t == 0.0 ? 1000000.0 : r.trialChi2Min / t;
        else
            yellow = 1.0 - (t - r.trialChi2Min) / (r.trialChi2Max - r.trialChi2Min);
        out += "CHI2YELLOW " + printfG(yellow) + "\n";
        out += "\n";

        // The boundaries and the list below measure different things; each title says which.
        const std::string boundText = varidomeThresholdText(boundRatio);
        out += "\nPARAM-BOUNDARIES at " + boundText + " (" + std::string(kVaridomeBoundsMeasure) + ")\n";
        out += textCell("parameter") + textCell("best-fit") + textCell("lower") + textCell("upper") + "\n";
        std::vector<std::string> atLimit;
        for (const auto& name : r.paramNames) {
            const auto cb = curveBounds(r, name, boundRatio);
            // A parameter without bounds gets no row, so this table can have fewer rows than
            // PARAMCOUNT says.
            if (!cb) continue;
            const double best = bestFitValueForParam(r, name);
            out += textCell(name) + textCell(varidomeBoundText(best, best)) + textCell(varidomeBoundText(cb->min, best)) +
                   textCell(varidomeBoundText(cb->max, best)) + "\n";
            // Without search limits no end can be marked; the rows are the same either way.
            if (limits == nullptr) continue;
            const BoundsAtSearchLimit ends = curveBoundsAtSearchLimit(r, name, *cb, *limits);
            if (ends.lower) atLimit.push_back(name + " lower");
            if (ends.upper) atLimit.push_back(name + " upper");
        }
        // Kept out of the rows, which readers take as four numbers each.
        if (!atLimit.empty()) {
            out += "\nBounds at the " + std::string(kVaridomeSearchLimitMark) + " (the region goes on beyond them): ";
            for (std::size_t i = 0; i < atLimit.size(); ++i) out += (i > 0 ? ", " : "") + atLimit[i];
            out += "\n";
        }

        out += "\nFits within " + boundText + " (" + std::string(kVaridomeFitsMeasure) + ")\n";
        // Headings use the label, while the cells below look values up by the plain name.
        for (const auto& c : columns) out += textCell(label(c));
        out += textCell("minChi2/Chi2") + "\n";
        for (const TrialFitResult* tr : thresholdTrials) {
            for (const auto& c : columns) out += numberCell(valueKey(*tr, c), 5);
            // The best fit reads 1 and worse ones less: chi2 125 against a minimum of 100 gives
            // 0.8. A chi2 of 0 or below prints 0.
            out += numberCell(tr->chi2 > 0.0 ? r.minChi2 / tr->chi2 : 0.0, 5) + "\n";
        }

        out += "\n1D TABLES\n";
        for (const auto& name : r.paramNames) {
            const auto it = r.boundaries.find(name);
            if (it == r.boundaries.end() || it->second.trials.empty()) continue;
            out += textCell(name) + "minChi2/Chi2\n";
            // Each 1D table is scaled to the lowest chi2 among its own trials, so its best row
            // reads 1 even if the overall minimum is lower. With a lowest of 102, a trial of 120
            // gives 0.85. When the lowest is 0, the overall minimum takes its place.
            double lowest = it->second.trials.front().chi2;
            for (const auto& tr : it->second.trials) lowest = std::min(lowest, tr.chi2);
            const double reference = lowest == 0.0 ? r.minChi2 : lowest;
            List rows = byChi2[name];
            fitSetSort(rows, [](const TrialFitResult& x) { return x.chi2; });
            // The final sort is by value, so the rows follow the parameter's axis; the chi2 sort
            // before it only affects ties.
            fitSetSort(rows, keyOf(name));
            for (const TrialFitResult* tr : rows) {
                out += numberCell(valueKey(*tr, name), 5) +
                       numberCell(tr->chi2 > 0.0 ? reference / tr->chi2 : 0.0, 5) + "\n";
            }
            out += "\n";
        }

        out += "2D TABLES\n";
        for (const auto& g : r.grids) {
            if (g.cells.empty()) continue;
            const int n = g.gridSteps;
            out += "\n\n" + g.param2 + " vs " + g.param1;
            out += "    " + g.param1 + ":[" + printfG(g.param1Min) + ", " + printfG(g.param1Max) + "]    " + g.param2 +
                   ":[" + printfG(g.param2Min) + "," + printfG(g.param2Max) + "]\n";
            out += kRule;
            // rows\columns: the rows hold param2, the columns param1.
            out += textCell(g.param2 + "\\" + g.param1);
            // The axis values are recomputed from the range and step count, with the function
            // pair_grid.h declares for grid axes.
            for (int i = 0; i < n; ++i) out += textCell(general(gridAxisValue(g.param1Min, g.param1Max, n, i)));
            out += "\n";
            for (int j = 0; j < n; ++j) {
                out += textCell(general(gridAxisValue(g.param2Min, g.param2Max, n, j)));
                for (int i = 0; i < n; ++i) {
                    // Cells are stored with param1 as the slow index, while this table runs param1
                    // across, so the text is the transpose of the storage. With n = 10, column i =
                    // 2 and row j = 3 read cell 23.
                    const std::size_t index = static_cast<std::size_t>(i) * static_cast<std::size_t>(n) + j;
                    // A grid read from a damaged file may hold fewer cells than its steps say.
                    const double chi2 = index < g.cells.size() ? g.cells[index].chi2 : 0.0;
                    // Cells absent from the vector were given chi2 0 above, so they print NC like
                    // cells whose chi2 is not positive.
                    out += chi2 <= 0.0 ? textCell("NC") : numberCell(r.minChi2 / chi2, 5);
                }
                out += "\n";
            }
            out += "\n";
        }

        out += "\n\nNORMALIZED FWDRATE TABLES\n";
        for (const auto& f : columns) {
            if (!rateLike(f)) continue;
            // Only rate-like names containing '+' get a table; other rate-like names leave one
            // blank line in the output.
            if (f.find('+') == std::string::npos) {
                out += "\n";
                continue;
            }
            out += "Normalized fitted params vs " + f + "\n";
            out += kRule;
            out += textCell(f);
            for (const auto& c : columns) {
                if (c != f) out += textCell(label(c));
            }
            out += "\n";
            // The shared list is sorted again for each table, so its rows rise with that table's
            // own parameter.
            fitSetSort(normalized, keyOf(f));
            const double fs = scales[f];
            for (const TrialFitResult* tr : normalized) {
                // Dividing and multiplying by the same scale leaves the first column in the
                // parameter's own units up to rounding, while the other columns are fractions of
                // their largest value.
                out += textCell(general(valueKey(*tr, f) / fs * fs));
                for (const auto& c : columns) {
                    if (c != f) out += textCell(general(valueKey(*tr, c) / scales[c]));
                }
                out += "\n";
            }
            out += "\n";
        }
        return out;
    }

private:
    const kinetics::System& model_;
    const VaridomeResults& results_;
    const FitResults& lastFit_;
};

}  // namespace

// Sorts in ascending order of the key. Empty and single-element lists return untouched, and equal
// keys get no guaranteed order. The key is called again at each comparison, so it must give the
// same result each time.
void fitSetSort(std::vector<const TrialFitResult*>& trials, const std::function<double(const TrialFitResult&)>& key)
{
    sortRange(trials, 0, trials.size(), key);
}

// limits may be null, which leaves out the note on bounds at the search limit.
std::string formatTextReport(const kinetics::System& model, const VaridomeResults& results,
                             const FitResults& lastFit, double chi2Thresh, double boundRatio, bool nonlinearMap,
                             double normTolerance, const SearchLimits* limits)
{
    Report report(model, results, lastFit);
    return report.write(chi2Thresh, boundRatio, nonlinearMap, normTolerance, limits);
}

bool saveTextReport(const kinetics::System& model, const VaridomeResults& results, const FitResults& lastFit,
                    const std::string& path, double chi2Thresh, double boundRatio, bool nonlinearMap,
                    double normTolerance, const SearchLimits* limits)
{
    // Opening for writing empties an existing file before the text is formatted, so its former
    // content is gone even if a later step fails.
    std::FILE* file = std::fopen(path.c_str(), "wt");
    if (file == nullptr) return false;
    const std::string text = formatTextReport(model, results, lastFit, chi2Thresh, boundRatio, nonlinearMap,
                                              normTolerance, limits);
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // The file is closed even after a short write. Buffered data may reach the disk only at this
    // point, so a failed close also counts as a failed save.
    const bool closed = std::fclose(file) == 0;
    return written && closed;
}

}  // namespace fitting
