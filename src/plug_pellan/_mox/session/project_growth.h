#pragma once
// Whether an edit would take the project past what a project may hold
// (project_limits.h). A project that grew past the limits would save but
// never open again, so the edit is refused before it applies.

#include <string>

#include "kinetics/model/system.h"
#include "plug_pellan/_mox/session/commands.h"

namespace mox::session {

// The reader's message of the first limit the command would take the model
// past ("too many experiments: 257, at most 256"); empty when it stays within
// them or grows nothing.
std::string limitCrossedBy(const kinetics::System& model, const CommandVariant& command);

// The same for the series of `experiment` remade with `size` experiments, its
// master included, each with the master's mixing steps: what a series edit or
// a data assignment makes of it in more than one command.
std::string limitCrossedBySeriesOf(const kinetics::System& model, int experiment, int size);

// The box of a refused edit: its title, and the limit in the words of a
// refused open.
std::string limitRefusalTitle(const std::string& message);
std::string limitRefusalText(const std::string& message);

}  // namespace mox::session
