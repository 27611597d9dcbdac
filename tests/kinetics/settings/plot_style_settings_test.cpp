/*
 * Pins the plot style settings to a hand-written table that repeats each key, range, default and
 * member independently of the schema. Values enter by key or from JSON, are clamped and converted
 * to the member's type, and are read back by key, by member pointer or as JSON. Whole-object byte
 * comparisons then show that no other member moved. Changing a setting in the schema therefore
 * means changing its row here too.
 */
#include "kinetics/settings/plot_style_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <locale>
#include <string>
#include <variant>

namespace kinetics {
namespace {

using P = PlotStyleSettings;
using Member = std::variant<std::int32_t P::*, float P::*, double P::*>;

// The kind is 0 for int32, 1 for float and 2 for double, and must agree with the member pointer's
// type, because the tests check the two separately. Limits are held as double, so a float limit is
// written as its exact widened value: 0.1f becomes 0.10000000149011612.
struct PlotRow {
  const char* key;
  int kind;
  double minimum;
  double maximum;
  double defaultValue;
  Member member;
};

// Rows in table order.
const PlotRow kPlotRows[] = {
    {"Mox_drawZ", 2, -100000.0, 1000000.0, 1.0, &P::drawZ},
    {"Mox_modelViewAlpha", 1, 0.10000000149011612, 1.0, 0.5, &P::modelViewAlpha},
    {"Mox_plotDataLines", 0, 0, 1, 0, &P::plotDataLines},
    {"Mox_plotBackground", 0, 0, 255, 0, &P::plotBackground},
    {"Mox_plotMinor", 0, 0, 255, 0, &P::plotMinor},
    {"Mox_plotMajor", 0, 0, 255, 0, &P::plotMajor},
    {"Mox_plotAxis", 0, 0, 255, 0, &P::plotAxis},
    {"Mox_plotLegend", 0, 0, 255, 0, &P::plotLegend},
    {"Mox_fitInvertSelection", 0, 0, 1, 1, &P::fitInvertSelection},
    {"Mox_UIdirtyRectsDebug", 0, 0, 1, 0, &P::UIdirtyRectsDebug},
    {"Mox_voltageDisplayAmplitudes", 0, 0, 1, 0, &P::voltageDisplayAmplitudes},
};

// Widening int32 or float to double loses nothing, so callers can compare the result with
// EXPECT_EQ and need no tolerance.
double read(const P& p, const Member& m) {
  return std::visit([&](auto ptr) { return static_cast<double>(p.*ptr); }, m);
}

// Comparing bytes also covers members that have no table row, and is stricter than ==: 0.0 and
// -0.0 differ, while two NaNs with the same bits match. Any padding in the type would be compared
// too.
bool sameBytes(const P& a, const P& b) { return std::memcmp(&a, &b, sizeof(P)) == 0; }

TEST(PlotStyleSettings, DefaultsAndMemberOrder) {
  const P p;
  for (const PlotRow& r : kPlotRows) EXPECT_EQ(read(p, r.member), r.defaultValue) << r.key;
  // Strictly rising offsets pin the declaration order, so reordering members fails here even when
  // keys and defaults are unchanged.
  const std::size_t offsets[] = {
      offsetof(P, drawZ),         offsetof(P, modelViewAlpha),     offsetof(P, plotDataLines),
      offsetof(P, plotBackground), offsetof(P, plotMinor),         offsetof(P, plotMajor),
      offsetof(P, plotAxis),      offsetof(P, plotLegend),         offsetof(P, fitInvertSelection),
      offsetof(P, UIdirtyRectsDebug), offsetof(P, voltageDisplayAmplitudes)};
  for (std::size_t i = 1; i < std::size(offsets); ++i) EXPECT_LT(offsets[i - 1], offsets[i]);
}

TEST(PlotStyleSettings, SchemaRowsAddressTheirMembers) {
  const auto& rows = plotStyleSettingsSchema();
  ASSERT_EQ(rows.size(), std::size(kPlotRows));
  // Equal addresses mean that repeated calls return the same table and do not build a new one.
  EXPECT_EQ(&rows, &plotStyleSettingsSchema());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const PlotRow& want = kPlotRows[i];
    const PlotStyleSettingSpec& row = rows[i];
    SCOPED_TRACE(want.key);
    EXPECT_EQ(row.key, want.key);
    EXPECT_EQ(static_cast<int>(row.kind), want.kind);
    EXPECT_EQ(row.minimum, want.minimum);
    EXPECT_EQ(row.maximum, want.maximum);
    EXPECT_EQ(row.defaultValue, want.defaultValue);
    EXPECT_EQ(row.flag, 1);
    // Exactly the member position of the row's kind is set.
    EXPECT_EQ(row.intMember >= 0, want.kind == 0);
    EXPECT_EQ(row.floatMember >= 0, want.kind == 1);
    EXPECT_EQ(row.doubleMember >= 0, want.kind == 2);
    // With the three checks above, this lower bound forces each unused position to be exactly -1.
    for (std::ptrdiff_t m : {row.intMember, row.floatMember, row.doubleMember})
      EXPECT_GE(m, -1);

    // Setting by key changes the named member and nothing else.
    const double v = want.maximum;
    P p;
    ASSERT_TRUE(setPlotStyleSettingByKey(p, want.key, v));
    EXPECT_EQ(read(p, want.member), v);
    EXPECT_EQ(plotStyleSettingByKey(p, want.key), std::optional<double>(v));
    // The expected object is written through the member pointer, bypassing the key lookup, so a
    // schema row that addressed the wrong member would show up as a byte difference.
    P expected;
    std::visit([&](auto ptr) { expected.*ptr = static_cast<std::remove_reference_t<decltype(expected.*ptr)>>(v); },
               want.member);
    EXPECT_TRUE(sameBytes(p, expected));
  }
}

// Integers round half up and then stay in range: 254.5 gives 255, 254.49 gives 254 and 300 gives
// 255. A float is stored at float precision, so 0.3 reads back as 0.3f widened. NaN becomes 0 in
// an integer setting but stays NaN in a float or double one, so code reading those must be ready
// for it.
TEST(PlotStyleSettings, SetClampsByKind) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* key;
    double in;
    double stored;  // NaN: expect NaN
  } cases[] = {
      {"Mox_plotBackground", 254.5, 255},
      {"Mox_plotBackground", 300, 255},
      {"Mox_plotBackground", 254.49, 254},
      {"Mox_plotBackground", -1, 0},
      {"Mox_plotBackground", nan, 0},
      {"Mox_modelViewAlpha", 0, 0.10000000149011612},
      {"Mox_modelViewAlpha", 2, 1.0},
      {"Mox_modelViewAlpha", 0.3, static_cast<double>(0.3f)},
      {"Mox_modelViewAlpha", 1e300, 1.0},
      {"Mox_modelViewAlpha", -inf, 0.10000000149011612},
      {"Mox_modelViewAlpha", nan, nan},
      {"Mox_drawZ", -1e9, -100000.0},
      {"Mox_drawZ", 2e6, 1000000.0},
      {"Mox_drawZ", 0.1, 0.1},
      {"Mox_drawZ", inf, 1000000.0},
      {"Mox_drawZ", nan, nan},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.in));
    P p;
    ASSERT_TRUE(setPlotStyleSettingByKey(p, c.key, c.in));
    const std::optional<double> got = plotStyleSettingByKey(p, c.key);
    ASSERT_TRUE(got.has_value());
    // NaN never equals itself, so EXPECT_EQ could not confirm it.
    if (std::isnan(c.stored))
      EXPECT_TRUE(std::isnan(*got));
    else
      EXPECT_EQ(*got, c.stored);
  }
}

TEST(PlotStyleSettings, UnknownKeyChangesNothing) {
  P p;
  // A non-default value makes an accidental reset to defaults visible, as well as a stray write of
  // 3.0.
  p.drawZ = 7.25;
  const P before = p;
  for (std::string_view key : {"Mox_simFixedSteps", "Mox_drawz", "", "Mox_drawZ "}) {
    EXPECT_FALSE(setPlotStyleSettingByKey(p, key, 3.0));
    EXPECT_FALSE(plotStyleSettingByKey(p, key).has_value());
  }
  EXPECT_TRUE(sameBytes(p, before));
}

TEST(PlotStyleSettings, JsonKindsAndRoundTrip) {
  P src;
  // All values lie in range and differ from their defaults, so a setting lost on the way cannot
  // pass as a default. The long fraction needs full double precision to survive the text form.
  src.drawZ = -12345.678901234567;
  src.modelViewAlpha = 0.3f;
  src.plotDataLines = 1;
  src.plotBackground = 200;
  src.plotMinor = 17;
  src.plotMajor = 255;
  src.plotAxis = 3;
  src.plotLegend = 128;
  src.fitInvertSelection = 0;
  src.UIdirtyRectsDebug = 1;
  src.voltageDisplayAmplitudes = 1;

  const nlohmann::json j = plotStyleSettingsToJson(src);
  ASSERT_EQ(j.size(), std::size(kPlotRows));
  for (const PlotRow& r : kPlotRows) {
    SCOPED_TRACE(r.key);
    ASSERT_TRUE(j.contains(r.key));
    EXPECT_EQ(j[r.key].is_number_integer(), r.kind == 0);
    EXPECT_EQ(j[r.key].is_number_float(), r.kind != 0);
  }
  // The float is exported as its exact widened value, not as the shorter decimal 0.3, so reading
  // it back restores the same float.
  EXPECT_EQ(j["Mox_modelViewAlpha"].get<double>(), static_cast<double>(0.3f));

  const P back = plotStyleSettingsFromJson(nlohmann::json::parse(j.dump()));
  EXPECT_TRUE(sameBytes(back, src));
}

TEST(PlotStyleSettings, FromJsonClampsAndIgnoresOthers) {
  const P p = plotStyleSettingsFromJson(nlohmann::json::parse(R"({
    "Mox_drawZ": 1e7,
    "Mox_modelViewAlpha": 0.01,
    "Mox_plotBackground": 254.5,
    "Mox_plotLegend": -4,
    "Mox_plotAxis": "9",
    "Mox_fitInvertSelection": true,
    "Mox_extra": 5
  })"));
  // Only the members that end up away from their defaults are set here. The legend's -4 clamps to
  // 0, which is also its default, and the string "9" is ignored, so the axis keeps 0.
  P want;
  want.drawZ = 1000000.0;
  want.modelViewAlpha = 0.1f;
  want.plotBackground = 255;
  EXPECT_TRUE(sameBytes(p, want));
  // A document that is not an object gives plain defaults instead of an error.
  EXPECT_TRUE(sameBytes(plotStyleSettingsFromJson(nlohmann::json::array()), P{}));
}

// A decimal-comma global C++ locale must not leak into the JSON numbers.
struct CommaDecimal : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  // The byte value 3 means groups of three digits, so a stream using this locale would print
  // 1234.5 as 1.234,5.
  std::string do_grouping() const override { return "\3"; }
};

TEST(PlotStyleSettings, JsonNumbersIgnoreGlobalLocale) {
  // An unnamed locale: installing it leaves the C locale alone.
  const std::locale previous =
      std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
  P src;
  // The value has both a thousands group and a fraction, so either kind of locale leak would
  // change the text. Writing and parsing both run while the comma locale is installed.
  src.drawZ = 1234.5;
  const std::string text = plotStyleSettingsToJson(src).dump();
  const P back = plotStyleSettingsFromJson(nlohmann::json::parse(text));
  // Restored before the checks, so failure messages and later tests run under the earlier locale.
  std::locale::global(previous);

  EXPECT_NE(text.find("\"Mox_drawZ\":1234.5"), std::string::npos) << text;
  EXPECT_NE(text.find("\"Mox_modelViewAlpha\":0.5"), std::string::npos) << text;
  EXPECT_TRUE(sameBytes(back, src));
}

}  // namespace
}  // namespace kinetics
