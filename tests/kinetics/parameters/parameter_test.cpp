/*
 * Pins down the conversions between parameter kinds, legacy bit codes and coefficient types, the
 * defaults of a fresh record, and the rules for building names and keys. Numeric tables drive the
 * conversions, so a renumbered kind or a changed precedence fails at once. Input outside the known
 * range is included to fix the fallback results.
 */
#include "kinetics/parameters/parameter.h"

#include <gtest/gtest.h>

namespace kinetics {
namespace {

// Casting from int lets the tables below include numbers that match no named kind.
ParameterKind kind(int code) { return static_cast<ParameterKind>(code); }

TEST(ParameterKinds, LegacyCodeToKindPrefersCoefficientBits) {
    struct Case {
        int code;
        int kind;
    };
    // When several bits are set, 1, 2 and 4 win over the coefficient bits 16, 64, 256 and 1024,
    // which in turn win over 8, 32, 128 and 512. So 24 = 8 + 16 gives kind 4, but 4 | 16 gives
    // kind 2. Codes with none of these bits, such as 2048, give kind 0.
    const Case cases[] = {
        {0, 0},     {1, 0},      {2, 1},       {4, 2},          {8, 3},          {16, 4},
        {32, 5},    {64, 6},     {128, 7},     {256, 8},        {512, 9},        {1024, 10},
        {2048, 0},  {-4096, 0},  {24, 4},      {8 | 32, 3},     {32 | 64, 6},    {128 | 256, 8},
        {512 | 1024, 10},        {4 | 16, 2},  {2 | 1024, 1},   {1 | 2, 0},      {16 | 64, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kindFromLegacyType(c.code), kind(c.kind)) << "code " << c.code;
    }
}

TEST(ParameterKinds, KindToLegacyCode) {
    // Kind k maps to 1 << k for 0 to 10. Other numbers, negative ones included, give 1, the code
    // of kind 0.
    const std::pair<int, int> cases[] = {{0, 1},    {1, 2},   {2, 4},   {3, 8},
                                         {4, 16},   {5, 32},  {6, 64},  {7, 128},
                                         {8, 256},  {9, 512}, {10, 1024}, {11, 1},
                                         {-1, 1},   {31, 1}};
    for (auto [k, code] : cases) EXPECT_EQ(kindToLegacyType(kind(k)), code) << "kind " << k;
    for (int k = 0; k <= 10; ++k) EXPECT_EQ(kindFromLegacyType(kindToLegacyType(kind(k))), kind(k));
}

TEST(ParameterKinds, IsCoefficientTestsTheCoefficientBits) {
    EXPECT_TRUE(isCoefficient(16 | 8));
    EXPECT_FALSE(isCoefficient(8));
    for (int bit : {4, 6, 8, 10}) EXPECT_TRUE(isCoefficient(1 << bit)) << bit;
    // 0x550 is 16 + 64 + 256 + 1024, so its complement sets every bit except the coefficient bits.
    EXPECT_FALSE(isCoefficient(~0x550));
    EXPECT_FALSE(isCoefficient(0));
}

TEST(ParameterKinds, CoefficientTypeToKind) {
    // Types 0 to 3 map to 4 + 2 * type, for example 2 to kind 8; other numbers fall back to kind
    // 4.
    const std::pair<int, int> cases[] = {{0, 4}, {1, 6}, {2, 8}, {3, 10}, {7, 4}, {-1, 4}};
    for (auto [type, k] : cases) {
        EXPECT_EQ(coefficientTypeToKind(static_cast<CoefficientType>(type)), kind(k)) << type;
    }
}

TEST(ParameterInfo, DefaultRecord) {
    const ParameterInfo p;
    EXPECT_EQ(p.kind, ParameterKind::RateConstant);
    // An index of -1 means not assigned, while the mixing step starts at 0.
    EXPECT_EQ(p.experiment, -1);
    EXPECT_EQ(p.reagent, -1);
    EXPECT_EQ(p.mixstep, 0);
    EXPECT_EQ(p.reaction, -1);
    EXPECT_EQ(p.constantIndex, -1);
    EXPECT_TRUE(p.name.empty());
    EXPECT_EQ(p.value, 0.0);
    EXPECT_EQ(p.group, 0);
    EXPECT_TRUE(p.fit);
    EXPECT_EQ(p.globalIndex, -1);
    EXPECT_EQ(p.vmIndex, -1);
}

TEST(ParameterInfo, RelevanceToExperiment) {
    ParameterInfo p;
    p.experiment = 3;
    for (int k = 0; k <= 12; ++k) {
        p.kind = kind(k);
        // Kind 2 applies to its own experiment alone. The other kinds up to 10 apply everywhere,
        // even with experiment set to 3, and 11 and 12 apply nowhere.
        const bool modelWide = k <= 10 && k != 2;
        EXPECT_EQ(p.isRelevantToExperiment(1), modelWide) << "kind " << k;
        EXPECT_EQ(p.isRelevantToExperiment(3), k <= 10) << "kind " << k;
        EXPECT_EQ(p.isInitialConditionOf(3), k == 2) << "kind " << k;
        EXPECT_FALSE(p.isInitialConditionOf(1)) << "kind " << k;
    }
}

TEST(ParameterNames, EnvironmentNamesAndKeys) {
    EXPECT_EQ(environmentParameterName(ParameterKind::Voltage, 3, 7), "voltage_e3_m7");
    EXPECT_EQ(environmentParameterName(ParameterKind::Temperature, 0, 12), "temperature_e0_m12");
    EXPECT_EQ(environmentParameterName(ParameterKind::SolventConcentration, 41, 2),
              "concentration_e41_m2");
    // Kinds without an environment name give an empty string, and pressure is one of them.
    EXPECT_EQ(environmentParameterName(ParameterKind::Pressure, 1, 1), "");
    EXPECT_EQ(environmentParameterName(ParameterKind::RateConstant, 1, 1), "");
    EXPECT_EQ(initialConcentrationKey("ES", 2, 5), "ES_e2_m5");
}

TEST(ParameterNames, CoefficientPairs) {
    using P = std::pair<std::string, std::string>;
    // The exponent's name replaces the k and keeps sign and number, so k-12 gives z-12; the other
    // names append a suffix.
    EXPECT_EQ(coefficientParameterNames(ParameterKind::VoltageCoefficient, "k-12"),
              P("k-12_Vo", "z-12"));
    EXPECT_EQ(coefficientParameterNames(ParameterKind::ActivationEnergy, "k+1"),
              P("k+1_To", "k+1_Ea"));
    EXPECT_EQ(coefficientParameterNames(ParameterKind::SolventCoefficient, "k+2"),
              P("k+2_Co", "k+2_m"));
    EXPECT_EQ(coefficientParameterNames(ParameterKind::Voltage, "k+2"), P());

    // Snapshot keys append to the whole reaction key, here R, which has no leading k to replace.
    EXPECT_EQ(coefficientSnapshotKeys(ParameterKind::VoltageCoefficient, "R"), P("R_Vo", "R_z"));
    EXPECT_EQ(coefficientSnapshotKeys(ParameterKind::ActivationEnergy, "R"), P("R_To", "R_Ea"));
    EXPECT_EQ(coefficientSnapshotKeys(ParameterKind::SolventCoefficient, "R"), P("R_k0", "R_m"));
    // Pressure coefficients have no key pair, so both strings are empty.
    EXPECT_EQ(coefficientSnapshotKeys(ParameterKind::PressureCoefficient, "R"), P());
}

}  // namespace
}  // namespace kinetics
