#pragma once
// Where a project option sent by a widget ("Mox_SetProjectOption": a key and
// a text value) goes: a view option, one session command, or nowhere.

#include <optional>
#include <string>
#include <string_view>

#include "plug_pellan/_mox/session/commands.h"
#include "project/document/project_document.h"

namespace mox::panels {

struct ProjectOptionRoute {
    enum class Target {
        // Set the view option of that name from the text (ViewOptions::putS).
        ViewOption,
        // Apply `command`.
        Command,
        // The document already holds its own value for the key.
        Ignored,
    };
    Target target = Target::Ignored;
    std::optional<session::Command> command;
};

// `value` is absent when the message carried no "val"; numeric keys then read 0.
ProjectOptionRoute routeProjectOption(std::string_view key, const std::optional<std::string>& value,
                                      const xcore::document::ProjectDocument& document);

}  // namespace mox::panels
