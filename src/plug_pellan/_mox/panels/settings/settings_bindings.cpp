/*
 * Ties layout widgets to the fields of a settings copy and routes an edited field back to the
 * session. The binding lists hold raw pointers into the copy the caller passes, so it must stay
 * alive and at its address while an editor uses them. Check states are computed once, during the
 * call, so a later change of the copy needs a new list. Edits run the other way: the apply
 * functions expect the new value in the copy already and pick the session setter by field name.
 */
#include "plug_pellan/_mox/panels/settings/settings_bindings.h"

namespace mox::panels {
namespace {

SettingsWidgetBinding check(std::string_view widget, bool on) { return {widget, on ? 1 : 0, nullptr}; }
SettingsWidgetBinding editor(std::string_view widget, void* value) { return {widget, -1, value}; }

}  // namespace

std::vector<SettingsWidgetBinding> solverWidgetBindings(fitting::SolverSettings& copy)
{
    // The three solver checks come from one number: fitSolver 1 gives 0, 1, 0, and a value outside
    // 0 to 2 leaves all three at 0.
    return {
        check("useLevmarFitter", copy.fitWhichFitter == 1),
        check("fitSolverClassic", copy.fitSolver == 0),
        check("fitSolverModern", copy.fitSolver == 1),
        check("fitSolverFast", copy.fitSolver == 2),
        check("levmarBox", copy.fitLevmarBox == 1),
        check("levmarLn", copy.fitLevmarLn == 1),
        check("levmarCycle", copy.fitLevmarCycle == 1),
        check("levmarLinear", copy.fitLevmarLinear == 1),
        editor("levmarInitialMu", &copy.fitLevmarInitialMu),
        editor("levmarTol1", &copy.fitLevmarTol1),
        editor("levmarTol2", &copy.fitLevmarTol2),
        editor("levmarTol3", &copy.fitLevmarTol3),
        // Both analytic panels show the one degree the session keeps.
        editor("polynomialDegree", &copy.fitPolynomialDegree),
        editor("rd_polynomialDegree", &copy.fitPolynomialDegree),
    };
}

std::vector<SettingsWidgetBinding> varidomeWidgetBindings(fitting::VaridomeSettings& copy)
{
    return {
        editor("varidomeSSEThreshold", &copy.varidomeSSETolerance),
        editor("varidomeGridRes", &copy.varidomeGridSteps),
        editor("varidomeMaxParamMult", &copy.varidomeSearchMultMax),
        editor("varidomeMinParamMult", &copy.varidomeSearchMultMin),
        editor("paramBoundsThreshold", &copy.varidomeColorBoundary),
    };
}

bool applyVaridomeFieldEdit(mox::session::ProjectSession& session, const fitting::VaridomeSettings& copy,
                            std::string_view field)
{
    // These are field names, not the widget names of the binding list: varidomeGridSteps is shown
    // by "varidomeGridRes" but arrives here as "gridSteps".
    if (field == "sseTolerance") {
        session.setVaridomeSseTolerance(copy.varidomeSSETolerance);
    } else if (field == "gridSteps") {
        session.setVaridomeGridSteps(copy.varidomeGridSteps);
    } else if (field == "searchMultMax" || field == "searchMultMin") {
        // The session takes the pair together.
        session.setVaridomeSearchMultiples(copy.varidomeSearchMultMin, copy.varidomeSearchMultMax);
    } else if (field == "colorBoundary") {
        session.setVaridomeColorBoundary(copy.varidomeColorBoundary);
    } else {
        // An unknown name ends here before a setter has run.
        return false;
    }
    return true;
}

bool applySimulationFieldEdit(mox::session::ProjectSession& session, const kinetics::SimulationSettings& copy,
                              std::string_view field)
{
    if (field != "exportDataSigma") return false;
    session.setExportDataSigma(copy.simExportDataSigma);
    return true;
}

}  // namespace mox::panels
