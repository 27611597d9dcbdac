#pragma once
// The project commands in process without a window: a fresh HOME, the one
// session over an equilibrium project, messages sent straight to their
// handlers, and what they queued read back (message boxes as the dialog
// requests that zuiMessageBox queues, file choosers as their requests).

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "oxulib/messages/zmsg.h"
#include "plug_pellan/_mox/session/session_state.h"
#include "oxulib/widgets/zui_widgets.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/panels/frame/export_notice.h"
#include "plug_pellan/_mox/session/session_fixture.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "support/fresh_home.h"
#include "tovracore/config/app_config.h"

namespace projectui {

using Queued = std::vector<std::unique_ptr<ZHashTable>>;

// One message text as its handlers would receive it, parts in order.
inline void send(const std::string& text)
{
    for (const std::string& part : zMsgSplit(text)) {
        auto* msg = new ZHashTable(64);
        msg->putEncoded(part.c_str());
        zMsgDispatchNow(msg);
    }
}

inline Queued drain()
{
    Queued out;
    while (ZHashTable* msg = zMsgDequeue()) out.emplace_back(msg);
    return out;
}

inline std::vector<ZHashTable*> ofType(const Queued& queued, const char* type)
{
    std::vector<ZHashTable*> out;
    for (const auto& m : queued)
        if (m->isS("type", type)) out.push_back(m.get());
    return out;
}

inline std::vector<std::string> types(const Queued& queued)
{
    std::vector<std::string> out;
    for (const auto& m : queued) out.emplace_back(m->getS("type", ""));
    return out;
}

// The last message of a message text, as a table.
inline std::unique_ptr<ZHashTable> parsed(const std::string& text)
{
    auto table = std::make_unique<ZHashTable>(64);
    table->putEncoded(zMsgSplit(text).back().c_str());
    return table;
}

struct Box {
    std::string title;
    std::string text;
    bool highlighted = false;
    std::string okMsg;
    // Absent: the box has no cancel button.
    std::optional<std::string> cancelMsg;
    std::string okText;
    std::string cancelText;
};

inline std::vector<Box> boxes(const Queued& queued)
{
    std::vector<Box> out;
    for (ZHashTable* t : ofType(queued, "zuiDialogOpen")) {
        Box box;
        box.title = t->getS("title", "");
        box.text = parsed(t->getS("initMsg", ""))->getS("text", "");
        box.highlighted = std::string(t->getS("dlgParams", "")).find("Hilight") != std::string::npos;
        box.okMsg = t->getS("okMsg", "");
        if (t->has("cancelMsg")) box.cancelMsg = t->getS("cancelMsg", "");
        box.okText = t->getS("dlgOKText", "");
        box.cancelText = t->getS("dlgCancelText", "");
        out.push_back(box);
    }
    return out;
}

// The one box queued, checked against its title, text and colour; empty
// when there was not exactly one.
inline Box expectOneBox(const Queued& queued, std::string_view title, std::string_view text, bool highlighted)
{
    const std::vector<Box> shown = boxes(queued);
    EXPECT_EQ(shown.size(), 1u);
    if (shown.size() != 1) return {};
    EXPECT_EQ(shown[0].title, title);
    EXPECT_EQ(shown[0].text, text);
    EXPECT_EQ(shown[0].highlighted, highlighted);
    return shown[0];
}

// The one box of an export that wrote files: "Export Finished", naming the folder first.
inline void expectExportFinishedBox(const Queued& queued, const std::filesystem::path& folder)
{
    const std::vector<Box> shown = boxes(queued);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, mox::panels::kExportFinishedTitle);
    EXPECT_EQ(shown[0].text.rfind("Written to " + folder.string() + ":\n", 0), 0u) << shown[0].text;
}

inline std::string fileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeBytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

class ProjectCommandsTest : public testsupport::FreshHome {
protected:
    void SetUp() override
    {
        FreshHome::SetUp();
        unsetenv("PELLAN_FILE_CHOOSER_ANSWER");
        drain();
        shutdownSession();
        AppConfig::instance().mox.lastMecLoaded.clear();
        AppConfig::instance().mox.modelPath.clear();
        chooserRequests().clear();
        previousChooser_ = zuiSetFileChooser([](const ZUIFileChooserRequest& r) { chooserRequests().push_back(r); });
        folder_ = home_ / "projects";
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override
    {
        zuiSetFileChooser(previousChooser_);
        drain();
        mox::session::stateOf(theSession()).fitState = mox::session::Idle;
        mox::session::stateOf(theSession()).varidomeState = mox::session::Idle;
        shutdownSession();
        AppConfig::instance().mox.lastMecLoaded.clear();
        AppConfig::instance().mox.modelPath.clear();
        FreshHome::TearDown();
    }

    static std::vector<ZUIFileChooserRequest>& chooserRequests()
    {
        static std::vector<ZUIFileChooserRequest> requests;
        return requests;
    }

    // Two experiments of A = B with measured data, and its reaction text.
    void loadProject(const std::string& filename = "")
    {
        xcore::document::ProjectDocument& document = documentForInPlaceEdits();
        mox::session::test::loadEquilibriumProject(document, 2);
        document.model.metadata.reactionText = "A = B";
        document.model.metadata.stringValues["filename"] = filename;
        theSession().documentReplaced();
    }

    static std::string filename() { return mox::filename(theDocument().model); }

    std::filesystem::path folder_;

private:
    ZUIFileChooser previousChooser_ = nullptr;
};

}  // namespace projectui
