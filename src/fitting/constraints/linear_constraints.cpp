/*
 * Turns reaction cycles into rows of a linear system in the logarithms of the fitted rate
 * constants. buildThermodynamicConstraints searches the model's cycles, keeps an independent
 * subset, orients it and hands it to buildConstraintSystem, which looks up the parameters by name
 * and moves what is not fitted to the right-hand side. Rank is tested again there in the columns
 * of the fitting array, since fixing or linking rates can make cycles dependent that were
 * independent over all rate constants. combineConstraintSystems stacks two finished systems over
 * the same columns.
 */
#include "fitting/constraints/linear_constraints.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>

#include <Eigen/Dense>
#include <spdlog/spdlog.h>

#include "fitting/constraints/cycle_graph.h"
#include "fitting/constraints/cycle_rank.h"
#include "fitting/constraints/thermodynamic_cycles.h"
#include "kinetics/model/system.h"

namespace fitting {

namespace {

constexpr double kLogFloor = 1e-15;

// ln of a value floored at 1e-15; NaN takes the floor too.
double flooredLog(double v)
{
    return std::log(v > kLogFloor ? v : kLogFloor);
}

bool fitted(ConstraintType c)
{
    return c != ConstraintType::Ratio && c != ConstraintType::Fixed;
}

// The input is row-major: with 3 columns, entry (1, 2) is a[5]. It must hold at least rows * cols
// values.
Eigen::MatrixXd rowsAsMatrix(const std::vector<double>& a, Eigen::Index rows, Eigen::Index cols)
{
    Eigen::MatrixXd m(rows, cols);
    for (Eigen::Index i = 0; i < rows; ++i) {
        for (Eigen::Index j = 0; j < cols; ++j) m(i, j) = a[static_cast<std::size_t>(i * cols + j)];
    }
    return m;
}

}  // namespace

LinearConstraints buildConstraintSystem(const std::vector<ReactionCycle>& cycles, const FitParameterVector& params)
{
    LinearConstraints out;
    const auto n = static_cast<std::int32_t>(params.fittingArray.size());
    out.cols = n;
    if (cycles.empty() || n == 0) return out;

    std::vector<double> row(static_cast<std::size_t>(n));
    for (const ReactionCycle& cycle : cycles) {
        std::fill(row.begin(), row.end(), 0.0);
        double rhs = std::log(cycle.product);

        std::map<std::int32_t, std::int32_t> pairs;
        for (std::size_t k = 0; k < cycle.reactions.size(); ++k) {
            pairs[(cycle.reactions[k] / 2) * 2] = k < cycle.signs.size() ? cycle.signs[k] : 0;
        }
        // Adds w * ln k of one rate constant to the equation. With product 1, a fitted k+ at index
        // 0 and k- fixed at 2, the row gets 1 at index 0 and the right-hand side becomes 0 + ln 2,
        // so the equation holds k+ at 2.
        auto addTerm = [&](std::int32_t reaction, double w) {
            const FitParameter* p = params.paramByName(formatRateName(reaction));
            if (!p) return;
            if (fitted(p->constraint)) {
                if (p->fitIndex >= 0 && p->fitIndex < n) row[static_cast<std::size_t>(p->fitIndex)] += w;
            } else if (p->constraint == ConstraintType::Fixed) {
                rhs -= w * flooredLog(p->value);
            } else {
                const FitParameter* master = params.paramByName(p->ratioMaster);
                if (!master) return;
                if (fitted(master->constraint) && master->fitIndex >= 0 && master->fitIndex < n) {
                    // The follower is ratio * master, so its logarithm splits into the master's
                    // column and a constant; a ratio of 3 with w = 1 lowers rhs by ln 3.
                    row[static_cast<std::size_t>(master->fitIndex)] += w;
                    rhs -= w * flooredLog(p->ratio);
                } else {
                    rhs -= w * (flooredLog(master->value) + flooredLog(p->ratio));
                }
            }
        };
        for (const auto& [f, s] : pairs) {
            addTerm(f, s);
            addTerm(f + 1, -s);
        }

        // Terms can cancel: if k- follows a fitted k+ by a ratio, the master's column gets 1 - 1 =
        // 0 and no unknown is left to constrain.
        if (std::all_of(row.begin(), row.end(), [](double v) { return v == 0.0; })) continue;
        if (!std::isfinite(rhs)) {
            // ln of a target of 0 or less (or of an infinite fixed value) would
            // hand the solver an equation no point satisfies.
            spdlog::warn("Constraint '{}' skipped: target product {} gives no finite logarithm.", cycle.description,
                         cycle.product);
            continue;
        }
        if (out.rows > 0) {
            Eigen::MatrixXd stacked(out.rows + 1, n);
            stacked.topRows(out.rows) = rowsAsMatrix(out.A, out.rows, n);
            for (std::int32_t j = 0; j < n; ++j) stacked(out.rows, j) = row[static_cast<std::size_t>(j)];
            if (!isFullRowRank(stacked)) continue;
        }
        out.A.insert(out.A.end(), row.begin(), row.end());
        out.b.push_back(rhs);
        out.labels.push_back(cycle.description);
        ++out.rows;
    }
    return out;
}

LinearConstraints buildThermodynamicConstraints(const kinetics::System& model, const FitParameterVector& params)
{
    const auto cycles = findThermodynamicCycles(model);
    if (cycles.empty()) return {};
    auto independent = selectIndependentCycles(cycles, static_cast<int>(model.reactions.size()));
    if (independent.empty()) return {};
    // Must precede the row building, which copies each cycle's signs and description into its row
    // and label.
    orientCycles(independent, model);
    return buildConstraintSystem(independent, params);
}

CombineResult combineConstraintSystems(const LinearConstraints& first, const LinearConstraints& second)
{
    CombineResult result;
    const std::int32_t cols = first.cols;
    result.constraints.cols = cols;
    const std::int64_t rows = static_cast<std::int64_t>(first.rows) + second.rows;
    // More equations than unknowns cannot be independent, so the rank test is not reached.
    if (rows > cols) {
        result.status = 2;
        return result;
    }
    // Rows of different lengths cannot be stacked; reading them as if they could
    // would run past the shorter system's coefficients.
    const auto expected = [cols](const LinearConstraints& s) {
        // Only sizes are compared, so a system with no rows and empty vectors passes whatever its
        // own cols says.
        return s.rows >= 0 && s.A.size() == static_cast<std::size_t>(s.rows) * static_cast<std::size_t>(cols) &&
               s.b.size() == static_cast<std::size_t>(s.rows);
    };
    LinearConstraints& c = result.constraints;
    if (expected(first) && expected(second)) {
        c.rows = static_cast<std::int32_t>(rows);
        c.A = first.A;
        c.A.insert(c.A.end(), second.A.begin(), second.A.end());
        c.b = first.b;
        c.b.insert(c.b.end(), second.b.begin(), second.b.end());
        c.labels = first.labels;
        c.labels.insert(c.labels.end(), second.labels.begin(), second.labels.end());
        if (isFullRowRank(rowsAsMatrix(c.A, c.rows, cols))) return result;
    }
    result.status = 1;
    // Drops whatever was stacked, so a result with status 1 carries no constraints.
    result.constraints = LinearConstraints{};
    return result;
}

}  // namespace fitting
