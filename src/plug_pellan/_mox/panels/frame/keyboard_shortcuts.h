#pragma once
// The plug-in's keyboard shortcuts: what a key press does, worked out apart
// from the widgets so the whole table is checked without a window.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mox::panels {

// What the shortcuts read of the program at the time of the key press.
struct ShortcutContext {
    int experimentCount = 0;
    // The Varidome display replaces the plots.
    bool varidomeShown = false;
    // The project's file name, empty for a project never saved.
    std::string projectFile;
    bool projectFileExists = false;
    // The plug-in's main panel is hidden (the minimal UI is up).
    bool mainPanelHidden = false;
};

// The last values the two display toggles sent; they flip on every press.
struct ShortcutToggles {
    bool observableSSE = true;
    bool plotSimSteps = false;
};

// A key press's effect: the session commands first, then the reopening, then
// the messages, in this order.
struct ShortcutEffect {
    // Whether the press is marked "__used__", so nothing else acts on it.
    bool used = false;
    std::optional<bool> setAllDisplayObservableSSE;
    bool toggleResidualPlotsWhereMeasured = false;
    std::optional<bool> setAllPlotSimSteps;
    // The project file to open again; the caller builds its message.
    std::optional<std::string> reopen;
    std::vector<std::string> messages;
};

// The effect of a key press named `key` ("ctrl_b", ...); nothing for a key
// outside the table. Flips the toggle of the keys that use one.
ShortcutEffect keyboardShortcut(std::string_view key, const ShortcutContext& context, ShortcutToggles& toggles);

}  // namespace mox::panels
