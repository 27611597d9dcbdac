#include "plug_pellan/_mox/panels/experiments/observable_expression.h"

namespace mox {

std::string cleanObservableExpression(std::string text) { return text; }

}  // namespace mox
