// Settings of the session: clamping setters, wholesale replacement, the fit
// pool's size and the notify callbacks.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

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
    const std::ptrdiff_t offset =
        reinterpret_cast<const char*>(&(record.*member)) - reinterpret_cast<const char*>(&record);
    for (const auto& row : rows) {
        const kinetics::SettingSlot slot = settingSlot(row);
        if (slot.intMember == offset || slot.floatMember == offset || slot.doubleMember == offset) {
            kinetics::storeSetting(&record, slot, value);
            return;
        }
    }
    record.*member = static_cast<Member>(value);
}

// The settings as the file stores them.
std::vector<std::uint8_t> storedForm(const xcore::Settings& settings)
{
    v2::HashTable table(64);
    xcore::encode(settings, table);
    return v2::pack(table);
}

template <class Member>
void setSolver(xcore::Settings& s, Member fitting::SolverSettings::*m, double v)
{
    setByMember(fitting::solverSettingsSchema(), s.solver, m, v);
}
template <class Member>
void setVaridome(xcore::Settings& s, Member fitting::VaridomeSettings::*m, double v)
{
    setByMember(fitting::varidomeSettingsSchema(), s.varidome, m, v);
}
template <class Member>
void setSimulation(xcore::Settings& s, Member kinetics::SimulationSettings::*m, double v)
{
    setByMember(kinetics::simulationSettingsSchema(), s.simulation, m, v);
}
template <class Member>
void setPlotStyle(xcore::Settings& s, Member kinetics::PlotStyleSettings::*m, double v)
{
    setByMember(kinetics::plotStyleSettingsSchema(), s.plotStyle, m, v);
}

}  // namespace

void ProjectSession::replaceSettings(const xcore::Settings& next)
{
    resizeFitPool(next.varidome.varidomeMaxThreads);
    settings = next;
    settingsUpdated();
}

void ProjectSession::markUnsavedIfSettingsChanged(const xcore::Settings& before)
{
    if (storedForm(before) != storedForm(settings)) markUnsavedChanges();
}

void ProjectSession::installSettings(const xcore::Settings& next)
{
    resizeFitPool(next.varidome.varidomeMaxThreads);
    settings = next;
    settingsUpdated();
}

void ProjectSession::resizeFitPool(int threads)
{
    if (threads < 1) threads = fitting::defaultPoolSize(hardwareThreads ? hardwareThreads() : 0u);
    if (fitPool && fitPool->get_thread_count() == static_cast<unsigned>(threads)) return;
    if (jobBusy(fitState) || jobBusy(varidomeState)) return;
    if (fitThread.joinable()) fitThread.join();
    joinVaridomeWorker();
    auto next = std::make_unique<xcore::WorkerPool>(static_cast<unsigned>(threads));
    std::swap(fitPool, next);
    next.reset();  // waits for tasks still queued on the old pool
}

void ProjectSession::setVaridomeSseTolerance(double value)
{
    setVaridome(settings, &fitting::VaridomeSettings::varidomeSSETolerance, value);
    settingsUpdated();
}

void ProjectSession::setVaridomeGridSteps(int value)
{
    setVaridome(settings, &fitting::VaridomeSettings::varidomeGridSteps, value);
    settingsUpdated();
}

void ProjectSession::setNonlinearChi2Map(int value)
{
    setVaridome(settings, &fitting::VaridomeSettings::varidomeNonlinearChi2Map, value);
    settingsUpdated();
}

void ProjectSession::setVaridomeSearchMultiples(double minimum, int maximum)
{
    setVaridome(settings, &fitting::VaridomeSettings::varidomeSearchMultMin, minimum);
    setVaridome(settings, &fitting::VaridomeSettings::varidomeSearchMultMax, maximum);
    settingsUpdated();
}

void ProjectSession::setVaridomeColorBoundary(double value)
{
    setVaridome(settings, &fitting::VaridomeSettings::varidomeColorBoundary, value);
    settingsUpdated();
}

void ProjectSession::setVaridomeExportMultiple(double value)
{
    settings.varidome.exportMultiple = value;
    settingsUpdated();
}

void ProjectSession::setIncludeNonRateParams(int value)
{
    settings.varidome.includeNonRateParameters = value;
    settingsUpdated();
}

void ProjectSession::setFitter(int value)
{
    setSolver(settings, &fitting::SolverSettings::fitWhichFitter, value);
    settingsUpdated();
}

void ProjectSession::setFitSolver(int value)
{
    setSolver(settings, &fitting::SolverSettings::fitSolver, value);
    settingsUpdated();
}

void ProjectSession::setLevmarConstraints(int box, int ln, int cycle, int linear)
{
    setSolver(settings, &fitting::SolverSettings::fitLevmarBox, box);
    setSolver(settings, &fitting::SolverSettings::fitLevmarLn, ln);
    setSolver(settings, &fitting::SolverSettings::fitLevmarCycle, cycle);
    setSolver(settings, &fitting::SolverSettings::fitLevmarLinear, linear);
    settingsUpdated();
}

void ProjectSession::setLevmarTolerances(double initialMu, double tol1, double tol2, double tol3)
{
    setSolver(settings, &fitting::SolverSettings::fitLevmarInitialMu, initialMu);
    setSolver(settings, &fitting::SolverSettings::fitLevmarTol1, tol1);
    setSolver(settings, &fitting::SolverSettings::fitLevmarTol2, tol2);
    setSolver(settings, &fitting::SolverSettings::fitLevmarTol3, tol3);
    settingsUpdated();
}

void ProjectSession::setPolynomialDegree(int value)
{
    setSolver(settings, &fitting::SolverSettings::fitPolynomialDegree, value);
    settingsUpdated();
}

void ProjectSession::setConcentrationBoundaryPercent(double value)
{
    settings.solver.concentrationBoundaryPercent = value;
    settingsUpdated();
}

void ProjectSession::setPlotOverlay(int varidomeBounds, int stdErrBounds, int bestModelFit)
{
    setSimulation(settings, &kinetics::SimulationSettings::plotVaridomeBoundsTraces, varidomeBounds);
    setSimulation(settings, &kinetics::SimulationSettings::plotStdErrBoundsTraces, stdErrBounds);
    setSimulation(settings, &kinetics::SimulationSettings::plotBestModelFit, bestModelFit);
    settingsUpdated();
}

void ProjectSession::setExportDataSigma(int value)
{
    setSimulation(settings, &kinetics::SimulationSettings::simExportDataSigma, value);
    settingsUpdated();
}

void ProjectSession::setPlotPalette(int background, int legend, int axis, int major, int minor)
{
    setPlotStyle(settings, &kinetics::PlotStyleSettings::plotBackground, background);
    setPlotStyle(settings, &kinetics::PlotStyleSettings::plotLegend, legend);
    setPlotStyle(settings, &kinetics::PlotStyleSettings::plotAxis, axis);
    setPlotStyle(settings, &kinetics::PlotStyleSettings::plotMajor, major);
    setPlotStyle(settings, &kinetics::PlotStyleSettings::plotMinor, minor);
    settingsUpdated();
}

void ProjectSession::setSimulationNotify(JobNotify notify)
{
    simulationNotify = nullptr;
    simulationNotify = std::move(notify);
}

void ProjectSession::setVaridomeNotify(JobNotify notify)
{
    varidomeNotify = nullptr;
    varidomeNotify = std::move(notify);
}

void ProjectSession::setVaridomeProgressNotify(JobNotify notify)
{
    varidomeProgressNotify = nullptr;
    varidomeProgressNotify = std::move(notify);
}

}  // namespace mox::session
