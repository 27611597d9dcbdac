#pragma once
// A set of commands named by their types, as the session's classifications
// of commands list them.

#include <type_traits>

namespace mox::session {

template <class T, class... Ts>
inline constexpr bool isOneOf = (std::is_same_v<T, Ts> || ...);

}  // namespace mox::session
