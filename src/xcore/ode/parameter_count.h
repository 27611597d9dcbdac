#pragma once
// Calls a function with a parameter count known at compile time when it is
// small, so that loops over the parameters unroll; larger counts pass as a
// plain std::size_t. The function is written once for both (a template on the
// count's type) and does the same arithmetic either way.

#include <cstddef>
#include <type_traits>
#include <utility>

namespace xcore {

// Counts up to this (a fit's parameters per experiment, mostly) unroll.
inline constexpr std::size_t kUnrolledParameterCounts = 16;

namespace detail {

template <class Call, std::size_t... I>
void withParameterCount(std::size_t count, Call&& call, std::index_sequence<I...>) {
  const bool fixed = ((count == I + 1 ? (call(std::integral_constant<std::size_t, I + 1>{}), true) : false) || ...);
  if (!fixed) call(count);
}

}  // namespace detail

template <class Call>
void withParameterCount(std::size_t count, Call&& call) {
  detail::withParameterCount(count, call, std::make_index_sequence<kUnrolledParameterCounts>{});
}

}  // namespace xcore
