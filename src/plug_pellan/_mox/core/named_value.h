#pragma once
// A parameter's name and value as SetParameterValues carries them; apart from
// the command list so that the model rules that build the entries need not
// include it.

#include <string>

namespace mox::session {

struct NamedValue { std::string name; double value = 0.0; };

}  // namespace mox::session
