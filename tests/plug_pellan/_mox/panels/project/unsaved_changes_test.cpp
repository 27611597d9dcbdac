// The window title of the open project and the words a save carries on.

#include <gtest/gtest.h>

#include "plug_pellan/_mox/panels/project/unsaved_changes.h"

namespace {

using mox::panels::AfterSave;

TEST(UnsavedChanges, WindowTitleNamesTheFileAndMarksUnsavedChanges)
{
    // An empty filename stands for a project that was never saved and shows as Untitled. The star
    // goes directly before the name, after the separator, and the folder is left out.
    struct Case {
        const char* filename;
        bool unsaved;
        const char* title;
    };
    const Case cases[] = {
        {"", false, "Pellan 1.0 - Untitled"},
        {"", true, "Pellan 1.0 - *Untitled"},
        {"/data/runs/it's 2.mec", false, "Pellan 1.0 - it's 2.mec"},
        {"/data/runs/it's 2.mec", true, "Pellan 1.0 - *it's 2.mec"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mox::panels::projectWindowTitle("Pellan 1.0", c.filename, c.unsaved), c.title) << c.filename;
    EXPECT_EQ(mox::panels::unsavedChangesText("/data/a.mec"),
              "Save the changes to a.mec? Changes that are not saved will be lost.");
}

TEST(UnsavedChanges, EveryRequestAfterASaveGoesByItsWordAndBack)
{
    // The loop goes by a written list, so a new AfterSave value has to be added here by hand or
    // its word is not checked.
    for (const AfterSave after : {AfterSave::NewProject, AfterSave::Open, AfterSave::Quit})
        EXPECT_EQ(mox::panels::afterSaveFromWord(mox::panels::afterSaveWord(after)), after);
    // An empty or unknown word gives no request at all and does not fall back to one of the three,
    // so a save with such a word carries nothing on.
    EXPECT_FALSE(mox::panels::afterSaveFromWord(""));
    EXPECT_FALSE(mox::panels::afterSaveFromWord("delete"));
}

}  // namespace
