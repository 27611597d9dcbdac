// The fit panel's "Thermodynamic cycles (product of K)" list on the square
// A + L = AL, A = B, B + L = BL, AL = BL: the product of the equilibrium
// constants k+ / k- around the cycle as its text runs, from the current
// constants, before a fit and after a fit under the cycle constraint is
// accepted (1 under detailed balance). The expected products come from a
// table of the step constants typed here.

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "plug_pellan/_mox/ui/fit/model_fit_fixture.h"
#include "plug_pellan/_mox/session/session_state.h"

namespace {

using mox::session::fittest::rate;

class CycleProductPanel : public fitui::ModelFitTest {
protected:
    // Rates 2i, 2i+1 of the pairs A + L = AL, A = B, B + L = BL, AL = BL.
    static void loadSquare(const std::vector<double>& rates)
    {
        xcore::document::ProjectDocument& d = documentForInPlaceEdits();
        d.model = kinetics::simtest::makeModel("A + L = AL\nA = B\nB + L = BL\nAL = BL", {{2.0}}, {"AL+BL"});
        d.model.repository = &d.repository;
        for (std::size_t r = 0; r < rates.size(); ++r)
            kinetics::simtest::setRate(d.model, static_cast<int>(r), rates[r]);
        kinetics::simtest::setInitial(d.model, 0, 0, {{"A", 1.0}, {"L", 2.0}});
        kinetics::Experiment& e = d.model.experiments[0];
        for (kinetics::ParameterInfo& p : e.parameters)
            if (p.kind == kinetics::ParameterKind::InitialConcentration) p.fit = false;
        e.metadata.integratorErrorTolerance = 1e-8;
        // A rise to 0.8 that the fit follows whatever it makes of the cycle.
        kinetics::Trace measured(1, 21);
        for (int i = 0; i <= 20; ++i) measured.addColumn(0.1 * i, {0.8 * (1.0 - std::exp(-1.5 * 0.1 * i))});
        e.mixsteps[0].dataRefs.resize(1);
        e.mixsteps[0].dataRefs[0].traceId = d.repository.add(std::move(measured));
        theSession().documentReplaced();
        theSession().apply(mox::session::SelectExperiment{0});
    }

    // The product of the step constants along the cycle's text, states joined
    // by "=", as "BL=B+L;B=A;A+L=AL=BL": a state "X;Y" is reached as X and left
    // as Y, and the ligand L stands beside its partner.
    static double productAlong(const std::string& description, const kinetics::System& model)
    {
        const double K1 = rate(model, 0) / rate(model, 1), K2 = rate(model, 2) / rate(model, 3);
        const double K3 = rate(model, 4) / rate(model, 5), K4 = rate(model, 6) / rate(model, 7);
        const std::map<std::pair<std::string, std::string>, double> step = {
            {{"A", "AL"}, K1}, {{"AL", "A"}, 1 / K1}, {{"A", "B"}, K2},   {{"B", "A"}, 1 / K2},
            {{"B", "BL"}, K3}, {{"BL", "B"}, 1 / K3}, {{"AL", "BL"}, K4}, {{"BL", "AL"}, 1 / K4},
        };
        const auto withoutLigand = [](std::string name) {
            if (name.size() > 2 && name.compare(name.size() - 2, 2, "+L") == 0) name.resize(name.size() - 2);
            return name;
        };
        std::vector<std::pair<std::string, std::string>> states;  // (reached as, left as)
        std::istringstream in(description);
        for (std::string state; std::getline(in, state, '=');) {
            const std::size_t semicolon = state.find(';');
            states.emplace_back(withoutLigand(state.substr(0, semicolon)),
                                withoutLigand(semicolon == std::string::npos ? state : state.substr(semicolon + 1)));
        }
        EXPECT_EQ(states.size(), 5u) << description;
        EXPECT_EQ(states.front().first, states.back().first) << description;
        double product = 1.0;
        for (std::size_t i = 0; i + 1 < states.size(); ++i) {
            const auto it = step.find({states[i].second, states[i + 1].first});
            if (it == step.end()) {
                ADD_FAILURE() << "no step " << states[i].second << " -> " << states[i + 1].first << " in "
                              << description;
                return NAN;
            }
            product *= it->second;
        }
        return product;
    }

    // The panel's one cycle: its text and the product shown beside it.
    static std::pair<std::string, std::string> shownCycle(ZUI* panel)
    {
        projectui::send("type=Mox_UpdateThermodynamicEqProduct");
        if (!panel->headChild || !panel->headChild->next) {
            ADD_FAILURE() << "no cycle row";
            return {};
        }
        return {panel->headChild->getS("text", ""), panel->headChild->next->getS("text", "")};
    }
};

TEST_F(CycleProductPanel, ShowsTheProductOfEquilibriumConstantsBeforeAndAfterAConstrainedFit)
{
    ZUI* panel = widget("thermoCyclesPanel", "ZUI");
    // K1 = 2, K2 = K3 = K4 = 1: every step's constant is a power of 2 and the cycle's product is 2 or 1/2.
    loadSquare({4.0, 2.0, 2.0, 2.0, 8.0, 8.0, 1.0, 1.0});
    theSession().setFitter(1);
    theSession().setLevmarConstraints(1, 1, 1, 0);
    projectui::send("type=Mox_UpdateThermodynamicCyclesForSystem");
    take();
    ASSERT_EQ(mox::session::stateOf(theSession()).constraintUI.cycles.size(), 1u);

    const auto [description, before] = shownCycle(panel);
    const double expected = productAlong(description, theDocument().model);
    EXPECT_NEAR(std::abs(std::log2(expected)), 1.0, 1e-12) << description;
    EXPECT_EQ(before, fmt::format("{:.3f}", expected)) << description;

    fitToCompletion();
    const fitting::FitResults& fit = *theSession().lastFitResults();
    ASSERT_EQ(fit.cycleProducts, "1.00") << fit.stopReasonDetail;
    projectui::send("type=Mox_CopyFitToModel");
    EXPECT_EQ(projectui::ofType(take(), "Mox_UpdateThermodynamicEqProduct").size(), 1u);
    // The accepted constants moved, and obey the cycle.
    EXPECT_NE(rate(theDocument().model, 0), 4.0);
    const double accepted = productAlong(description, theDocument().model);
    EXPECT_NEAR(accepted, 1.0, 1e-6);
    const auto [same, after] = shownCycle(panel);
    EXPECT_EQ(same, description);
    EXPECT_EQ(after, fmt::format("{:.3f}", accepted));
    EXPECT_EQ(after, "1.000");
}

}  // namespace
