#pragma once
// Reader and writer of ".mec" project files. Problems come back as
// diagnostics beside an optional document, never as exceptions; reading is
// all-or-nothing.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "project/document/project_document.h"

namespace xcore::document {

inline constexpr std::uint32_t kMecSignature = 0x69696969u;
inline constexpr std::int32_t kMecFormatVersion = 20261114;
inline constexpr std::int32_t kMecScatterPlotTag = 20120827;

struct MecDiagnostic {
    std::int32_t severity = 1;  // 1 error, 0 notice
    std::string code;
    std::string message;
    std::int64_t offset = -1;
};

struct MecReadResult {
    std::optional<ProjectDocument> document;
    // 0 not recognised, 1 text format, 2 older binary format, 3 format 20260125,
    // 4 format 20261107, 5 format 20261111, 6 format 20261114.
    std::int32_t kind = 0;
    std::int32_t formatVersion = 0;
    std::string versionString;
    std::vector<MecDiagnostic> diagnostics;
};

struct MecWriteOptions {
    std::string versionString;
    bool sortKeys = false;
    // Packed program-variables table; empty writes section 2 as a 0 flag.
    std::vector<std::uint8_t> zvarsTable;
    // Packed user-bounds table; empty builds it from the document.
    std::vector<std::uint8_t> userBoundsTable;
    // Trailer text; empty writes no trailer.
    std::string savedBy;
    // Written in place of the document's own repository when set: that of
    // the live document a capture shares it with (RepositoryCapture::Shared).
    const kinetics::TraceRepository* repository = nullptr;
    // writeFile asks it right before the new file replaces the old one: false
    // leaves the old one as it is (diagnostic "not-replaced").
    std::function<bool()> mayReplace;
};

struct MecWriteResult {
    bool ok = false;
    std::vector<MecDiagnostic> diagnostics;
};

class MecCodec {
public:
    static MecReadResult readFile(const std::string& path);
    static MecReadResult read(std::FILE* file);
    static MecReadResult readBytes(std::span<const std::uint8_t> bytes);
    static MecReadResult readBytes(const std::vector<char>& bytes);

    // Safe save: the bytes go to a temporary file in the target's folder,
    // which replaces the target only once complete and synced. A failure
    // leaves the target as it was and no temporary file behind.
    static MecWriteResult writeFile(const ProjectDocument& document, const MecWriteOptions& options,
                                    const std::string& path);
    static MecWriteResult write(const ProjectDocument& document, const MecWriteOptions& options, std::FILE* file);
    static MecWriteResult writeBytes(const ProjectDocument& document, const MecWriteOptions& options,
                                     std::vector<char>& out);
};

// Entries a user-bounds table holds: "enabled" and name + "-MIN" / "-MAX".
std::vector<std::uint8_t> packUserBounds(const ProjectDocument::FitSetup& setup);
void loadUserBounds(v2::HashTable& table, ProjectDocument::FitSetup& setup);

// The Varidome scatter-plot block, which older files hold too; loading gives
// nothing on any damage.
void saveScatterPlotBlock(xcore::MemSink& sink, const fitting::ScatterPlotContainer& container);
std::optional<fitting::ScatterPlotContainer> loadScatterPlotBlock(xcore::MemCursor& cursor);

}  // namespace xcore::document
