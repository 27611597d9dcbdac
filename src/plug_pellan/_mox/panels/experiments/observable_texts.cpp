#include "plug_pellan/_mox/panels/experiments/observable_texts.h"

#include <fmt/format.h>

namespace mox {

std::string observableCheckText(const kinetics::System&, const kinetics::TraceRepository&, int, int observable)
{
    return fmt::format("S{}", observable + 1);
}

}  // namespace mox
