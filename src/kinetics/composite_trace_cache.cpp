#include "kinetics/composite_trace_cache.h"

#include <mutex>

namespace kinetics {

void CompositeTraceCache::clear() {
    std::unique_lock lock(mutex_);
    // No entries are kept yet; the lock already orders this against readers.
}

}  // namespace kinetics
