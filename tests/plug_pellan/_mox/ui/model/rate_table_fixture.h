#pragma once
// The rate table and its neighbours in process: the frame's session over a
// mechanism made from reaction text, the panels the tables are built into,
// and the value editors driven as a user drags them, their messages handed
// to the handlers.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kinetics/fixtures/simulator_fixture.h"
#include "plug_pellan/_mox/session/session_state.h"
#include "kinetics/parameters/parameter_queries.h"
#include "oxulib/messages/zmsg.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/frame/panels_frame_fixture.h"
#include "plug_pellan/_mox/ui/model/rate_table.h"

namespace ratetest {

class RateTableTest : public frametest::FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        moxUi().uiPanel = widget("moxZUI", "ZUIPanel");
        fullPanel = widget("ratesDynamicTablePanel", "ZUIPanel");
        minimalPanel = widget("minimalRatesDynamicTablePanel", "ZUIPanel");
        dependencePanel = widget("rateDependencyDynamicTablePanel", "ZUIPanel");
        widget("rateDependencyOptions", "ZUIPanel");
    }

    // The mechanism as accepted: valid, parameters built, links snapshotted.
    static void loadModel(std::string_view reactions, int rateDependType = -1)
    {
        xcore::document::ProjectDocument& document = documentForInPlaceEdits();
        document.model = kinetics::simtest::makeModel(reactions, {{1.0}}, {"A"}, rateDependType);
        document.model.repository = &document.repository;
        theSession().documentReplaced();
        mox::session::stateOf(theSession()).modelValid = (1) != 0;
        saveGroupParameters();
    }

    static kinetics::ParameterInfo& rate(int reaction)
    {
        return *kinetics::getParametersByKind(documentForInPlaceEdits().model, kinetics::ParameterKind::RateConstant)
                    [static_cast<std::size_t>(reaction)];
    }
    static void setRate(int reaction, double value, int group)
    {
        rate(reaction).value = value;
        rate(reaction).group = group;
    }

    static ZUI* named(const std::string& name) { return ZUI::zuiFindByName(name.c_str()); }
    static ZUI* rateEditor(int reaction, int suffix = 0)
    {
        return named("ReactionRate" + std::to_string(reaction) + "-" + std::to_string(suffix));
    }

    static double bound(const std::string& key, double fallback = -12345.0)
    {
        return theDocument().fitSetup.config.getParamBound(key, fallback);
    }

    // Sends a message to the widget, as the widget tree would.
    static void toWidget(ZUI* w, const std::string& text)
    {
        auto msg = std::make_unique<ZHashTable>(16);
        msg->putEncoded(text.c_str());
        w->handleMsg(msg.get());
    }
    static void press(ZUI* editor) { toWidget(editor, "type=ZUIMouseClickOn dir=D which=L localX=5 localY=0"); }
    static void dragTo(ZUI* editor, float y)
    {
        toWidget(editor, "type=ZUIExclusiveMouseDrag l=1 localX=5 localY=" + std::to_string(y));
    }
    static void release(ZUI* editor) { toWidget(editor, "type=ZUIMouseReleaseDrag"); }

    // Hands every queued message of these types to its handler and drops the
    // rest; the types handed on, in order.
    static std::vector<std::string> handQueued(std::initializer_list<const char*> handled)
    {
        std::vector<std::string> done;
        for (cycletest::Message& m : drain()) {
            const std::string type = m->getS("type", "");
            for (const char* h : handled) {
                if (type != h) continue;
                done.push_back(type);
                zMsgDispatchNow(m.release());
                break;
            }
        }
        return done;
    }

    ZUI* fullPanel = nullptr;
    ZUI* minimalPanel = nullptr;
    ZUI* dependencePanel = nullptr;
};

}  // namespace ratetest
