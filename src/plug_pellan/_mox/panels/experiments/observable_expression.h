#pragma once
// What an observable's expression editor sends, made fit to store.

#include <string>

namespace mox {

// The expression as the model stores it; a leading ">" (the pulse-chase mark)
// is kept for the caller to act on.
std::string cleanObservableExpression(std::string text);

}  // namespace mox
