/*
 * Turns the bytes of a text project into a ProjectDocument in three steps: prepareText normalizes
 * the text, parseFile fills plain records from it, and buildDocument converts those records. A
 * failure at any step clears the result's document and adds one diagnostic.
 */
#include "project/document/text_format/text_reader.h"

#include <exception>
#include <string>
#include <string_view>

#include "project/document/legacy/decode_error.h"
#include "project/document/text_format/text_builder.h"
#include "project/document/text_format/text_parser.h"

namespace xcore::document {

void readV1Text(std::span<const char> bytes, MecReadResult& result) {
    result.kind = 1;
    const std::string_view raw(bytes.data(), bytes.size());
    const std::size_t firstEnd = raw.find_first_of("\r\n");
    // Without a line break firstEnd is npos and substr yields the whole text, so a one-line file
    // is compared too.
    if (raw.substr(0, firstEnd) == "// MecVersion2") {
        result.diagnostics.push_back(
            {1, "unsupported-version", "the unreleased version2 text format cannot be loaded", 0});
        result.document.reset();
        return;
    }
    // Any failure, an allocation included, is the reader's one error.
    try {
        const std::string prepared = prepareText(raw);
        ParsedFile parsed;
        bool overLimit = false;
        const std::string error = parseFile(prepared, parsed, &overLimit);
        if (!error.empty()) {
            result.document.reset();
            result.diagnostics.push_back({1, overLimit ? kTooManyCode : "v1-syntax", error, -1});
            return;
        }
        // Built in a local and moved over last, so a throw midway never exposes a half-filled
        // document.
        ProjectDocument document;
        buildDocument(parsed, document);
        result.document.emplace(std::move(document));
    } catch (const std::exception& e) {
        result.document.reset();
        result.diagnostics.push_back({1, "v1-section", e.what(), -1});
    }
}

}  // namespace xcore::document
