#pragma once
// The panels frame in process: the shared frame fixture (fresh document,
// session and program options, empty queue) with no widget left over from
// other tests, the frame's globals at rest, plain widgets made by name, and
// the queued messages searched by type and values.

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "plug_pellan/_mox/io/mox_loadsave.h"
#include "plug_pellan/_mox/session/session_state.h"
#include "plug_pellan/_mox/ui/frame/support/frame_fixture.h"

namespace frametest {

using Pairs = std::initializer_list<std::pair<const char*, const char*>>;

class FrameTest : public cycletest::SessionFrameTest {
protected:
    void SetUp() override
    {
        SessionFrameTest::SetUp();
        // Widgets that other tests of this program left alive would answer
        // to the names the frame looks up.
        std::vector<ZUI*> all;
        for (int i = 0; i < ZUI::zuiByNameHash.size; ++i) {
            if (auto* w = static_cast<ZUI*>(ZUI::zuiByNameHash.getValp(i))) all.push_back(w);
        }
        for (ZUI* w : all) w->die();
        ZUI::zuiGarbageCollect();
        resetFrame();
    }
    void TearDown() override
    {
        resetFrame();
        SessionFrameTest::TearDown();
    }

    void resetFrame()
    {
        reset();
        mox::session::stateOf(theSession()).modelValid = (0) != 0;
        ZUI::rootH = 600.f;
        ZUI_SCALING = 1.f;
    }

    // The frame only reads and writes properties: a plain widget will do.
    ZUI* make(const char* name) { return widget(name, "ZUI"); }

    // Everything queued since the last call, oldest first.
    const std::vector<cycletest::Message>& takeQueue()
    {
        queued = drain();
        return queued;
    }

    static bool matches(ZHashTable& msg, const char* type, Pairs pairs)
    {
        if (std::string(msg.getS("type", "")) != type) return false;
        for (const auto& [key, value] : pairs) {
            if (!msg.has(key) || std::string(msg.getS(key, "")) != value) return false;
        }
        return true;
    }

    // Position of the first taken message of that type with those values, -1 when none.
    int find(const char* type, Pairs pairs = {}) const
    {
        for (std::size_t i = 0; i < queued.size(); ++i) {
            if (matches(*queued[i], type, pairs)) return static_cast<int>(i);
        }
        return -1;
    }

    int count(const char* type, Pairs pairs = {}) const
    {
        int n = 0;
        for (const auto& m : queued) n += matches(*m, type, pairs) ? 1 : 0;
        return n;
    }

    std::vector<cycletest::Message> queued;
};

}  // namespace frametest
