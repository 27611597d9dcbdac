#pragma once
// Small mass-action models and register files shared by the register-program tests.

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "kinetics/system.h"
#include "kinetics/vm_code.h"
#include "kinetics/vm_rate_law.h"

#include <gtest/gtest.h>

namespace {

struct Model {
    std::string name;
    std::vector<std::string> species;
    std::vector<kinetics::Reaction> reactions;
};

inline kinetics::Reaction step(int r0, int r1, int p0, int p1)
{
    kinetics::Reaction r;
    r.reactant0 = r0;
    r.reactant1 = r1;
    r.product0 = p0;
    r.product1 = p1;
    return r;
}

inline kinetics::System makeSystem(const Model& model)
{
    kinetics::System system;
    system.species = model.species;
    system.reactions = model.reactions;
    return system;
}

// A = B; A + B = C; E + S = ES = E + P; A + A = B, each as forward/reverse pairs.
inline std::vector<Model> referenceModels()
{
    return {
        {"AeqB", {"A", "B"}, {step(0, -1, 1, -1), step(1, -1, 0, -1)}},
        {"ApBeqC", {"A", "B", "C"}, {step(0, 1, 2, -1), step(2, -1, 0, 1)}},
        {"Enzyme",
         {"E", "S", "ES", "P"},
         {step(0, 1, 2, -1), step(2, -1, 0, 1), step(2, -1, 0, 3), step(0, 3, 2, -1)}},
        {"ApAeqB", {"A", "B"}, {step(0, 0, 1, -1), step(1, -1, 0, 0)}},
    };
}

// Register file for P and N: constants loaded, every other register holding a distinctive
// junk value (so a program that reads a wrong register gives a visibly wrong result), then
// the given parameters at 6 + j.
inline kinetics::VMContext junkContext(int P, int N, const std::vector<double>& parameters)
{
    kinetics::VMContext context;
    kinetics::prepareVMContext(context, P, N);
    for (std::size_t r = kinetics::VMLayout::kConstantCount; r < context.registers.size(); ++r)
        context.registers[r] = 1000.0 + static_cast<double>(r);
    for (std::size_t j = 0; j < parameters.size(); ++j)
        context.registers[static_cast<std::size_t>(kinetics::VMLayout::parameter(static_cast<int>(j)))] =
            parameters[j];
    return context;
}

using Vec = std::vector<double>;

inline Vec evalD(const kinetics::VMCodeD& code, kinetics::VMContext& context, const Vec& c)
{
    Vec out(c.size(), -999.0);
    code.execute_D(context, c.data(), out.data());
    return out;
}

inline void expectNear(const Vec& actual, const Vec& expected, double tolerance, const std::string& what)
{
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance * (1.0 + std::fabs(expected[i])))
            << what << " [" << i << "]";
}

}  // namespace
