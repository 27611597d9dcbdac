#pragma once
// A panel's copy of one part of the session's settings. Value editors write
// into the copy; the session's setters clamp and store, and the
// settings-changed signal brings the stored values back, so an editor always
// shows what the session holds.

#include <functional>
#include <utility>

#include "plug_pellan/_mox/session/project_session.h"

namespace mox::panels {

template <class Part>
class SettingsMirror {
public:
    using Member = Part xcore::Settings::*;

    // `changed` runs after every copy that the signal brought.
    explicit SettingsMirror(Member part, std::function<void()> changed = {})
        : part_(part), changed_(std::move(changed))
    {
    }
    SettingsMirror(const SettingsMirror&) = delete;
    SettingsMirror& operator=(const SettingsMirror&) = delete;

    // Copies the session's part and connects to its signal, unless already
    // connected: on first use, and again after the session it followed was
    // replaced (the old connection then reports itself gone).
    void follow(mox::session::ProjectSession& session)
    {
        if (connection_.connected()) return;
        copy = Part{};
        copy = session.settings().*part_;
        connection_ = session.connectSettingsChanged([this](const xcore::Settings& settings) {
            copy = settings.*part_;
            if (changed_) changed_();
        });
    }
    bool following() const { return connection_.connected(); }

    Part copy{};

private:
    Member part_;
    std::function<void()> changed_;
    mox::session::Signal<const xcore::Settings&>::Connection connection_;
};

}  // namespace mox::panels
