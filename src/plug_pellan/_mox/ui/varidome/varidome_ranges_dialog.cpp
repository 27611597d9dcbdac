/*
 * Fills the range dialog with one row for each parameter a Varidome run can search, and gives each
 * row two number editors that point straight into the document's user-bounds map. An edit
 * therefore lands in the document at once, and its completion message only has to mark the project
 * changed. Since the editors hold raw addresses, the table is emptied before map entries are
 * dropped, both when the ranges are replaced and when the dialog closes.
 */
#include "plug_pellan/_mox/ui/varidome/varidome_ranges_dialog.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "oxulib/messages/zmsg.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/ui/frame/document_editors.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/frame/widget_building.h"
#include "plug_pellan/_mox/ui/varidome/varidome_table_rules.h"

namespace {

namespace session = mox::session;

constexpr const char* kDialog = "moxVaridomeRangesDialog";

void addHeader(ZUI* table, const char* text)
{
    ZUI* header = addText(table, text);
    header->putS("style", "styleSubheader");
    header->putI("layout_forceW", 160);
}

// The editor keeps the address in value and writes through it, so that double must outlive the
// editor.
ZUI* addRangeEditor(ZUI* table, double* value, double low, double high)
{
    ZUI* editor = addChild(table, "ZUIVar");
    editor->putS("style", "styleMoxTwiddler");
    editor->putS("type", "double");
    editor->putI("stdNotationPowLimit", 3);
    editor->putI("significantDigits", 3);
    editor->putI("formatShortest", 1);
    editor->putS("layout_forceW", "90");
    editor->putP("valPtr", value);
    editor->putD("rangeLow", low);
    editor->putD("rangeHigh", high);
    editor->putS("sendMsgOnEditComplete", "type=Mox_varidomeRangeEdited");
    return editor;
}

// The four-iterator std::equal also returns false when the maps differ in size. The limits are
// compared exactly, so the smallest change counts.
bool sameRanges(const fitting::UserParamBoundsMap& a, const fitting::UserParamBoundsMap& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.first == y.first && x.second.min == y.second.min && x.second.max == y.second.max;
    });
}

}  // namespace

void handleMox_varidomeSetParamBounds(ZHashTable* msg)
{
    session::ProjectSession& s = theSession();
    if (session::jobBusy(s.varidomeState())) return;
    const fitting::VaridomeResults& results = *s.varidomeResults();
    const fitting::VaridomeSettings& settings = s.settings().varidome;

    // The chi2 multiples draw on finished boundaries, so the control stays disabled until these
    // are complete.
    if (ZUI* multiples = findWidget(std::string(kDialog) + "/chi2Multiples"))
        multiples->putI("disabled", fitting::isBoundariesComplete(results) ? 0 : 1);

    ZUI* table = emptiedPanel((std::string(kDialog) + "/dialogTable").c_str());
    const bool useChi2Threshold = msg->getI("useChi2Threshold", 0) != 0;
    auto& userBounds = documentForInPlaceEdits().fitSetup.userBounds;
    const bool replacing = useChi2Threshold || msg->getI("defaults", 0) != 0;
    const fitting::UserParamBoundsMap before = replacing ? userBounds : fitting::UserParamBoundsMap{};
    // The old editors are gone with the table's children, so no editor points into a dropped entry.
    if (replacing) userBounds.clear();

    const kinetics::System& model = *s.model();
    const std::vector<int> rows = rangesDialogParameters(model, settings.includeNonRateParameters != 0);
    if (table) {
        addHeader(table, "Name");
        addHeader(table, "MinValue");
        addHeader(table, "MaxValue");
        for (const int index : rows) {
            const kinetics::ParameterInfo& p = model.parameters[static_cast<std::size_t>(index)];
            const std::string name = mox::parameterFriendlyName(model, p);
            addText(table, name)->putI("layout_forceH", 17);
            // A value of 2 with search multipliers 0.1 and 10 gives a default range of 0.2 to 20.
            double defaultMin = p.value * settings.varidomeSearchMultMin;
            double defaultMax = p.value * settings.varidomeSearchMultMax;
            if (useChi2Threshold) {
                // A parameter without usable curve bounds keeps the multiplier range computed
                // above.
                if (const std::optional<fitting::CurveBounds> bounds =
                        fitting::curveBounds(results, name, settings.exportMultiple)) {
                    defaultMin = bounds->min;
                    defaultMax = bounds->max;
                }
            }
            // Indexing creates a missing entry. The editors below take the addresses of its two
            // fields, so it must stay in the map while the row exists.
            fitting::UserParamBounds& entry = userBounds[name];
            applyRangeDefaults(entry, defaultMin, defaultMax);
            // The two editor ranges meet at the parameter's value: for 2, the minimum is offered 0
            // to 2 and the maximum 2 up to the configured limit.
            addRangeEditor(table, &entry.min, 0.0, p.value);
            addRangeEditor(table, &entry.max, p.value, settings.varidomeMaxParameterValue);
        }
    }

    // Filling in the ranges of parameters that had none is no edit of the user's.
    if (replacing && !sameRanges(before, userBounds)) s.markUnsavedChanges();

    if (ZUI* dialog = findWidget(kDialog)) dialog->putI("layoutManual_h", rangesDialogHeight(static_cast<int>(rows.size())));
    zMsgQueue("type=ZUISet key=hidden val=0 toZUI=%s __countdown__=1", kDialog);
}

void closeVaridomeRangesDialog()
{
    // Hiding alone would leave live editors holding pointers into the bounds map.
    emptiedPanel((std::string(kDialog) + "/dialogTable").c_str());
    if (ZUI* dialog = findWidget(kDialog)) dialog->putI("hidden", 1);
}

void handleMox_varidomeRangeEdited(ZHashTable* msg)
{
    if (!valueOnlyLookedAt(msg)) theSession().markUnsavedChanges();
}

namespace {
// These objects bind the message names to their handlers while the program's static objects are
// constructed.
ZMsgRegister registerVaridomeSetParamBounds("Mox_varidomeSetParamBounds", handleMox_varidomeSetParamBounds);
ZMsgRegister registerVaridomeRangeEdited("Mox_varidomeRangeEdited", handleMox_varidomeRangeEdited);
}  // namespace
