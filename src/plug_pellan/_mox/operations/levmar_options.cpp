/*
 * Keeps the four constraint switches of the solver settings consistent, whether one is toggled or
 * a model is loaded. Cycles and paths bring log rates and box bounds with them, and log rates go
 * off once neither cycles nor paths remain. On load the cycle step runs before the path step, and
 * both change the same settings.
 */
#include "plug_pellan/_mox/operations/levmar_options.h"

#include <string>

#include "fitting/constraints/constraint_ui_data.h"
#include "fitting/constraints/path_constraints.h"

namespace xcore::operations {

void applyLevmarOptionCascade(fitting::SolverSettings& s, int option, int value)
{
    std::int32_t* const switches[4] = {&s.fitLevmarBox, &s.fitLevmarLn, &s.fitLevmarCycle, &s.fitLevmarLinear};
    if (option < 0 || option > 3) return;
    // An unchanged value returns before the cascade, so the other switches are left alone.
    if (*switches[option] == value) return;
    *switches[option] = value;
    if (value != 0) {
        // Log rates and the constraints need box bounds; cycles and paths need log rates.
        s.fitLevmarBox = 1;
        if (option != 0) s.fitLevmarLn = 1;
    } else if (option == 0) {
        s.fitLevmarLn = 0;
        s.fitLevmarCycle = 0;
        s.fitLevmarLinear = 0;
    } else if (option == 1) {
        s.fitLevmarCycle = 0;
        s.fitLevmarLinear = 0;
    }
    // Turning log rates on by themselves does not last: option 1 with value 1 sets box and log
    // rates, then this line clears log rates again while box stays 1.
    if (s.fitLevmarCycle == 0 && s.fitLevmarLinear == 0) s.fitLevmarLn = 0;
}

void applyThermoCycleLoadConstraints(const kinetics::System& model, bool enable, fitting::SolverSettings& s)
{
    fitting::ConstraintUIData data;
    data.initCycles(model);
    if (data.cycles.empty()) {
        if (s.fitLevmarCycle != 0) {
            s.fitLevmarCycle = 0;
            if (s.fitLevmarLinear == 0) s.fitLevmarLn = 0;
        }
        // With no cycles there is nothing to constrain, whatever enable says.
        return;
    }
    if (enable && s.fitLevmarCycle != 1) {
        s.fitLevmarCycle = 1;
        s.fitLevmarLn = 1;
        s.fitLevmarBox = 1;
    }
}

bool applyEQPathLoadConstraints(const kinetics::System& model, fitting::SolverSettings& s)
{
    const std::string text = model.metadata.pathConstraintsReactionText.value_or(std::string());
    const bool hasPaths = !fitting::preparePathConstraints(text, model).paths.empty();
    const std::int32_t wanted = hasPaths ? 1 : 0;
    if (s.fitLevmarLinear == wanted) return false;
    s.fitLevmarLinear = wanted;
    if (!hasPaths) {
        if (s.fitLevmarCycle == 0) s.fitLevmarLn = 0;
        // Switching paths off is a change too, but the answer reports only switching on.
        return false;
    }
    s.fitLevmarLn = 1;
    s.fitLevmarBox = 1;
    return true;
}

bool applyLoadTimeFitConstraints(const document::ProjectDocument& document, Settings& settings)
{
    // The table's lookups are not const; asking for a key changes nothing.
    auto& options = const_cast<v2::HashTable&>(document.options);
    // The presence of this one key stands for the file having carried solver settings, in which
    // case its own cycle choice is kept.
    const bool fileHadSolverSettings = options.has("fitLevmarCycle");
    applyThermoCycleLoadConstraints(document.model, !fileHadSolverSettings, settings.solver);
    // Runs second because it reads the cycle switch: without paths, log rates stay on only if
    // cycles are still on.
    return applyEQPathLoadConstraints(document.model, settings.solver);
}

}  // namespace xcore::operations
