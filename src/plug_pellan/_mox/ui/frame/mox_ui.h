#pragma once
// The plug-in's state while it runs: the session, the shell's widgets it docks
// into, its textures and flags, the data generator's values and each panel's
// own state. Start-up makes it and shutdown destroys it; the window code
// reaches it through moxUi(). Main thread only.

#include <cstdint>
#include <memory>
#include <typeindex>
#include <utility>
#include <vector>

#include "plug_pellan/_mox/session/repository_view_state.h"

class ZUI;
namespace mox::session {
class ProjectSession;
}

// The values the data-generation panel edits; not saved with the project.
struct GeneratedDataValues {
    // 1: `points` evenly placed points; 0: the simulation's own time points.
    int fixedStepsize = 1;
    int points = 100;
    // Standard deviation of the noise, also every point's sigma.
    float sigma = 0.001f;
    // Sampling starts this long after the experiment's start.
    float deadTime = 0.0f;
    // Recorded with the data; 0 for none.
    float wavelength = 0.0f;
};

class MoxUi {
public:
    MoxUi();
    // The session first (its jobs are joined), then the panels' state, the
    // one made last first.
    ~MoxUi();
    MoxUi(const MoxUi&) = delete;
    MoxUi& operator=(const MoxUi&) = delete;

    // Made on first use by theSession(); shutdownSession() ends it early.
    std::unique_ptr<mox::session::ProjectSession> session;
    // How many sessions this context has made: tells a session from one made
    // later at the same address.
    std::uint64_t sessionsMade = 0;

    // The shell's plug-in view "pluginPanel" and the plug-in's main panel
    // "moxZUI"; set by start-up, null before.
    ZUI* pluginPanel = nullptr;
    ZUI* uiPanel = nullptr;
    // Texture names of the plug-in's pictures (0 when not loaded).
    int chevronTex = 0;
    int ratioGroupTex = 0;
    int fixedConstantTex = 0;
    // 1 in automatic-test mode (-t).
    int autotest = 0;
    // Whether the named-task pool is used (1 unless switched off).
    int multiThreaded = 1;
    // Set while a plot animation runs.
    int animating = 0;
    // Set while the Varidome display replaces the plots.
    int displayVaridome = 0;
    // True after a value-being-dragged message, false after a committed edit.
    bool twiddling = false;

    GeneratedDataValues generatedData;
    // How the user looks at the repository's data; never saved, begun afresh
    // with each session.
    mox::session::ViewState repositoryView;

    // A panel's own state: made on its first use, destroyed with the context.
    // Each panel keeps the type private to its source file.
    template <class State>
    State& state()
    {
        const std::type_index type(typeid(State));
        for (Slot& slot : states_)
            if (slot.type == type) return *static_cast<State*>(slot.value.get());
        states_.push_back(Slot{type, Owned(new State(), [](void* p) { delete static_cast<State*>(p); })});
        return *static_cast<State*>(states_.back().value.get());
    }

private:
    using Owned = std::unique_ptr<void, void (*)(void*)>;
    struct Slot {
        std::type_index type;
        Owned value;
    };
    std::vector<Slot> states_;
};

// The running context. Outside start-up and shutdown (a test, or a widget that
// outlives shutdown) one is made on first use.
MoxUi& moxUi();
// The running context, else null; never makes one.
MoxUi* existingMoxUi();
// Start-up: a fresh context in place of any earlier one.
void startMoxUi();
// Shutdown: destroys the context; the next moxUi() makes a fresh one.
void endMoxUi();

// The suffix of the rate tables in use: 1 while the minimal UI replaces the
// main panel, else 0.
int rateTableSuffix();
// 1 after a value-being-dragged message, 0 after a committed edit.
bool isTwiddling();
void setTwiddling(bool twiddling);
