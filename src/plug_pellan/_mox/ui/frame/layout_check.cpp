#include "plug_pellan/_mox/ui/frame/layout_check.h"

#include <cstring>
#include <unordered_set>

#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/panels/frame/layout_names.h"
#include "trace_log/trace_log.h"

namespace {

using mox::panels::LayoutName;
using mox::panels::LayoutNameKind;

// A widget that died stays registered until the next collection.
bool alive(const ZUI* w) { return w && const_cast<ZUI*>(w)->ZHashTable::getI("dead", 0) == 0; }

// The "group" values of the live widgets: read once for all group names.
std::unordered_set<std::string> groupsInUse() {
    std::unordered_set<std::string> groups;
    for (int i = 0; i < ZUI::zuiByNameHash.size; ++i) {
        auto* w = static_cast<ZUI*>(ZUI::zuiByNameHash.getValp(i));
        if (!alive(w)) continue;
        const char* g = w->getS("group", "");
        if (g && *g) groups.insert(g);
    }
    return groups;
}

bool present(const LayoutName& entry, const std::unordered_set<std::string>& groups) {
    const std::string name(entry.name);
    // Style widgets are widgets found by name, as the style pass finds them.
    if (entry.kind == LayoutNameKind::Group) return groups.count(name) > 0;
    return alive(ZUI::zuiFindByName(name.c_str()));
}

}  // namespace

std::vector<std::string> absentLayoutNames() {
    const std::unordered_set<std::string> groups = groupsInUse();
    std::vector<std::string> absent;
    for (const LayoutName& entry : mox::panels::layoutNames()) {
        if (!present(entry, groups)) absent.emplace_back(entry.name);
    }
    return absent;
}

void checkLayoutNames() {
    const std::string line = mox::panels::layoutCheckLine(absentLayoutNames(), mox::panels::layoutNames().size());
    trace("%s\n", line.c_str());
}
