#pragma once
// The controls that send edits a running fit or Varidome refuses look
// disabled while it runs, and as their own rules left them once it ends.

#include <array>

namespace mox::panels {

// Buttons whose own rules also disable them now and then.
inline constexpr std::array<const char*, 6> kJobLockedButtons = {
    "moxNewProject", "moxOpenProject", "editReactions", "newExp", "copyExp", "delExp"};

// Value editors that are usable whenever no job runs.
inline constexpr std::array<const char*, 2> kJobLockedEditorGroups = {"modelRatesUI", "rateDependencyTable"};

// What a locked button shows and what it shows again after the job.
struct LockedButton {
    bool disabled = false;
    // Locked by a job, and the state its own rule gave it.
    bool locked = false;
    bool disabledBeforeJob = false;

    bool operator==(const LockedButton&) const = default;
};

// The button's state for this frame. A rule of its own that enables it
// during the job is remembered for after it and locked again.
LockedButton lockedButton(LockedButton now, bool jobRunning);

}  // namespace mox::panels
