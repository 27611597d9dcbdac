/*
 * Expands the command list into one constructor per type and anchors the variant's special members
 * here.
 */
#include "plug_pellan/_mox/session/commands.h"

#include <utility>

namespace mox::session {

// Naming the alternative by type skips the variant's own overload resolution across all commands.
#define MOX_SESSION_COMMAND_CONSTRUCTORS(T) \
    Command::Command(T command) : CommandVariant(std::in_place_type<T>, std::move(command)) {}
MOX_SESSION_COMMANDS(MOX_SESSION_COMMAND_CONSTRUCTORS)
#undef MOX_SESSION_COMMAND_CONSTRUCTORS

Command::Command() = default;
Command::Command(const Command& other) = default;
Command::Command(Command&& other) = default;
Command::~Command() = default;

}  // namespace mox::session
