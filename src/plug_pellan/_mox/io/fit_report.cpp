/*
 * Writes the text report of a finished fit and starts the figures that go with it.
 * exportFitResults builds the report in a memory file: a head common to all fits, then either
 * ModelFitReport for a fit to the kinetic model or writeAnalyticBody for an analytic function, and
 * commits it under its path. Tables for people use three significant digits or a few more, while
 * the blocks below them repeat the numbers in full for programs to read back. Standard errors are
 * multiplied by one scale taken from chi2 and the degrees of freedom; the covariance matrix is
 * printed as stored. The figures are asked for only after the commit, since they are handed the
 * path of the written report.
 */
#include "plug_pellan/_mox/io/fit_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "fitting/config/fit_domain.h"
#include "fitting/parameters/fit_parameter.h"
#include "fitting/results/fit_statistics.h"
#include "fitting/results/result_texts.h"
#include "kinetics/model/labels.h"
#include "kinetics/model/reaction_names.h"
#include "kinetics/model/series.h"
#include "kinetics/parameters/parameter.h"
#include "kinetics/parameters/parameter_queries.h"
#include "plug_pellan/_mox/core/mox_util.h"
#include "plug_pellan/_mox/io/export_file.h"
#include "plug_pellan/_mox/io/exports.h"
#include "plug_pellan/_mox/io/mox_loadsave.h"
#include "plug_pellan/_mox/model/parameter_units.h"
#include "primitives/format_float.h"

namespace mox {
namespace {

using ParameterResult = fitting::FitResults::ParameterResult;

constexpr const char* kModelRule = "-------------------------------------------------------------------------------------\n";
constexpr const char* kAnalyticRule =
    "--------------------------------------------------------------------------------------\n";

// Three significant digits for the tables people read; NaN (an error the data do
// not determine) is written as the exported tables write it.
std::string shortNumber(double value)
{
    return std::isnan(value) ? std::string("NaN") : xcore::formatFloat(value, 3, 'g', 0, false);
}

// The blocks programs read back get every digit.
std::string fullNumber(double value) { return xcore::formatRoundTrip(value); }

// A value beside its standard error: three significant digits, more while the
// value would read as itself plus or minus half the error, so that its last
// digit stands at or below the error's first.
std::string valueNumber(double value, double error)
{
    // Without a finite value and a finite, positive error there is no interval to tell apart, so
    // plain three-digit text is used.
    if (!std::isfinite(value) || !std::isfinite(error) || !(error > 0.0)) return shortNumber(value);
    // For 12.34 with an error of 0.02 the neighbours are 12.33 and 12.35. With three digits the
    // value and the lower neighbour both read 12.3, so a fourth is needed and the text is 12.34.
    // With an error of 0.2 the neighbours 12.24 and 12.44 already differ from 12.3, and three
    // digits do.
    return xcore::formatFloatApart(value, {value - 0.5 * error, value + 0.5 * error}, 3, 17);
}

// sqrt(chi2) / sqrt(0) would multiply every error by infinity.
double errorScale(const fitting::FitResults& results)
{
    // With as many fitted parameters as data points, or more, there is no scatter left to judge
    // the fit by, so the errors stay as the fit gave them.
    if (results.dof < 1) return 1.0;
    return fitting::errorScaleFactor(results.chi2, results.dof, results.errorsScaledBySigma);
}

// 0 stands for "not defined" when no degree of freedom is left; dividing by 0 would print inf or
// nan in the report.
double chi2PerDof(const fitting::FitResults& results) { return results.dof < 1 ? 0.0 : results.chi2 / results.dof; }

// Date and time of day in UTC as "YYYYMMDD hh:mm:ss".
std::string utcTimeNumeric()
{
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    // gmtime_r fills the caller's own struct, where gmtime would share one static buffer between
    // threads.
    gmtime_r(&now, &t);
    // tm_year counts from 1900 and tm_mon from 0, hence the two offsets; the other fields are
    // printed as they come.
    return fmt::format("{}{:02}{:02} {:02}:{:02}:{:02}", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                       t.tm_min, t.tm_sec);
}

// The pointers lead into results.parameters, so they hold only while the results live and that
// vector is not changed. The order of the parameters is kept, because the covariance tables label
// their rows and columns by position in this list.
std::vector<const ParameterResult*> fittedParameters(const fitting::FitResults& results)
{
    std::vector<const ParameterResult*> fitted;
    for (const ParameterResult& p : results.parameters)
        if (p.wasFit) fitted.push_back(&p);
    return fitted;
}

// Element (row, col) of the stored covariance; 0 outside the stored matrix (older files
// store fewer rows than parameters).
double covarianceAt(const fitting::FitResults& results, std::size_t row, std::size_t col)
{
    if (!results.covariance || results.covarianceSize <= 0) return 0.0;
    const auto n = static_cast<std::size_t>(results.covarianceSize);
    // Row-major: with n = 3, element (1, 2) is at 1 * 3 + 2 = 5.
    const std::size_t index = row * n + col;
    // The column is checked apart from the index, since (0, n) would otherwise read element (1,
    // 0). The size check handles missing rows: with n = 3 and only two rows stored there are 6
    // numbers, so element (2, 0) at index 6 reads as 0.
    if (row >= n || col >= n || index >= results.covariance->size()) return 0.0;
    return (*results.covariance)[index];
}

// One table row: the value and its error in both the people's and the programs' form.
struct ValueTexts {
    std::string value;
    std::string error;
    std::string percent;
    std::string fullValue;
    std::string fullError;
};

// The error must come in already scaled, as it is used unchanged in the texts and in the
// percentage. A parameter that was not fitted has "n/a" for its error in both forms, and its value
// gets three digits because there is no error to set the precision.
ValueTexts valueTexts(double value, double error, bool notFitted)
{
    ValueTexts texts;
    texts.value = notFitted ? shortNumber(value) : valueNumber(value, error);
    texts.fullValue = fullNumber(value);
    texts.error = notFitted ? "n/a" : shortNumber(error);
    texts.fullError = notFitted ? "n/a" : fullNumber(error);
    // The error relative to the value, with the value's sign: 0.1 on 2 gives 5, on -2 gives -5. A
    // value of 0 has no relative error.
    texts.percent = notFitted || value == 0.0 ? "n/a" : shortNumber(100.0 * error / value);
    return texts;
}

// k+ / k-. An irreversible step (k- = 0) has no finite constant: "inf", or
// "n/a" when k+ is 0 too.
std::string equilibriumConstantText(double forward, double reverse)
{
    // The reverse constant is tested first, so the division is never by zero: 10 and 4 give 2.5,
    // 10 and 0 give "inf".
    if (reverse != 0.0) return shortNumber(forward / reverse);
    if (forward == 0.0) return "n/a";
    return forward > 0.0 ? "inf" : "-inf";
}

// Blank for free, "X" for fixed, "1", "2", ... for link groups 2, 3, ...
char constraintCharacter(int group)
{
    // Group 0 is a free parameter and group 1 a fixed one; the groups from 2 up are links between
    // parameters.
    if (group == 0) return ' ';
    if (group == 1) return 'X';
    // Beyond '~' the byte would not be text; the automatic link groups start at 100.
    const int code = '/' + group;
    // '/' stands just before '0' in ASCII, so group 2 gives '1' and group 10 gives '9'. Later
    // groups take the characters after '9', up to '~' for group 79. Group 100 would be code 147
    // and prints as '*', so different groups above 79 look alike in the table.
    return code > '~' ? '*' : static_cast<char>(code);
}

// Writes the part that both kinds of report begin with. The model, the fit configuration and the
// results are used without a check, which exportFitResults has made before; settings and
// constraints may be null.
void writeHead(std::FILE* file, const FitExportInput& input)
{
    static const xcore::Settings kDefaultSettings;
    static const fitting::ConstraintUIData kNoConstraints;
    const xcore::Settings& settings = input.settings ? *input.settings : kDefaultSettings;
    const fitting::ConstraintUIData& constraints = input.constraints ? *input.constraints : kNoConstraints;
    std::fputs(kModelRule, file);
    const std::string project = kinetics::getS(input.model->metadata, "filename", "");
    // Named as the title bar names a project never saved.
    fmt::print(file, "Fit results exported from file '{}'.\n",
               project.empty() ? std::string(panels::kUntitledProjectName) : project);
    fmt::print(file, "UTC Time: {}\n", utcTimeNumeric());
    fmt::print(file, "Version : {}\n\n", getVersionString());
    const std::string description = testConfigurationDescription(input.autotest, constraints, settings.solver,
                                                                 settings.simulation, input.configName);
    fmt::print(file, "\n{}\n", description);
    std::fputs(input.fitResults->exportStatus().c_str(), file);
    // Only the value 1 means simulated data; any other value is reported as empirical.
    fmt::print(file, "Data to fit  : {}.\n", input.fitConfig->data == 1 ? "Simulated Observable" : "Empirical Data");
}

// Display names of the listed initial concentrations, keyed by their fit name.
using DisplayNames = std::map<std::string, std::string>;

// Writes the body of the report for a fit to the kinetic model, one section after another. It
// keeps references to the model and the results and does not copy them, so both must outlive it
// and stay unchanged while it writes; exportFitResults uses it as a temporary within one
// statement.
class ModelFitReport {
public:
    ModelFitReport(std::FILE* file, const FitExportInput& input)
        : file_(file), model_(*input.model), results_(*input.fitResults), scale_(errorScale(*input.fitResults))
    {
    }

    void write()
    {
        writeStatistics();
        writeRates();
        writeRateCoefficients();
        writeFactors();
        // Must come before writeCovariance: it fills displayNames_, from which the matrix takes
        // its labels. In the other order the initial concentrations would appear there under their
        // bare names, the same for several experiments.
        writeInitialConcentrations();
        writeCovariance();
    }

private:
    // The results name experiments by id, the model's functions by position in its list. An id the
    // model does not hold gives nullopt, and the callers then skip the experiment or print it as
    // 0.
    std::optional<int> experimentIndex(int id) const { return kinetics::findExperimentIndex(model_, id); }

    // Takes a position in the model's list, which must be valid, and looks for that experiment's
    // id among the fitted ones.
    bool wasFitted(int experiment) const
    {
        const int id = model_.experiments[static_cast<std::size_t>(experiment)].id;
        for (int fittedId : results_.experimentIds)
            if (fittedId == id) return true;
        return false;
    }

    // Masters and stand-alone experiments among the fitted ones.
    std::size_t shownExperimentCount() const
    {
        std::set<int> shown;
        for (int id : results_.experimentIds) {
            const auto index = experimentIndex(id);
            if (!index) continue;
            const auto ordinal = kinetics::getMasterExperimentOrdinal(model_, *index);
            // The members of a series share their master's ordinal and so fall on one entry of the
            // set. An experiment without an ordinal gets a key below zero, index 0 giving -1 and
            // index 4 giving -5, so that it counts once and cannot meet an ordinal of zero or
            // more.
            shown.insert(ordinal ? ordinal->first : -1 - *index);
        }
        return shown.size();
    }

    // "Experiment 1" for a stand-alone experiment, "Experiment 1b" for the second of a series.
    std::string experimentLabel(int experiment) const
    {
        // The pair holds the number of the master experiment and the position within its series.
        // An experiment without an ordinal is labelled with the number 0.
        const auto ordinal = kinetics::getMasterExperimentOrdinal(model_, experiment);
        std::string label = fmt::format("Experiment {}", ordinal ? ordinal->first : 0);
        const int p = seriesPosition(experiment, ordinal ? ordinal->second : 0);
        // Positions count from 1: the first member gets 'a', the second 'b'. Position 0 means that
        // the experiment carries no letter.
        if (p > 0) label += static_cast<char>('a' + p - 1);
        return label;
    }

    // What the experiment's series varies and its value there, as "T = 288 K" or
    // "L = 5 uM"; empty outside a series and for a titration or pulse-chase master,
    // which stands for its whole series.
    std::string seriesValueText(int experiment) const
    {
        // A series of one varies nothing, so there is no value worth naming.
        if (kinetics::getSeriesExperimentIndices(model_, experiment, false).size() < 2) return {};
        const std::optional<kinetics::SeriesParameter> series = kinetics::primarySeriesParameter(model_, experiment);
        if (!series) return {};
        std::string quantity;
        std::string unit;
        switch (series->kind) {
        case kinetics::ParameterKind::InitialConcentration:
            quantity = kinetics::reagentName(model_, series->reagent);
            unit = kConcentrationUnitUtf8;
            break;
        case kinetics::ParameterKind::Voltage:
            quantity = "V";
            unit = "mV";
            break;
        case kinetics::ParameterKind::Temperature:
            quantity = "T";
            unit = "K";
            break;
        // The other kinds go by the short name of the series type and carry no unit.
        default: quantity = kinetics::seriesTypeName(model_, experiment, true); break;
        }
        std::string text = fmt::format("{} = {:g}", quantity, series->value);
        if (!unit.empty()) text += " " + unit;
        // Mixing steps are stored from 0 and shown from 1. The first is left unsaid, so step 1
        // reads " (mix 2)".
        if (series->mixstep > 0) text += fmt::format(" (mix {})", series->mixstep + 1);
        return text;
    }

    void writeStatistics()
    {
        int observables = 0;
        for (int id : results_.experimentIds) {
            const auto index = experimentIndex(id);
            if (!index) continue;
            // The map holds unselected observables too, so the flag is tested and not the size
            // taken.
            for (const auto& [observable, selected] :
                 model_.experiments[static_cast<std::size_t>(*index)].metadata.fitObservables)
                if (selected) ++observables;
        }
        std::fputs("Fit Function : Fit to Model.\n", file_);
        // As the experiments panel shows them: a series counts as its master's one experiment.
        const std::size_t shown = shownExperimentCount();
        // The two counts differ when a series was fitted. One series of five and two experiments
        // alone give 3 shown and 7 fitted: "over 3 experiment(s) with their series, 7 in all".
        if (shown == results_.experimentIds.size())
            fmt::print(file_, "Fit Domain   : {} observable(s) over {} experiment(s).\n", observables, shown);
        else
            fmt::print(file_, "Fit Domain   : {} observable(s) over {} experiment(s) with their series, {} in all.\n",
                       observables, shown, results_.experimentIds.size());
        fmt::print(file_, "Fit Time     : {:.3f} seconds\n\n", results_.elapsedSeconds);

        std::fputs("Experiments     : ", file_);
        std::string seriesValues;
        for (std::size_t i = 0; i < results_.experimentIds.size(); ++i) {
            const int id = results_.experimentIds[i];
            const auto index = experimentIndex(id);
            // Positions are shown from 1, so "Exp0" marks an id that was not found in the model;
            // the id itself is printed in either case.
            fmt::print(file_, "{}Exp{} (id={})", i > 0 ? ", " : "", index ? *index + 1 : 0, id);
            // A non-empty text can come only from an index that was found, which is why *index
            // needs no further test inside. The texts are gathered here and printed on a line of
            // their own after the list of experiments.
            if (const std::string value = index ? seriesValueText(*index) : std::string(); !value.empty())
                seriesValues += fmt::format("{}Exp{} {}: {}", seriesValues.empty() ? "" : ", ", *index + 1,
                                            experimentLabel(*index), value);
        }
        std::fputs("\n", file_);
        if (!seriesValues.empty()) fmt::print(file_, "Series Values   : {}\n", seriesValues);

        const int fitted = results_.fittedParameterCount();
        fmt::print(file_, "Data Points     : {}\n", results_.dataPointCount());
        fmt::print(file_, "Params Fit      : {}\n", fitted);
        fmt::print(file_, "Deg of Freedom  : {}\n", results_.dof);
        // Significant digits: data in uM give a Chi2 / DoF or a sigma far below 1e-5.
        fmt::print(file_, "Chi             : {:.6g}\n", std::sqrt(results_.chi2));
        fmt::print(file_, "Chi2 / DoF      : {:.6g}\n", chi2PerDof(results_));
        fmt::print(file_, "GammaQ          : {:.6g}\n", results_.gammaQ);
        fmt::print(file_, "Computed Sigma  : {:.6g}\n", results_.sigma);
        // The note appears only when the errors have been widened; the tables below multiply them
        // by the same scale_.
        if (scale_ > 1.0)
            fmt::print(file_, "\nErrors are multiplied by {:g} to compensate for poor fit based on Chi2 / DOF >> 1\n",
                       scale_);
    }

    void writeTableHeader(const char* header)
    {
        std::fputs("\n\n\n\n", file_);
        std::fputs(header, file_);
        std::fputs(kModelRule, file_);
    }

    // Lists the rate constants in pairs: an even index is a forward step and the odd one after it
    // its reverse. The same loop prints the table and gathers the block for programs, so both come
    // from the same numbers. The block follows once the table, the units and the reference
    // conditions are written.
    void writeRates()
    {
        writeTableHeader("Reaction               Constant   Constraint   Value    StdErr      %Error    Keq\n");
        const int reactions = static_cast<int>(model_.reactions.size());
        std::string block = "RATE-CONSTANTS\n";
        for (int i = 0; i < reactions; ++i) {
            const bool forward = i % 2 == 0;
            const std::string name = kinetics::rateName(i);
            const ParameterResult* result = results_.parameterByName(name);
            const kinetics::ParameterInfo* rate = kinetics::findRateParameter(model_, i);
            // A rate constant without a parameter in the model counts as free.
            const int group = rate ? rate->group : 0;
            const ValueTexts texts =
                valueTexts(result ? result->value : 0.0, result ? result->error * scale_ : 0.0, group == 1);

            std::string keq;
            // Keq belongs to the pair and is printed once, in the forward row. A reverse constant
            // missing from the results counts as 0 and gives "inf" or "n/a".
            if (forward) {
                const ParameterResult* reverse = results_.parameterByName(kinetics::rateName(i + 1));
                const std::string ratio =
                    equilibriumConstantText(result ? result->value : 0.0, reverse ? reverse->value : 0.0);
                const kinetics::ParameterInfo* reverseRate = kinetics::findRateParameter(model_, i + 1);
                const bool sameGroup = group != 0 && reverseRate && reverseRate->group == group;
                // Brackets mark a ratio whose two constants are in the same constraint group, both
                // fixed or linked with each other. The blank before the other ratios keeps their
                // first digit in the same column.
                keq = sameGroup ? "(" + ratio + ")" : " " + ratio;
            }
            fmt::print(file_, "{:<24}  {:<4}       {}     {:>10}  {:>10}  {:>7}  {}\n",
                       forward ? kinetics::reactionToString(model_, i, false) : std::string(), name,
                       constraintCharacter(group), texts.value, texts.error, texts.percent, keq);
            // An empty line after the reverse step separates the pairs.
            if (!forward) std::fputs("\n", file_);
            block += fmt::format("{} {} {}\n", name, texts.fullValue, texts.fullError);
        }
        writeRateUnits();
        if (const std::string reference = referenceText(); !reference.empty())
            fmt::print(file_, "Rate constants at the reference {}.\n\n", reference);
        std::fputs(block.c_str(), file_);
    }

    // The conditions the rate dependence is taken from, with their units:
    // "temperature 298 K", "voltage -100 mV and temperature 298 K"; empty when
    // the rates depend on no condition. The voltage and the solvent terms are
    // taken over the temperature, so their reference temperature counts too.
    std::string referenceText() const
    {
        const kinetics::SystemMetadata& md = model_.metadata;
        const std::string temperature =
            fmt::format("temperature {} K", fullNumber(kinetics::getTemperatureDependency(model_).reference));
        // The dependence types 0, 1 and 3 must be treated alike here and in writeRateCoefficients,
        // which prints this text after its table. A type added to only one of them would leave
        // that table with an empty reference or the rates without their coefficients.
        switch (md.rateDependType) {
        case 0:
            return fmt::format("voltage {} mV and {}", fullNumber(kinetics::getVoltageDependency(model_).reference),
                               temperature);
        case 1: return temperature;
        case 3:
            // Solvent concentrations carry no unit in the program.
            return fmt::format("solvent concentration {} and {}",
                               fullNumber(kinetics::getSolventDependency(model_).reference), temperature);
        default: return {};
        }
    }

    // "Units: k+1, k-1 in 1/s; k+2 in 1/(uM s)", the units in order of first use.
    void writeRateUnits()
    {
        // A list of pairs and not a map, which would sort the units by their text and lose the
        // order of first use.
        std::vector<std::pair<std::string, std::string>> units;  // unit, names
        for (int i = 0; i < static_cast<int>(model_.reactions.size()); ++i) {
            const std::string unit = rateConstantUnit(reactionOrder(model_.reactions[static_cast<std::size_t>(i)]),
                                                      kConcentrationUnitUtf8);
            auto it = std::find_if(units.begin(), units.end(), [&](const auto& u) { return u.first == unit; });
            // insert may move the elements, which makes old iterators invalid; the one it returns
            // points at the new entry, so the next line can add the name for both cases.
            if (it == units.end()) it = units.insert(units.end(), {unit, std::string()});
            it->second += (it->second.empty() ? "" : ", ") + kinetics::rateName(i);
        }
        // A model without reactions gets no line at all.
        if (units.empty()) return;
        std::string line = "Units: ";
        for (std::size_t u = 0; u < units.size(); ++u)
            line += fmt::format("{}{} in {}", u > 0 ? "; " : "", units[u].second, units[u].first);
        fmt::print(file_, "{}\n\n", line);
    }

    // The coefficients of the model's rate dependence (activation energies, charges
    // or solvent orders), one per directed reaction, as the rate table lists the
    // constants; nothing for a model whose rates depend on no condition.
    void writeRateCoefficients()
    {
        // The value for dependence type 0, whose case below sets only the note.
        kinetics::CoefficientType type = kinetics::CoefficientType::Voltage;
        const char* note = "";
        // Charges and solvent orders carry no unit.
        std::string unit;
        switch (model_.metadata.rateDependType) {
        case 0: note = "Charges of the rate dependence on voltage."; break;
        case 1:
            type = kinetics::CoefficientType::Temperature;
            note = "Activation energies of the rate dependence on temperature.";
            unit = activationEnergyUnit(model_);
            break;
        case 3:
            type = kinetics::CoefficientType::Solvent;
            note = "Orders of the rate dependence on solvent concentration.";
            break;
        default: return;
        }
        // The reaction index is kept with each coefficient because reactions without one are left
        // out. The position in this list would then no longer tell forward from reverse.
        std::vector<std::pair<int, const kinetics::ParameterInfo*>> coefficients;
        for (int i = 0; i < static_cast<int>(model_.reactions.size()); ++i)
            if (const kinetics::ParameterInfo* c = kinetics::getRateCoefficients(model_, i, type).second)
                coefficients.emplace_back(i, c);
        // Returns before the header is written, so that no empty table appears in the report.
        if (coefficients.empty()) return;

        writeTableHeader("Reaction               Coefficient  Constraint   Value    StdErr      %Error    Unit\n");
        std::string block = "RATE-COEFFICIENTS\n";
        for (const auto& [i, coefficient] : coefficients) {
            const bool forward = i % 2 == 0;
            const ParameterResult* result = results_.parameterByName(coefficient->name);
            // A parameter has an error of its own when it was fitted or when it is marked as a
            // ratio. Anything else, also a coefficient missing from the results, counts as not
            // fitted and is printed with "n/a".
            const bool notFitted = !result || (!result->wasFit && !result->isRatio);
            const ValueTexts texts =
                valueTexts(result ? result->value : 0.0, result ? result->error * scale_ : 0.0, notFitted);
            fmt::print(file_, "{:<24}  {:<10}   {}     {:>10}  {:>10}  {:>7}  {}\n",
                       forward ? kinetics::reactionToString(model_, i, false) : std::string(), coefficient->name,
                       notFitted ? 'X' : constraintCharacter(coefficient->group), texts.value, texts.error,
                       texts.percent, unit);
            if (!forward) std::fputs("\n", file_);
            block += fmt::format("{} {} {}\n", coefficient->name, texts.fullValue, texts.fullError);
        }
        fmt::print(file_, "{}\n", note);
        fmt::print(file_, "Rate dependence about the reference {}.\n\n", referenceText());
        std::fputs(block.c_str(), file_);
    }

    // Lists the constants of the observables under each experiment that uses them. A constant used
    // by two experiments therefore has a row under both, but only one line in the block for
    // programs.
    void writeFactors()
    {
        writeTableHeader("Experiment             Factor     Constraint   Value    StdErr      %Error    \n");
        const fitting::FitDomain domain = fitting::FitDomain::fromExperimentIds(model_, results_.experimentIds);
        // The constants of the whole fit domain. Each experiment picks its own from this list,
        // which also sets the order of its rows.
        const std::vector<std::string> domainConstants = domain.observableConstants(model_);
        std::string block = "OUTPUT-FACTORS\n";
        std::set<std::string> listed;
        for (int id : results_.experimentIds) {
            const auto index = experimentIndex(id);
            if (!index) continue;
            const kinetics::Experiment& experiment = model_.experiments[static_cast<std::size_t>(*index)];
            // The names found in the experiment's observable expressions. merge adds each set to
            // it and a name already there is not added again.
            std::set<std::string> used;
            for (const std::string& expression : experiment.observables)
                used.merge(kinetics::extractSymbolsFromInstruction(expression, model_.species));
            // The experiment's name is printed in its first row only; the rows below it leave the
            // column blank.
            bool first = true;
            for (const std::string& name : domainConstants) {
                if (!used.count(name)) continue;
                const ParameterResult* result = results_.parameterByName(name);
                const bool notFitted = !result || (!result->wasFit && !result->isRatio);
                const ValueTexts texts =
                    valueTexts(result ? result->value : 0.0, result ? result->error * scale_ : 0.0, notFitted);
                fmt::print(file_, "{:<24}  {:<4}       {}     {:>10}  {:>10}  {:>7}\n",
                           first ? experiment.metadata.name.value_or("") : std::string(), name,
                           notFitted ? 'X' : ' ', texts.value, texts.error, texts.percent);
                first = false;
                // insert reports whether the name is new, so the block takes a constant at its
                // first appearance and skips the later ones.
                if (listed.insert(name).second)
                    block += fmt::format("{} {} {}\n", name, texts.fullValue, texts.fullError);
            }
            std::fputs("\n", file_);
        }
        std::fputs(block.c_str(), file_);
    }

    // 0 for a series of one and for the members simulated with an equilibrium or
    // pulse-chase master.
    int seriesPosition(int experiment, int position) const
    {
        // With position 0 the callers leave out the series part: the label is "Experiment 2" and
        // not "Experiment 2a", and the display name ends in "-e2" and not "-e2.1".
        if (kinetics::getSeriesExperimentIndices(model_, experiment, false).size() < 2) return 0;
        return position;
    }

    // Goes through the masters and the experiments of each one's series, so that a series stands
    // together in the table whatever its order in the model. Besides the table and the block it
    // records the display name of each concentration listed, for writeCovariance.
    void writeInitialConcentrations()
    {
        writeTableHeader("Experiment            Reagent     Constraint   Value    StdErr      %Error    \n");
        std::string block = "\nINITIAL-CONCENTRATIONS\n";
        bool listed = false;
        // Set by the first row; without a row there is no line of units, while the block's heading
        // is written in either case.
        for (int master : kinetics::getMasterExperimentIndices(model_, false)) {
            for (int experiment : kinetics::getSeriesExperimentIndices(model_, master, true)) {
                // A series may hold members that took no part in the fit.
                if (!wasFitted(experiment)) continue;
                const kinetics::Experiment& e = model_.experiments[static_cast<std::size_t>(experiment)];
                const auto ordinal = kinetics::getMasterExperimentOrdinal(model_, experiment);
                const int o = ordinal ? ordinal->first : 0;
                const int p = seriesPosition(experiment, ordinal ? ordinal->second : 0);
                for (const kinetics::ParameterInfo& parameter : e.parameters) {
                    if (parameter.kind != kinetics::ParameterKind::InitialConcentration) continue;
                    const ParameterResult* result =
                        results_.parameterByNameAndExperiment(parameter.name, experiment, parameter.mixstep);
                    // Reagents absent from the experiment, with a concentration of 0, would only
                    // fill the table. They get no display name either, so writeCovariance falls
                    // back on the parameter's own name.
                    if (!result || result->value == 0.0) continue;
                    // A concentration that is the same throughout a series is listed with its
                    // first member only. In a titration, position 1 shows all its reagents and
                    // positions 2, 3 and so on just the one that varies.
                    if (p >= 2 && !kinetics::seriesParameterVaries(model_, kinetics::ParameterKind::InitialConcentration,
                                                                   experiment, parameter.mixstep, parameter.reagent))
                        continue;
                    std::string label = experimentLabel(experiment);
                    if (parameter.mixstep > 0) label += fmt::format(" mix {}", parameter.mixstep + 1);
                    const bool notFitted = !result->wasFit && !result->isRatio;
                    const ValueTexts texts = valueTexts(result->value, result->error * scale_, notFitted);
                    fmt::print(file_, "{:<23}  {:<4}       {}     {:>10}  {:>10}  {:>7}\n", label,
                               kinetics::reagentName(model_, parameter.reagent), notFitted ? 'X' : ' ', texts.value,
                               texts.error, texts.percent);

                    // o is the number of the master experiment and p the position in the series:
                    // the second member of series 1 gives a name ending in "-e1.2", a single
                    // experiment 3 one ending in "-e3".
                    std::string display = p > 0 ? fmt::format("{}-e{}.{}", parameter.name, o, p)
                                                : fmt::format("{}-e{}", parameter.name, o);
                    // The mixing step is added only where there are several and the name would
                    // otherwise occur more than once: the second step of the case above ends in
                    // "-e1.2m2".
                    if (e.mixsteps.size() > 1) display += fmt::format("m{}", parameter.mixstep + 1);
                    // Keyed by fitDataParamName because the bare parameter name repeats from one
                    // experiment to the next. writeCovariance builds its key with the same
                    // function, and the two must agree for a label to be found.
                    displayNames_[fitting::fitDataParamName(model_, parameter)] = display;
                    block += fmt::format("{} {} {}\n", display, texts.fullValue, texts.fullError);
                    listed = true;
                }
            }
        }
        if (listed) fmt::print(file_, "Units: {}\n", kConcentrationUnitUtf8);
        std::fputs(block.c_str(), file_);
    }

    void writeCovariance()
    {
        // The stored (J^T J)^-1: the errors beside it are scaled by sigma, the matrix is not.
        std::fputs("\n\n\n\nCovariance Matrix (unscaled)\n\n           ", file_);
        // One label for each fitted parameter, in the order of the results. The rows below are
        // matched to them by position alone.
        std::vector<std::string> labels;
        for (const ParameterResult* p : fittedParameters(results_)) {
            // Only initial concentrations have a display name; rate constants, coefficients and
            // factors are found under their own name.
            const auto it = displayNames_.find(fitting::fitDataParamName(model_, p->name, p->kind, p->experiment,
                                                                         p->mixstep));
            labels.push_back(it != displayNames_.end() ? it->second : p->name);
            fmt::print(file_, "{:<10} ", labels.back());
        }
        std::fputs("\n", file_);
        std::fputs(kModelRule, file_);
        // A fit without a stored matrix still gets the heading and the column labels, but no rows.
        if (!results_.covariance || results_.covarianceSize <= 0) return;
        const auto n = static_cast<std::size_t>(results_.covarianceSize);
        for (std::size_t j = 0; j < n; ++j) {
            // The stored size decides the number of rows. Should it exceed the number of fitted
            // parameters, the further rows go without a label.
            fmt::print(file_, "{:<10}", j < labels.size() ? labels[j] : std::string());
            for (std::size_t k = 0; k < n; ++k) {
                std::string cell;
                // The matrix is symmetric, so only the diagonal and the part below it are filled.
                // The cells above are printed as blanks of the same width.
                if (k <= j) {
                    const double value = covarianceAt(results_, j, k);
                    // The plus sign keeps positive numbers in line with negative ones, which bring
                    // their own sign. NaN fails the comparison and stays without one.
                    cell = (value >= 0.0 ? "+" : "") + shortNumber(value);
                }
                fmt::print(file_, "{:<10} ", cell);
            }
            std::fputs("\n", file_);
        }
    }

    // Borrowed from the caller, which also commits the report; nothing in this class closes it.
    std::FILE* file_;
    const kinetics::System& model_;
    const fitting::FitResults& results_;
    // Worked out once in the constructor, so that the note in the statistics and the errors in
    // every table use the same factor.
    const double scale_;
    DisplayNames displayNames_;
};

// The flag decides and not the number: an error that is not available prints as "N/A" even though
// the field holds some value.
std::string analyticErrorText(const ParameterResult& parameter, double scale)
{
    return parameter.errorAvailable ? fullNumber(parameter.error * scale) : "N/A";
}

// Everything the analytic report needs to know about the fitted experiment and its series.
struct AnalyticLayout {
    // The first of the fitted experiments; empty when the results name none, as for repository
    // data.
    std::optional<int> experimentId;
    // Its position in the model's list, empty also when the id is not found there.
    std::optional<int> experiment;
    // Positions of the series members. Data trace t belongs to the experiment at series[t].
    std::vector<int> series;
    // True for an analytic fit of a series of at least two experiments; each member then has a
    // section of its own.
    bool seriesFit = false;
    int traces = 1;
    // Set only for a series fit with a parameter that varies. It decides whether there is a series
    // summary and whether rate and amplitude figures are drawn.
    std::optional<kinetics::SeriesParameter> seriesParameter;
    std::string seriesName;
    std::string seriesAbbreviation;
};

// Takes the first fitted experiment as standing for all and finds its series from it. The fields
// depend on each other in this order: id, position, series, seriesFit, and only then the parameter
// and its two names.
AnalyticLayout analyticLayout(const kinetics::System& model, const fitting::FitConfig& config,
                              const fitting::FitResults& results)
{
    AnalyticLayout layout;
    if (!results.experimentIds.empty()) {
        layout.experimentId = results.experimentIds.front();
        layout.experiment = kinetics::findExperimentIndex(model, *layout.experimentId);
    }
    if (layout.experiment) layout.series = kinetics::getSeriesExperimentIndices(model, *layout.experiment, false);
    // The function's number is compared too, because the model fit uses kModelFitFunction and is
    // not done trace by trace.
    layout.seriesFit = layout.series.size() >= 2 && config.function < fitting::kModelFitFunction;
    if (layout.seriesFit) {
        layout.traces = static_cast<int>(layout.series.size());
        layout.seriesParameter = kinetics::primarySeriesParameter(model, *layout.experiment);
        if (layout.seriesParameter) {
            layout.seriesName = kinetics::seriesTypeName(model, *layout.experiment, false);
            layout.seriesAbbreviation = kinetics::seriesTypeName(model, *layout.experiment, true);
        }
    }
    return layout;
}

// The series parameter's value in the experiment of data trace `trace`, when it has one.
std::optional<double> traceSeriesValue(const kinetics::System& model, const AnalyticLayout& layout, int trace)
{
    // An empty result makes the section's heading fall back on the trace number and the summary on
    // 0.
    if (!layout.seriesParameter || trace >= static_cast<int>(layout.series.size())) return std::nullopt;
    const kinetics::SeriesParameter& parameter = *layout.seriesParameter;
    // Looks for the same quantity in the trace's own experiment: kind, mixing step and reagent
    // come from the series parameter, only the experiment changes.
    const kinetics::ParameterInfo* found =
        kinetics::findExperimentParameter(model, parameter.kind, layout.series[static_cast<std::size_t>(trace)],
                                          parameter.mixstep, parameter.reagent);
    if (!found) return std::nullopt;
    return found->value;
}

std::string analyticFunctionText(const fitting::FitConfig& config)
{
    if (config.function > fitting::kAnalyticFunctionCount) return "Fit to Model";
    std::string label = fitting::analyticFunctionLabel(config.function);
    // The polynomial's label ends in "Degree " and waits for the degree.
    if (fitting::toAnalyticType(config.function) == fitting::AnalyticType::Polynomial) label += std::to_string(config.polynomialDegree);
    return label;
}

// Writes the results of one data trace and appends one line to `summary`, which the caller prints
// after the last section. `results` is the trace's own result or, when there is none for each
// trace, that of the whole fit.
void writeAnalyticSection(std::FILE* file, const kinetics::System& model, const AnalyticLayout& layout, int trace,
                          const fitting::FitResults& results, std::string& summary)
{
    const std::optional<double> seriesValue = traceSeriesValue(model, layout, trace);
    // The rule and the heading tell the traces of a series apart; a single fit needs neither.
    if (layout.seriesFit) {
        std::fputs(kAnalyticRule, file);
        if (seriesValue)
            fmt::print(file, "{} {:g}\n", layout.seriesName, *seriesValue);
        else
            fmt::print(file, "Data Trace {}\n", trace + 1);
    }
    // Taken from this trace's results, so the traces of a series may have different factors.
    const double scale = errorScale(results);
    if (scale > 1.0)
        fmt::print(file, "Errors were multiplied by {:g} to compensate for poor fit based on Chi2 / DOF >> 1\n", scale);
    fmt::print(file, "chi = {:g}, chisq/dof = {:g}  sigma = {:g}\n\n", std::sqrt(results.chi2), chi2PerDof(results),
               results.sigma);

    const std::vector<const ParameterResult*> fitted = fittedParameters(results);
    fmt::print(file, "{}\t{}\t{}\n", "Param", "Value", "StdErr");
    for (const ParameterResult* p : fitted)
        fmt::print(file, "{}\t{}\t{}\n", p->name, fullNumber(p->value), analyticErrorText(*p, scale));

    std::fputs("\nCovariance Matrix (unscaled):\n\n\t", file);
    for (const ParameterResult* p : fitted) fmt::print(file, "{}\t", p->name);
    // With one of these three states the stored numbers do not describe the fit. Zeros are then
    // printed in their place, which keeps the shape of the table.
    const bool usable = results.covarianceStatus != fitting::FitResults::CovarianceStatus::InvalidDimensions &&
                        results.covarianceStatus != fitting::FitResults::CovarianceStatus::NonfiniteJacobian &&
                        results.covarianceStatus != fitting::FitResults::CovarianceStatus::NonfiniteResult;
    for (std::size_t j = 0; j < fitted.size(); ++j) {
        fmt::print(file, "\n{}\t", fitted[j]->name);
        // Runs up to and including the diagonal, as the matrix is symmetric.
        for (std::size_t k = 0; k <= j; ++k)
            fmt::print(file, "{}\t", fullNumber(usable ? covarianceAt(results, j, k) : 0.0));
    }
    std::fputs("\n\n", file);

    // Starts the trace's line of the summary with the series value, 0 when the trace has none, so
    // that the columns stay in place.
    summary += fullNumber(seriesValue.value_or(0.0)) + "\t";
    // Value and error in turn, with tabs between them and a line break after the last. Two
    // parameters at 288 K give "288", value, error, value, error, which fits the heading of one
    // name and one "sigma" for each parameter.
    for (std::size_t i = 0; i < fitted.size(); ++i)
        summary += fullNumber(fitted[i]->value) + "\t" + analyticErrorText(*fitted[i], scale) +
                   (i + 1 < fitted.size() ? "\t" : "\n");
    // The loop writes the line break with the last parameter; without parameters it has to be
    // added here, or the next trace would continue the line.
    if (fitted.empty()) summary += "\n";
}

void writeAnalyticBody(std::FILE* file, const FitExportInput& input, int repo, const AnalyticLayout& layout)
{
    const kinetics::System& model = *input.model;
    const fitting::FitResults& results = *input.fitResults;
    fmt::print(file, "Fit Function : {}.\n", analyticFunctionText(*input.fitConfig));
    if (repo)
        fmt::print(file, "Fit Domain   : {} data traces.\n", layout.traces);
    else
        fmt::print(file, "Fit Domain   : {} observable(s) over {} experiment(s).\n", layout.traces,
                   std::max(static_cast<int>(layout.series.size()), 1));
    fmt::print(file, "Fit Time     : {:.3f} seconds\n\n", results.elapsedSeconds);
    fmt::print(file, "Total Chi2   : {:g}\n", results.chi2);
    std::fputs("Experiment   : ", file);
    if (layout.experiment)
        fmt::print(file, "Exp{} (id={})\n\n", *layout.experiment + 1, *layout.experimentId);
    else
        std::fputs("(None - Fitting Repository Data)\n\n", file);

    // The results for single traces are used only when there is exactly one for each trace.
    // Otherwise any index into them could be wrong, and each section shows the overall results
    // instead.
    const bool perTrace =
        layout.seriesFit && results.batchResults.size() == static_cast<std::size_t>(layout.traces);
    std::string summary;
    for (int trace = 0; trace < layout.traces; ++trace) {
        const fitting::FitResults& traceResults =
            perTrace ? results.batchResults[static_cast<std::size_t>(trace)] : results;
        writeAnalyticSection(file, model, layout, trace, traceResults, summary);
    }
    // Without a quantity that varies the summary would have no first column, so the gathered lines
    // are dropped.
    if (!layout.seriesParameter) return;

    std::fputs("\n", file);
    std::fputs(kAnalyticRule, file);
    std::fputs("Series Summary:\n\n", file);
    fmt::print(file, "{}\t", layout.seriesAbbreviation);
    // The heading takes its names from the first trace; the summary fits under it as long as the
    // traces fitted the same parameters in the same order. A series parameter implies a series of
    // at least two, so batchResults is not empty when perTrace holds.
    const fitting::FitResults& first = perTrace ? results.batchResults.front() : results;
    for (const ParameterResult* p : fittedParameters(first)) fmt::print(file, "{}\tsigma\t", p->name);
    std::fputs("\n", file);
    std::fputs(summary.c_str(), file);
}

}  // namespace

// Returns the path of the written report, or an empty string when something needed is missing or
// the report could not be committed. Figures are extras: whether they are drawn or not does not
// change what is returned.
std::string exportFitResults(const FitExportInput& input, int fitToModel, int repo, const std::string& path,
                             const std::string& plotcfg)
{
    if (path.empty() || !input.model || !input.fitConfig || !input.fitResults) return {};
    // The report may go to another path than `path`, while the names of the figures are always
    // built from `path`.
    const std::string reportPath = !input.autotest && pythonEnsureAvailable() ? textAndCfgPath(path) : path;

    MemoryExportFile report;
    std::FILE* file = report.get();
    // Stays empty for a fit to the model, and both figure steps below are then skipped.
    std::optional<AnalyticLayout> layout;
    if (file) {
        writeHead(file, input);
        if (fitToModel) {
            ModelFitReport(file, input).write();
        } else {
            layout = analyticLayout(*input.model, *input.fitConfig, *input.fitResults);
            writeAnalyticBody(file, input, repo, *layout);
        }
    }
    // Comes before any figure, because the plot functions read or refer to the report under
    // reportPath. When it fails, no figure is asked for.
    if (!report.commit(reportPath, path)) return {};

    const int function = input.fitConfig->function;
    if (layout && layout->seriesParameter && function >= 1 && function <= 8 && pythonEnsureAvailable()) {
        const std::string series = layout->experiment ? layout->seriesName : std::string("Concentration");
        // replace_extension drops the last extension and adds the dot itself: "fit.txt" becomes
        // "fit.rate.eps" and "fit.amp.eps".
        const auto figure = [&path](const char* name) {
            return std::filesystem::path(path).replace_extension(name).string();
        };
        plotRateVsConc(reportPath, figure("rate.eps"), series, "Rate", "b", 1);
        // Function 1 gets the figure of its rate only; functions 2 to 8 get one of the amplitudes
        // as well.
        if (function != 1) plotRateVsConc(reportPath, figure("amp.eps"), series, "Amplitude", "a", 1);
    }

    // The figure of the fit needs an experiment, and also the run state, the simulation and the
    // settings, which a caller may leave null to have the report alone.
    if (layout && layout->experiment && input.runState && input.simulation && input.settings) {
        const std::string figure = std::filesystem::path(path).replace_extension(".eps").string();
        exportPellanAnalyticFit(*input.model, *input.fitConfig, *input.runState, input.fitRunning,
                                *input.fitResults, *input.simulation, input.settings->simulation,
                                *layout->experiment, reportPath, figure, plotcfg.empty() ? "none" : plotcfg,
                                input.fitConfig->data == 2, repo != 0);
    }
    return reportPath;
}

// Describes the fitter and its options, one per line, for the head of the report. The line naming
// the configuration is written only on request, and an empty name then reads "gsl".
std::string testConfigurationDescription(bool withConfiguration, const fitting::ConstraintUIData& constraints,
                                         const fitting::SolverSettings& solver,
                                         const kinetics::SimulationSettings& /*simulation*/,
                                         const std::string& configName)
{
    std::string out;
    if (withConfiguration) out += fmt::format("Config      : {}\n", configName.empty() ? "gsl" : configName);
    const char* fitter = solver.fitWhichFitter == 0 ? "GSL" : solver.fitWhichFitter == 1 ? "Levmar" : "Other";
    out += fmt::format("Fitter      : {}.\n", fitter);
    // The options that follow belong to Levmar alone; for the other fitters the text ends here.
    if (solver.fitWhichFitter != 1) return out;
    out += fmt::format("Levmar Box  : {}.\n", solver.fitLevmarBox);
    out += fmt::format("Levmar Ln   : {}.\n", solver.fitLevmarLn);
    out += fmt::format("Levmar Cycle: {}.\n", solver.fitLevmarCycle);
    // The constraints are listed, numbered from 1, only while the option is on, so that
    // constraints that had no part in the fit do not appear. The linear paths below follow the
    // same rule.
    if (solver.fitLevmarCycle != 0)
        for (std::size_t i = 0; i < constraints.cycles.size(); ++i)
            out += fmt::format("  {}: {}\n", i + 1, constraints.cycles[i].description);
    out += fmt::format("Levmar Linear: {}.\n", solver.fitLevmarLinear);
    if (solver.fitLevmarLinear != 0)
        for (std::size_t i = 0; i < constraints.paths.size(); ++i)
            out += fmt::format("  {}: {}\n", i + 1, constraints.paths[i].description);
    out += fmt::format("fitLevmarInitialMu: {:g}.\n", solver.fitLevmarInitialMu);
    out += fmt::format("fitLevmarTol1: {:g}.\n", solver.fitLevmarTol1);
    out += fmt::format("fitLevmarTol2: {:g}.\n", solver.fitLevmarTol2);
    out += fmt::format("fitLevmarTol3: {:g}.\n", solver.fitLevmarTol3);
    return out;
}

}  // namespace mox
