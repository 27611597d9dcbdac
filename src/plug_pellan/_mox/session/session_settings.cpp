// Settings of the session: clamping setters, wholesale replacement, the fit
// pool's size and the notify callbacks.

#include <cstddef>
#include "plug_pellan/_mox/session/session_state.h"
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "fitting/config/varidome_settings.h"
#include "fitting/evaluation/fit_thread_state.h"
#include "kinetics/table/hash_table.h"
#include "plug_pellan/_mox/session/project_session.h"

namespace mox::session {
namespace {

// Clamps by the row that describes the member (found by its position in the
// record) and stores; a member without a row takes the value unchanged.
template <class Rows, class Record, class Member>
void setByMember(const Rows& rows, Record& record, Member Record::*member, double value)
{
    // The byte distance of the member from the start of its record, the form in which the schema
    // rows name their members. It ties the two together without a second list of names.
    const std::ptrdiff_t offset =
        reinterpret_cast<const char*>(&(record.*member)) - reinterpret_cast<const char*>(&record);
    for (const auto& row : rows) {
        const kinetics::SettingSlot slot = settingSlot(row);
        // A slot carries one offset per value type, and a match on any of them identifies the row;
        // the first matching row wins.
        if (slot.intMember == offset || slot.floatMember == offset || slot.doubleMember == offset) {
            kinetics::storeSetting(&record, slot, value);
            return;
        }
    }
    // The cast follows the member's type, so 2.9 stored into an int member becomes 2.
    record.*member = static_cast<Member>(value);
}

// The state_->settings as the file stores them.
std::vector<std::uint8_t> storedForm(const xcore::Settings& settings)
{
    // Comparing packed bytes spares a field-by-field comparison that would need extending with
    // each new setting. A field that encode does not write makes no difference here.
    v2::HashTable table(64);
    xcore::encode(settings, table);
    return v2::pack(table);
}

// Clamps by the schema of the part of the state_->settings the member belongs to.
template <class Part, class Member>
void setClamped(xcore::Settings& s, Member Part::*m, double v)
{
    // The part is chosen at compile time from the member pointer's class. The last branch is for
    // plot style; a member of some further record type would fail to compile there, as record and
    // member would disagree, so a new part needs its own branch.
    if constexpr (std::is_same_v<Part, fitting::SolverSettings>)
        setByMember(fitting::solverSettingsSchema(), s.solver, m, v);
    else if constexpr (std::is_same_v<Part, fitting::VaridomeSettings>)
        setByMember(fitting::varidomeSettingsSchema(), s.varidome, m, v);
    else if constexpr (std::is_same_v<Part, kinetics::SimulationSettings>)
        setByMember(kinetics::simulationSettingsSchema(), s.simulation, m, v);
    else
        setByMember(kinetics::plotStyleSettingsSchema(), s.plotStyle, m, v);
}

}  // namespace

void ProjectSession::replaceSettings(const xcore::Settings& next)
{
    // The pool is sized from the incoming settings, before they are stored; settingsUpdated comes
    // last, when the new values are in place.
    resizeFitPool(next.varidome.varidomeMaxThreads);
    state_->settings = next;
    settingsUpdated();
}

void ProjectSession::markUnsavedIfSettingsChanged(const xcore::Settings& before)
{
    // The argument must be a copy taken before the change: a reference to the live settings would
    // compare them with themselves and find no difference.
    if (storedForm(before) != storedForm(state_->settings)) markUnsavedChanges();
}

void ProjectSession::installSettings(const xcore::Settings& next)
{
    resizeFitPool(next.varidome.varidomeMaxThreads);
    state_->settings = next;
    settingsUpdated();
}

void ProjectSession::resizeFitPool(int threads)
{
    // A count below 1 asks for the default size, worked out from the hardware thread count, or
    // from 0 when no function supplies one.
    if (threads < 1) threads = fitting::defaultPoolSize(state_->hardwareThreads ? state_->hardwareThreads() : 0u);
    // An unchanged size keeps the pool and its threads, so storing unrelated settings costs
    // nothing here.
    if (state_->fitPool && state_->fitPool->get_thread_count() == static_cast<unsigned>(threads)) return;
    // A running fit or Varidome keeps the pool it started with. The callers above store the new
    // count all the same, so the pool takes that size at a later call made when neither is busy.
    if (jobBusy(state_->fitState) || jobBusy(state_->varidomeState)) return;
    // A job that is no longer busy can still have a thread to join. Both workers are joined before
    // the swap, so neither is still running when the old pool goes.
    if (state_->fitThread.joinable()) state_->fitThread.join();
    joinVaridomeWorker();
    // The new pool is built before the old one is given up: if its construction throws, the
    // session still has a working pool.
    auto next = std::make_unique<xcore::WorkerPool>(static_cast<unsigned>(threads));
    std::swap(state_->fitPool, next);
    next.reset();  // waits for tasks still queued on the old pool
}

void ProjectSession::setVaridomeSseTolerance(double value)
{
    // One that admits no fit but the best is not taken; the panels show the stored one again.
    if (fitting::sseToleranceRefusal(value).empty())
        setClamped(state_->settings, &fitting::VaridomeSettings::varidomeSSETolerance, value);
    settingsUpdated();
}

void ProjectSession::setVaridomeGridSteps(int value)
{
    // The integer passes through setClamped as a double, which holds a 32-bit int exactly, and is
    // converted back when stored.
    setClamped(state_->settings, &fitting::VaridomeSettings::varidomeGridSteps, value);
    settingsUpdated();
}

void ProjectSession::setNonlinearChi2Map(int value)
{
    setClamped(state_->settings, &fitting::VaridomeSettings::varidomeNonlinearChi2Map, value);
    settingsUpdated();
}

void ProjectSession::setVaridomeSearchMultiples(double minimum, int maximum)
{
    // Each of the two is clamped by its own schema row, and the single update follows once both
    // are stored.
    setClamped(state_->settings, &fitting::VaridomeSettings::varidomeSearchMultMin, minimum);
    setClamped(state_->settings, &fitting::VaridomeSettings::varidomeSearchMultMax, maximum);
    settingsUpdated();
}

void ProjectSession::setVaridomeColorBoundary(double value)
{
    setClamped(state_->settings, &fitting::VaridomeSettings::varidomeColorBoundary, value);
    settingsUpdated();
}

void ProjectSession::setVaridomeExportMultiple(double value)
{
    // Stored as given, without a schema row. It is not part of the Varidome digest, so changing it
    // does not make results stale.
    state_->settings.varidome.exportMultiple = value;
    settingsUpdated();
}

void ProjectSession::setIncludeNonRateParams(int value)
{
    state_->settings.varidome.includeNonRateParameters = value;
    settingsUpdated();
}

void ProjectSession::setFitter(int value)
{
    setClamped(state_->settings, &fitting::SolverSettings::fitWhichFitter, value);
    settingsUpdated();
}

void ProjectSession::setFitSolver(int value)
{
    setClamped(state_->settings, &fitting::SolverSettings::fitSolver, value);
    settingsUpdated();
}

void ProjectSession::setLevmarConstraints(int box, int ln, int cycle, int linear)
{
    // The four switches are stored before the one settingsUpdated call, so whatever reacts to it
    // sees the complete set and not a mixture of old and new.
    setClamped(state_->settings, &fitting::SolverSettings::fitLevmarBox, box);
    setClamped(state_->settings, &fitting::SolverSettings::fitLevmarLn, ln);
    setClamped(state_->settings, &fitting::SolverSettings::fitLevmarCycle, cycle);
    setClamped(state_->settings, &fitting::SolverSettings::fitLevmarLinear, linear);
    settingsUpdated();
}

void ProjectSession::setLevmarTolerances(double initialMu, double tol1, double tol2, double tol3)
{
    setClamped(state_->settings, &fitting::SolverSettings::fitLevmarInitialMu, initialMu);
    setClamped(state_->settings, &fitting::SolverSettings::fitLevmarTol1, tol1);
    setClamped(state_->settings, &fitting::SolverSettings::fitLevmarTol2, tol2);
    setClamped(state_->settings, &fitting::SolverSettings::fitLevmarTol3, tol3);
    settingsUpdated();
}

void ProjectSession::setPolynomialDegree(int value)
{
    setClamped(state_->settings, &fitting::SolverSettings::fitPolynomialDegree, value);
    settingsUpdated();
}

void ProjectSession::setConcentrationBoundaryPercent(double value)
{
    // Assigned directly, so no clamping takes place here, unlike the setters that go through
    // setClamped.
    state_->settings.solver.concentrationBoundaryPercent = value;
    settingsUpdated();
}

void ProjectSession::setPlotOverlay(int varidomeBounds, int stdErrBounds, int bestModelFit)
{
    // These overlay switches belong to the simulation settings and are clamped by that schema. The
    // fit digest takes simSmoothing3 alone from that record, so toggling an overlay leaves results
    // current.
    setClamped(state_->settings, &kinetics::SimulationSettings::plotVaridomeBoundsTraces, varidomeBounds);
    setClamped(state_->settings, &kinetics::SimulationSettings::plotStdErrBoundsTraces, stdErrBounds);
    setClamped(state_->settings, &kinetics::SimulationSettings::plotBestModelFit, bestModelFit);
    settingsUpdated();
}

void ProjectSession::setExportDataSigma(int value)
{
    setClamped(state_->settings, &kinetics::SimulationSettings::simExportDataSigma, value);
    settingsUpdated();
}

void ProjectSession::setPlotPalette(int background, int legend, int axis, int major, int minor)
{
    // Colours of the plot style record, the case that the last branch of setClamped handles.
    setClamped(state_->settings, &kinetics::PlotStyleSettings::plotBackground, background);
    setClamped(state_->settings, &kinetics::PlotStyleSettings::plotLegend, legend);
    setClamped(state_->settings, &kinetics::PlotStyleSettings::plotAxis, axis);
    setClamped(state_->settings, &kinetics::PlotStyleSettings::plotMajor, major);
    setClamped(state_->settings, &kinetics::PlotStyleSettings::plotMinor, minor);
    settingsUpdated();
}

void ProjectSession::setSimulationNotify(JobNotify notify)
{
    // The old callback is let go before the new one moves in, so the two are not held at once; the
    // other notify setters do the same. Passing an empty callback leaves none set.
    state_->simulationNotify = nullptr;
    state_->simulationNotify = std::move(notify);
}

void ProjectSession::setVaridomeNotify(JobNotify notify)
{
    state_->varidomeNotify = nullptr;
    state_->varidomeNotify = std::move(notify);
}

void ProjectSession::setVaridomeProgressNotify(JobNotify notify)
{
    state_->varidomeProgressNotify = nullptr;
    state_->varidomeProgressNotify = std::move(notify);
}

}  // namespace mox::session
