#pragma once
// The per-user program options file "moxrecent.json": {"app": ..., "mox": ...,
// "version": 1}, keys sorted, indent 4, no line feed after the last brace.
// The older key = value file "moxrecent.opt" is read (never changed) when no
// JSON file exists, and the next save writes the JSON file. Every failure is
// answered by result and a trace line, never by an exception.

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

struct AppConfig;

class ConfigIO {
public:
    // The version written into and understood in the file.
    static constexpr int kFormatVersion = 1;

    // The path with the extension of its file name replaced by "json" (".json"
    // appended when the file name has none; a dot in a folder name is not one).
    static std::string getJsonConfigPath(const std::string& path);
    // Not empty, first character other than blank, tab, CR and LF neither "["
    // nor "{", and an "=" somewhere.
    static bool isLegacyIniFormat(std::string_view contents);
    static nlohmann::json buildConfigJson(const AppConfig& config);
    // The exact bytes of the file for the record. A text that is not UTF-8
    // (a path on a file system in another encoding) is written with U+FFFD in
    // place of the bad bytes, and its bytes, in hexadecimal, under its JSON
    // pointer in the root's member "textBytes", which loading puts back.
    static std::string serializeConfig(const AppConfig& config);
    // False with a trace line on a syntax or type error; members taken before
    // a type error keep their new values.
    static bool loadFromJson(std::string_view contents, AppConfig& config);
    // False when the file cannot be read (as loadConfig reads); the file is left as it is.
    static bool loadFromLegacyIni(const std::string& path, AppConfig& config);
    // How loadConfig read the file.
    enum class LoadedAs { Nothing, Json, Legacy };
    // The JSON path first, then the path itself as JSON or as the older form.
    // Each is read only when it is a regular file of at most kStartupFileLimit
    // bytes; `unreadable` gets why one in the way could not be read (empty
    // when none was, or the files are missing).
    static bool loadConfig(const std::string& path, AppConfig& config, LoadedAs* loadedAs = nullptr,
                           std::string* unreadable = nullptr);
    // Replaces the JSON path's file whole or not at all: false, with a trace
    // line, on any failure, leaving the old file as it was.
    static bool saveConfig(const std::string& path, const AppConfig& config);
};
