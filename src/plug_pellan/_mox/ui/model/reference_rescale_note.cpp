/*
 * Keeps one text stamped with the session serial, document generation and rate-dependence type it
 * was written under, and returns it only while all three still match. The check is made at each
 * read, so nothing has to clear the record when the project changes.
 */
#include "plug_pellan/_mox/ui/model/reference_rescale_note.h"

#include <cstdint>
#include <utility>

#include <fmt/format.h>

#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"

namespace {

struct ReferenceRescaleNote {
    std::uint64_t session = 0;
    std::uint64_t document = 0;
    // The default stamps are never compared: the empty text is tested first.
    int rateDependType = -1;
    std::string text;
};

ReferenceRescaleNote& note() { return moxUi().state<ReferenceRescaleNote>(); }

}  // namespace

void noteReferenceRescale(std::string text)
{
    ReferenceRescaleNote& n = note();
    n.session = sessionSerial();
    n.document = theSession().documentGeneration();
    n.rateDependType = theDocument().model.metadata.rateDependType;
    n.text = std::move(text);
}

std::string referenceRescaleNote()
{
    const ReferenceRescaleNote& n = note();
    if (n.text.empty()) return {};
    // A note of another project, or of rates built for another dependence, names what is gone.
    if (n.session != sessionSerial() || n.document != theSession().documentGeneration()) return {};
    if (n.rateDependType != theDocument().model.metadata.rateDependType) return {};
    return n.text;
}

// Suffix 1 gives "rateRescaleNote1".
std::string referenceRescaleNoteName(int suffix) { return fmt::format("rateRescaleNote{}", suffix); }
