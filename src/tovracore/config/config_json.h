#pragma once
// The JSON helpers the two option sections share.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tovracore/config/config_value.h"

// Stores the text under the key only when it is not empty.
void putTextMember(nlohmann::json& object, const char* key, const std::string& text);
// Stores the map as an object under "extensions" when it is not empty.
void putExtensionsMember(nlohmann::json& object, const ConfigExtensions& extensions);

// Takes the member when present; throws nlohmann::json::type_error when it is
// not a JSON boolean (or string), leaving the field as it was.
void takeMember(const nlohmann::json& object, const char* key, bool& field);
void takeMember(const nlohmann::json& object, const char* key, std::string& field);
// Merges an "extensions" object: booleans, integers, strings and reals; null,
// arrays and objects are skipped. Anything but an object is ignored.
void mergeExtensionsMember(const nlohmann::json& object, ConfigExtensions& extensions);
