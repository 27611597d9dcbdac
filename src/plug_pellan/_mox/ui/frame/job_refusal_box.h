#pragma once
// The box of an edit that a running fit or Varidome refused. The edits of one
// gesture (a handler applies several commands, a drag sends a message each
// frame) show one box.

namespace mox::session {
struct JobRefusal;
}

void showJobRefusal(const mox::session::JobRefusal& refusal);
