/*
 * Pins the on/off simulation settings to a hand-written table, covering access by key, conversion
 * to and from JSON, and the defaults. Two members, integratorErrorTolerance and
 * linkedSpectraAnimation, have no row, so keys and JSON cannot reach them. Byte comparisons of
 * whole objects catch changes to them as well. The last test runs the generic schema functions on
 * a small record of its own, to show what happens to a row whose kind they do not know.
 */
#include "kinetics/settings/simulation_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace kinetics {
namespace {

using S = SimulationSettings;

// There are no kind or range columns because each row is an int32 limited to 0 and 1; the schema
// test checks those as constants.
struct SimRow {
  const char* key;
  double defaultValue;
  int flag;
  std::int32_t S::*member;
};

// Rows in table order.
const SimRow kSimRows[] = {
    {"Mox_simExportDataSigma", 0, 0, &S::simExportDataSigma},
    {"Mox_simExportHeader", 1, 1, &S::simExportHeader},
    {"Mox_simExportUseTabs", 1, 0, &S::simExportUseTabs},
    {"Mox_simFixedSteps", 0, 1, &S::simFixedSteps},
    {"Mox_simSmoothing3", 0, 1, &S::simSmoothing3},
    {"Mox_simPlotObsDeriv", 0, 1, &S::simPlotObsDeriv},
    {"Mox_PlotVaridomeBoundsTraces", 0, 0, &S::plotVaridomeBoundsTraces},
    {"Mox_PlotStdErrBoundsTraces", 0, 0, &S::plotStdErrBoundsTraces},
    {"Mox_PlotBestModelFit", 1, 0, &S::plotBestModelFit},
};

bool sameSettingsBytes(const S& a, const S& b) { return std::memcmp(&a, &b, sizeof(S)) == 0; }

// Flips each table setting, 0 to 1 and 1 to 0, and also changes the two members without a row, so
// that tests can tell a kept value from a restored default.
S nonDefault() {
  S s;
  s.integratorErrorTolerance = 3e-7;
  s.linkedSpectraAnimation = 0;
  for (const SimRow& r : kSimRows) s.*r.member = r.defaultValue == 0 ? 1 : 0;
  return s;
}

TEST(SimulationSettings, DefaultsAndMemberOrder) {
  const S s;
  EXPECT_EQ(s.integratorErrorTolerance, 1e-9);
  EXPECT_EQ(s.simExportDataSigma, 0);
  EXPECT_EQ(s.simExportHeader, 1);
  EXPECT_EQ(s.simExportUseTabs, 1);
  EXPECT_EQ(s.simFixedSteps, 0);
  EXPECT_EQ(s.simSmoothing3, 0);
  EXPECT_EQ(s.linkedSpectraAnimation, 1);
  EXPECT_EQ(s.simPlotObsDeriv, 0);
  EXPECT_EQ(s.plotVaridomeBoundsTraces, 0);
  EXPECT_EQ(s.plotStdErrBoundsTraces, 0);
  EXPECT_EQ(s.plotBestModelFit, 1);

  // linkedSpectraAnimation has its place in this order although the table skips it, so the member
  // order cannot be derived from the rows alone.
  const std::size_t offsets[] = {
      offsetof(S, integratorErrorTolerance), offsetof(S, simExportDataSigma),
      offsetof(S, simExportHeader),          offsetof(S, simExportUseTabs),
      offsetof(S, simFixedSteps),            offsetof(S, simSmoothing3),
      offsetof(S, linkedSpectraAnimation),              offsetof(S, simPlotObsDeriv),
      offsetof(S, plotVaridomeBoundsTraces), offsetof(S, plotStdErrBoundsTraces),
      offsetof(S, plotBestModelFit)};
  for (std::size_t i = 1; i < std::size(offsets); ++i) EXPECT_LT(offsets[i - 1], offsets[i]);
}

TEST(SimulationSettings, SchemaRowsAddressTheirMembers) {
  const auto& rows = simulationSettingsSchema();
  ASSERT_EQ(rows.size(), std::size(kSimRows));
  EXPECT_EQ(&rows, &simulationSettingsSchema());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const SimRow& want = kSimRows[i];
    SCOPED_TRACE(want.key);
    EXPECT_EQ(rows[i].key, want.key);
    EXPECT_EQ(static_cast<int>(rows[i].kind), 0);
    EXPECT_EQ(rows[i].minimum, 0.0);
    EXPECT_EQ(rows[i].maximum, 1.0);
    EXPECT_EQ(rows[i].defaultValue, want.defaultValue);
    EXPECT_EQ(rows[i].flag, want.flag);

    // The row's member is the named one, and only it changes.
    const S base;
    EXPECT_EQ(base.*want.member, want.defaultValue);
    S s;
    // Writing the opposite of the default guarantees a visible change, so a set that did nothing
    // would fail the byte comparison.
    const std::int32_t flipped = want.defaultValue == 0 ? 1 : 0;
    ASSERT_TRUE(setSimulationSettingByKey(s, want.key, flipped));
    EXPECT_EQ(simulationSettingByKey(s, want.key), std::optional<double>(flipped));
    S expected;
    expected.*want.member = flipped;
    EXPECT_TRUE(sameSettingsBytes(s, expected));
  }
}

// Half rounds up, so 0.5 gives 1 and 0.49 gives 0, and the result is held to 0 or 1. Values such
// as 1e300 do not fit an int32, so the limit has to apply before the conversion, which would
// otherwise be undefined. NaN is stored as 0.
TEST(SimulationSettings, SetRoundsHalfUpAndClamps) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double in;
    std::int32_t stored;
  } cases[] = {
      {0.5, 1},   {0.49, 0},   {7, 1},       {-3, 0},     {0.9999, 1},
      {-0.5, 0},  {1.0, 1},    {0.0, 0},     {inf, 1},    {-inf, 0},
      {1e300, 1}, {-1e300, 0}, {std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    S s;
    // Starts from the opposite value, so the check passes only if the call really writes.
    s.simFixedSteps = 1 - c.stored;
    ASSERT_TRUE(setSimulationSettingByKey(s, "Mox_simFixedSteps", c.in));
    EXPECT_EQ(s.simFixedSteps, c.stored);
  }
}

TEST(SimulationSettings, UnknownKeysChangeNothing) {
  // The name has 17 characters, and the explicit length of 18 keeps the trailing NUL in the view.
  // Keys must match over their full length; a C-string comparison would stop at the NUL and accept
  // this one.
  const std::string_view withNul("Mox_simFixedSteps\0", 18);
  for (std::string_view key : {std::string_view(), std::string_view("mox_simfixedsteps"),
                               std::string_view("Mox_simFixedStep"), withNul,
                               std::string_view("Mox_drawZ")}) {
    // simFixedSteps starts at 1 here, so a near-miss key that was wrongly accepted would store 0
    // and be noticed.
    S s = nonDefault();
    EXPECT_FALSE(setSimulationSettingByKey(s, key, 0.0));
    EXPECT_FALSE(simulationSettingByKey(s, key).has_value());
    EXPECT_TRUE(sameSettingsBytes(s, nonDefault()));
  }
}

TEST(SimulationSettings, JsonHasExactlyTheSchemaKeysAsIntegers) {
  // Integers are required even though the settings act as switches, because the reader skips JSON
  // true and false.
  const nlohmann::json j = simulationSettingsToJson(S{});
  ASSERT_TRUE(j.is_object());
  EXPECT_EQ(j.size(), std::size(kSimRows));
  for (const SimRow& r : kSimRows) {
    SCOPED_TRACE(r.key);
    ASSERT_TRUE(j.contains(r.key));
    EXPECT_TRUE(j[r.key].is_number_integer());
    EXPECT_EQ(j[r.key].get<double>(), r.defaultValue);
  }
}

TEST(SimulationSettings, JsonRoundTripThroughText) {
  const S src = nonDefault();
  // Going through text also covers dumping and parsing, not just the in-memory JSON value.
  const S back = simulationSettingsFromJson(nlohmann::json::parse(simulationSettingsToJson(src).dump()));
  for (const SimRow& r : kSimRows) EXPECT_EQ(back.*r.member, src.*r.member) << r.key;
  // Members without a row are not carried.
  EXPECT_EQ(back.integratorErrorTolerance, 1e-9);
  EXPECT_EQ(back.linkedSpectraAnimation, 1);
}

TEST(SimulationSettings, FromJsonTakesNumbersOnlyAndClamps) {
  const nlohmann::json j = nlohmann::json::parse(R"({
    "Mox_simExportHeader": "yes",
    "Mox_simExportUseTabs": false,
    "Mox_simExportDataSigma": 3,
    "Mox_simFixedSteps": 18446744073709551615,
    "Mox_simSmoothing3": 0.5,
    "Mox_PlotBestModelFit": -2.7,
    "Mox_simPlotObsDeriv": null,
    "Mox_PlotVaridomeBoundsTraces": [1],
    "Mox_PlotStdErrBoundsTraces": {"v": 1},
    "integratorErrorTolerance": 0.1,
    "Mox_unknown": 1
  })");
  // Numbers are converted as in a set by key: 3 and the largest unsigned 64-bit value become 1,
  // 0.5 rounds to 1, and -2.7 becomes 0. The other JSON types leave the default, so false does not
  // switch simExportUseTabs off.
  const S s = simulationSettingsFromJson(j);
  S want;
  want.simExportDataSigma = 1;
  want.simFixedSteps = 1;
  want.simSmoothing3 = 1;
  want.plotBestModelFit = 0;
  EXPECT_TRUE(sameSettingsBytes(s, want));

  for (const char* text : {"[1, 0]", "5", "\"x\"", "null", "{}"})
    EXPECT_TRUE(sameSettingsBytes(simulationSettingsFromJson(nlohmann::json::parse(text)), S{})) << text;
}

// Generic machinery with a row kind outside the known three.
struct OddRecord {
  std::int32_t a = 4;
};
// A minimal row type: the generic functions need a key to search by and a settingSlot overload
// that describes the storage.
struct OddRow {
  std::string_view key;
  SettingKind kind;
};
// Found through the row's type, so it has to stay in the same namespace as OddRow. Both rows get
// the offset of the same member, which means a write through the odd row would show up in a.
SettingSlot settingSlot(const OddRow& row) {
  SettingSlot s;
  s.kind = row.kind;
  s.maximum = 10;
  s.intMember = offsetof(OddRecord, a);
  return s;
}

TEST(SettingsSchema, RowOfUnknownKindIsFoundButStoresNothing) {
  const std::vector<OddRow> rows = {{"odd", static_cast<SettingKind>(7)},
                                    {"a", SettingKind::Int32}};
  OddRecord r;
  // True means that the key was found, not that a value was stored; the read below returns nothing
  // for the same row.
  EXPECT_TRUE(setSettingByKey(rows, r, "odd", 9.0));
  EXPECT_EQ(r.a, 4);
  EXPECT_FALSE(settingByKey(rows, r, "odd").has_value());
  // The known kind works on the same member: 12 is cut to the slot's maximum of 10.
  EXPECT_TRUE(setSettingByKey(rows, r, "a", 12.0));
  EXPECT_EQ(r.a, 10);
  // The row of unknown kind is left out of the JSON altogether, not written as null.
  const nlohmann::json j = settingsToJson(rows, r);
  EXPECT_EQ(j, nlohmann::json::parse(R"({"a": 10})"));
}

}  // namespace
}  // namespace kinetics
