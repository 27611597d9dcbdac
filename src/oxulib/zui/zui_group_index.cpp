// The registered widgets by their "group" value, for the group messages
// (toZUIGroup): a group message then costs its members, not every widget.
// A store or removal of a widget's "group" key by any writer (scripts,
// ZUISet, style and inherited copies, clones, packed and text forms) is seen
// by the tables' write observer and only marks the widget; the next lookup
// reads the value again, the way the full scan did.

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "oxulib/table/zhashtable_write_observer.h"
#include "oxulib/zui/zui.h"
#include "oxulib/zui/zui_internal.h"

namespace {

struct Entry {
    ZUI* widget = nullptr;
    std::uint64_t order = 0;  // registration order: the members' delivery order
    std::string group;        // the group it is filed under
    bool filed = false;
    bool stale = true;
};

struct GroupIndex {
    // By the widget's table, which is what the write observer is given.
    std::unordered_map<const ZHashTable*, Entry> entries;
    std::unordered_map<std::string, std::map<std::uint64_t, ZUI*>> members;
    std::vector<ZUI*> stale;
    std::uint64_t nextOrder = 0;
    std::thread::id owner = std::this_thread::get_id();  // widgets live on one thread
};

void groupKeyWritten(const ZHashTable* table, const void* key, int keyLen);

// Never destroyed: widgets freed during static destruction still leave it.
// Made with the first registered widget, which is when writes start to matter.
GroupIndex& groupIndex() {
    static auto* index = [] {
        auto* made = new GroupIndex;
        zHashTableSetWriteObserver(&groupKeyWritten);
        return made;
    }();
    return *index;
}

// Any table's store: most are not "group"; of those, only a registered
// widget's matter, and only on the widgets' thread.
void groupKeyWritten(const ZHashTable* table, const void* key, int keyLen) {
    static constexpr char kGroup[] = "group";
    if (keyLen != sizeof kGroup && keyLen != sizeof kGroup - 1) return;
    if (std::memcmp(key, kGroup, static_cast<std::size_t>(keyLen)) != 0) return;
    GroupIndex& index = groupIndex();
    if (std::this_thread::get_id() != index.owner) return;
    auto it = index.entries.find(table);
    if (it != index.entries.end()) zuiGroupIndexMarkStale(it->second.widget);
}

void unfile(GroupIndex& index, Entry& entry) {
    if (!entry.filed) return;
    auto bucket = index.members.find(entry.group);
    if (bucket != index.members.end()) {
        bucket->second.erase(entry.order);
        if (bucket->second.empty()) index.members.erase(bucket);
    }
    entry.filed = false;
    entry.group.clear();
}

void refile(GroupIndex& index) {
    std::vector<ZUI*> pending;
    pending.swap(index.stale);
    for (ZUI* widget : pending) {
        auto it = index.entries.find(widget);
        if (it == index.entries.end() || !it->second.stale) continue;
        Entry& entry = it->second;
        entry.stale = false;
        const std::string group = widget->getS("group", "");
        if (entry.filed && entry.group == group) continue;
        unfile(index, entry);
        if (group.empty()) continue;
        index.members[group].emplace(entry.order, widget);
        entry.group = group;
        entry.filed = true;
    }
}

}  // namespace

void zuiGroupIndexJoin(ZUI* widget) {
    GroupIndex& index = groupIndex();
    auto [it, added] = index.entries.try_emplace(widget);
    if (!added) return;
    it->second.widget = widget;
    it->second.order = ++index.nextOrder;
    index.stale.push_back(widget);
}

void zuiGroupIndexLeave(ZUI* widget) {
    GroupIndex& index = groupIndex();
    auto it = index.entries.find(widget);
    if (it == index.entries.end()) return;
    unfile(index, it->second);
    index.entries.erase(it);
}

void zuiGroupIndexMarkStale(ZUI* widget) {
    GroupIndex& index = groupIndex();
    auto it = index.entries.find(widget);
    if (it == index.entries.end() || it->second.stale) return;
    it->second.stale = true;
    index.stale.push_back(widget);
}

void zuiGroupIndexSettle() { refile(groupIndex()); }

std::vector<ZUI*> zuiGroupMembers(const std::string& group) {
    GroupIndex& index = groupIndex();
    refile(index);
    std::vector<ZUI*> out;
    auto bucket = index.members.find(group);
    if (bucket == index.members.end()) return out;
    out.reserve(bucket->second.size());
    for (const auto& [order, widget] : bucket->second) out.push_back(widget);
    return out;
}
