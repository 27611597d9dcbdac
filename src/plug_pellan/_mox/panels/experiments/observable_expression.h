#pragma once
// What an observable's expression editor sends, made fit to store.

#include <cstddef>
#include <string>

namespace mox {

// The longest expression an observable takes; a longer one is refused whole.
inline constexpr std::size_t kMaxObservableExpressionLength = 1023;

// The expression as the model stores it: plain ASCII on one line, without
// surrounding blanks. A leading ">" (the pulse-chase mark) is kept for the
// caller to act on.
std::string cleanObservableExpression(std::string text);

}  // namespace mox
