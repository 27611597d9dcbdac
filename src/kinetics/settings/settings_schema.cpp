/*
 * Moves numeric settings between a plain record and double values, finding each field by its byte
 * offset. The row builders fill in one offset according to kind, settingSlot keeps just what
 * access needs, and storeSetting clamps before it writes while loadSetting widens what it reads.
 * Offsets are not checked against the record, so the pointer passed in must be to the type they
 * were taken from.
 */
#include "kinetics/settings/settings_schema.h"

#include <cmath>
#include <cstring>
#include <string>

namespace kinetics {

SettingSlot settingSlot(const SettingSpec& row) {
  return SettingSlot{row.kind,      row.minimum,     row.maximum,
                     row.intMember, row.floatMember, row.doubleMember};
}

namespace {

SettingSpec rowAt(std::string_view key, SettingKind kind, double minimum, double maximum,
                  double defaultValue, std::uint8_t flag, std::size_t member) {
  // The three offsets start at -1, meaning absent, and the one matching the kind is then set. They
  // are signed because 0 is a valid offset, that of the first member.
  SettingSpec row{key, kind, minimum, maximum, defaultValue, flag, -1, -1, -1};
  const auto at = static_cast<std::ptrdiff_t>(member);
  if (kind == SettingKind::Int32) row.intMember = at;
  else if (kind == SettingKind::Float) row.floatMember = at;
  else row.doubleMember = at;
  return row;
}

}  // namespace

SettingSpec intSettingRow(std::string_view key, double minimum, double maximum, double defaultValue,
                          std::uint8_t flag, std::size_t member) {
  return rowAt(key, SettingKind::Int32, minimum, maximum, defaultValue, flag, member);
}

SettingSpec floatSettingRow(std::string_view key, double minimum, double maximum,
                            double defaultValue, std::uint8_t flag, std::size_t member) {
  return rowAt(key, SettingKind::Float, minimum, maximum, defaultValue, flag, member);
}

SettingSpec doubleSettingRow(std::string_view key, double minimum, double maximum,
                             double defaultValue, std::uint8_t flag, std::size_t member) {
  return rowAt(key, SettingKind::Double, minimum, maximum, defaultValue, flag, member);
}

// Rounds to the nearest integer with halves going up: 2.5 gives 3 and -2.5 gives -2. The bounds
// must fit an int32, since the clamped result is cast.
std::int32_t clampSettingInt(double value, double minimum, double maximum) {
  double r = std::floor(value);
  // Comparing the fraction avoids adding 0.5 first, which would lift the largest double below 0.5
  // up to 1.
  if (value - r >= 0.5) r += 1.0;
  // Fractional bounds are cut toward zero, so a maximum of 1.9 acts as 1.
  const double lo = std::trunc(minimum);
  const double hi = std::trunc(maximum);
  // Clamp while still a double: NaN fails the first test and becomes the
  // minimum, and out-of-range values never reach the integer conversion.
  if (!(r >= lo)) r = lo;
  else if (r > hi) r = hi;
  return static_cast<std::int32_t>(r);
}

float clampSettingFloat(double value, double minimum, double maximum) {
  // Comparing against the float bounds widened back to double gives the same
  // result as clamping after the float conversion, without converting a
  // double that lies beyond the float range.
  const double lo = static_cast<double>(static_cast<float>(minimum));
  const double hi = static_cast<double>(static_cast<float>(maximum));
  // NaN fails both tests and is returned as NaN, unlike in clampSettingInt, where it becomes the
  // minimum.
  if (value < lo) value = lo;
  if (value > hi) value = hi;
  return static_cast<float>(value);
}

double clampSettingDouble(double value, double minimum, double maximum) {
  if (value < minimum) value = minimum;
  if (value > maximum) value = maximum;
  return value;
}

namespace {

// T is deduced from the clamp function's return type and sets how many bytes are written, so it
// must match the member's type. Copying bytes avoids aliasing and alignment trouble.
template <class T>
void put(void* record, std::ptrdiff_t offset, T value) {
  std::memcpy(static_cast<unsigned char*>(record) + offset, &value, sizeof value);
}

template <class T>
T get(const void* record, std::ptrdiff_t offset) {
  T value;
  std::memcpy(&value, static_cast<const unsigned char*>(record) + offset, sizeof value);
  return value;
}

}  // namespace

// A slot whose offset for its kind is negative leaves the record unchanged.
void storeSetting(void* record, const SettingSlot& s, double value) {
  switch (s.kind) {
    case SettingKind::Int32:
      if (s.intMember >= 0) put(record, s.intMember, clampSettingInt(value, s.minimum, s.maximum));
      break;
    case SettingKind::Float:
      if (s.floatMember >= 0)
        put(record, s.floatMember, clampSettingFloat(value, s.minimum, s.maximum));
      break;
    case SettingKind::Double:
      if (s.doubleMember >= 0)
        put(record, s.doubleMember, clampSettingDouble(value, s.minimum, s.maximum));
      break;
  }
}

// Int32 and float values widen to double exactly, so nothing is lost on the way out.
std::optional<double> loadSetting(const void* record, const SettingSlot& s) {
  switch (s.kind) {
    case SettingKind::Int32:
      if (s.intMember >= 0) return get<std::int32_t>(record, s.intMember);
      break;
    case SettingKind::Float:
      if (s.floatMember >= 0) return get<float>(record, s.floatMember);
      break;
    case SettingKind::Double:
      if (s.doubleMember >= 0) return get<double>(record, s.doubleMember);
      break;
  }
  return std::nullopt;
}

nlohmann::json settingToJson(const void* record, const SettingSlot& s) {
  const std::optional<double> v = loadSetting(record, s);
  // A slot without an offset becomes JSON null.
  if (!v) return nullptr;
  // Read again as an integer so that JSON holds 1 rather than 1.0; loadSetting has already shown
  // the offset to be present.
  if (s.kind == SettingKind::Int32) return get<std::int32_t>(record, s.intMember);
  return *v;
}

// Integers and floating-point numbers are accepted, but not booleans or numeric text such as "5".
// A missing key and a wrong type give the same empty result.
std::optional<double> jsonNumberMember(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(std::string(key));
  if (it == object.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

}  // namespace kinetics
