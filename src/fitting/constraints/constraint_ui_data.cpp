/*
 * Gathers a model's thermodynamic cycles and user paths together with the equilibrium product of
 * each. The lists are filled first and the products computed from them afterwards, so each product
 * vector is parallel to its list, and changing a list calls for another updateProducts.
 */
#include "fitting/constraints/constraint_ui_data.h"

#include "fitting/constraints/cycle_graph.h"
#include "fitting/constraints/cycle_products.h"
#include "fitting/constraints/cycle_rank.h"
#include "fitting/constraints/path_constraints.h"
#include "fitting/constraints/thermodynamic_cycles.h"
#include "kinetics/model/system.h"
#include "kinetics/parameters/parameter_queries.h"

namespace fitting {

void ConstraintUIData::initCycles(const kinetics::System& model)
{
    cycles.clear();
    cycleProducts.clear();
    const auto found = findThermodynamicCycles(model);
    // Both cycle vectors are already cleared here, so a model without cycles ends with neither old
    // cycles nor old products.
    if (found.empty()) return;
    cycles = selectIndependentCycles(found, static_cast<int>(model.reactions.size()));
    orientCycles(cycles, model);
    cycleProducts.assign(cycles.size(), 1.0);
}

void ConstraintUIData::updateProducts(const std::vector<double>& rates)
{
    cycleProducts = computeEquilibriumProducts(cycles, rates);
    pathProducts = computeEquilibriumProducts(paths, rates);
}

void ConstraintUIData::clear()
{
    cycles.clear();
    paths.clear();
    cycleProducts.clear();
    pathProducts.clear();
}

std::vector<double> modelRateValues(const kinetics::System& model)
{
    std::vector<double> values;
    for (const kinetics::ParameterInfo* p : kinetics::getParametersByKind(model, kinetics::ParameterKind::RateConstant)) {
        values.push_back(p->value);
    }
    return values;
}

ConstraintUIData buildConstraintUI(const kinetics::System& model)
{
    ConstraintUIData data;
    data.initCycles(model);
    const std::string text = model.metadata.pathConstraintsReactionText.value_or(std::string());
    data.paths = preparePathConstraints(text, model).paths;
    // Comes last because it reads both lists; it also replaces the placeholder 1.0 products left
    // by initCycles.
    data.updateProducts(modelRateValues(model));
    return data;
}

}  // namespace fitting
