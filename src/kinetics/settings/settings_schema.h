#pragma once

// Generic machinery behind the flat settings records that are described by
// static schema rows (key, kind, range, default, member position). Each
// record type supplies its row type and an ADL-visible `settingSlot(row)`
// that says where the row's value lives; everything else here is shared.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

namespace kinetics {

// Value kind of a schema row. Rows are plain data, so a row may carry a value
// outside these three; such a row is found by key but stores nothing.
enum class SettingKind : std::uint8_t { Int32 = 0, Float = 1, Double = 2 };

// Where and how one row's value is stored: byte offsets inside the record,
// -1 for a kind the row does not have.
struct SettingSlot {
  SettingKind kind = SettingKind::Int32;
  double minimum = 0.0;
  double maximum = 0.0;
  std::ptrdiff_t intMember = -1;
  std::ptrdiff_t floatMember = -1;
  std::ptrdiff_t doubleMember = -1;
};

// One schema row as the tables give it: key, kind, range, default, flag, and
// the byte offset of the row's member (only the one of its kind is set, the
// others are -1).
struct SettingSpec {
  std::string_view key;
  SettingKind kind = SettingKind::Int32;
  double minimum = 0.0;
  double maximum = 0.0;
  double defaultValue = 0.0;
  // Carried as the tables give it; no operation reads it.
  std::uint8_t flag = 0;
  std::ptrdiff_t intMember = -1;
  std::ptrdiff_t floatMember = -1;
  std::ptrdiff_t doubleMember = -1;
};

SettingSlot settingSlot(const SettingSpec& row);

// A row of each kind whose member sits at byte offset `member` of its record.
SettingSpec intSettingRow(std::string_view key, double minimum, double maximum, double defaultValue,
                          std::uint8_t flag, std::size_t member);
SettingSpec floatSettingRow(std::string_view key, double minimum, double maximum,
                            double defaultValue, std::uint8_t flag, std::size_t member);
SettingSpec doubleSettingRow(std::string_view key, double minimum, double maximum,
                             double defaultValue, std::uint8_t flag, std::size_t member);

// Halves round up; the bounds are truncated to integers; NaN gives the minimum.
std::int32_t clampSettingInt(double value, double minimum, double maximum);
// Clamped as floats; NaN passes through.
float clampSettingFloat(double value, double minimum, double maximum);
// NaN passes through.
double clampSettingDouble(double value, double minimum, double maximum);

// Clamps `value` by the slot's kind and range and stores it in `record`.
void storeSetting(void* record, const SettingSlot& slot, double value);
// The stored value as double; empty when the slot has no member of its kind.
std::optional<double> loadSetting(const void* record, const SettingSlot& slot);
// Integers as JSON integers, floats widened to double; null when no member.
nlohmann::json settingToJson(const void* record, const SettingSlot& slot);
// The value of `key` in `object` when it is a JSON number of any sort.
std::optional<double> jsonNumberMember(const nlohmann::json& object, std::string_view key);

// First row whose key equals `key`, in table order.
template <class Row>
const Row* findSettingRow(const std::vector<Row>& rows, std::string_view key) {
  for (const Row& row : rows)
    if (row.key == key) return &row;
  return nullptr;
}

// Rows address members by byte offset, so records must be standard-layout.
template <class Record>
inline constexpr bool kSettingRecordOk = std::is_standard_layout_v<Record>;

template <class Row, class Record>
bool setSettingByKey(const std::vector<Row>& rows, Record& record, std::string_view key,
                     double value) {
  static_assert(kSettingRecordOk<Record>);
  const Row* row = findSettingRow(rows, key);
  if (!row) return false;
  storeSetting(&record, settingSlot(*row), value);
  return true;
}

template <class Row, class Record>
std::optional<double> settingByKey(const std::vector<Row>& rows, const Record& record,
                                   std::string_view key) {
  static_assert(kSettingRecordOk<Record>);
  const Row* row = findSettingRow(rows, key);
  if (!row) return std::nullopt;
  return loadSetting(&record, settingSlot(*row));
}

template <class Row, class Record>
nlohmann::json settingsToJson(const std::vector<Row>& rows, const Record& record) {
  static_assert(kSettingRecordOk<Record>);
  nlohmann::json out = nlohmann::json::object();
  for (const Row& row : rows) {
    nlohmann::json value = settingToJson(&record, settingSlot(row));
    if (!value.is_null()) out[std::string(row.key)] = std::move(value);
  }
  return out;
}

// Defaults, then every numeric member of `json` that has a row, clamped;
// anything else (non-objects, other value types, unknown keys) is ignored.
template <class Record, class Row>
Record settingsFromJson(const std::vector<Row>& rows, const nlohmann::json& json) {
  static_assert(kSettingRecordOk<Record>);
  Record record{};
  if (!json.is_object()) return record;
  for (const Row& row : rows)
    if (std::optional<double> v = jsonNumberMember(json, row.key))
      storeSetting(&record, settingSlot(row), *v);
  return record;
}

// The by-key and JSON operations of one record type, bound to its schema:
// every record names these once instead of writing them again.
template <class Record, const std::vector<SettingSpec>& (*Schema)()>
struct SettingsRecordOps {
  static bool setByKey(Record& record, std::string_view key, double value) {
    return setSettingByKey(Schema(), record, key, value);
  }
  static std::optional<double> byKey(const Record& record, std::string_view key) {
    return settingByKey(Schema(), record, key);
  }
  static nlohmann::json toJson(const Record& record) { return settingsToJson(Schema(), record); }
  static Record fromJson(const nlohmann::json& json) { return settingsFromJson<Record>(Schema(), json); }
};

}  // namespace kinetics
