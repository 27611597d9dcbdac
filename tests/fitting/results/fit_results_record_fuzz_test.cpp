// Random damage to a stored fit result must never crash the reader or make it
// allocate far beyond the size of its input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>

#include "fitting/results/fit_results.h"
#include "fitting/results/fit_results_fixture.h"

#if defined(__SANITIZE_ADDRESS__) && __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#define PELLAN_ALLOCATION_HOOKS 1
#endif

namespace fitting {
namespace {

#ifdef PELLAN_ALLOCATION_HOOKS
bool tracking = false;
std::size_t largestAllocation = 0;

void onMalloc(const volatile void*, std::size_t size)
{
    if (tracking) largestAllocation = std::max(largestAllocation, size);
}
void onFree(const volatile void*) {}

bool installHooks()
{
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
    return installed;
}
#endif

TEST(FitResultsRecordFuzz, DamagedRecordsFailOrLoadWithinBoundedMemory)
{
    const auto original = testing::bytesOf(testing::populatedResults());
#ifdef PELLAN_ALLOCATION_HOOKS
    const bool hooks = installHooks();
#endif
    std::mt19937 rng(20261216);
    std::uniform_int_distribution<std::size_t> position(0, original.size() - 1);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> changes(1, 8);
    for (int round = 0; round < 3000; ++round) {
        auto damaged = original;
        for (int c = changes(rng); c > 0; --c) damaged[position(rng)] = static_cast<char>(byte(rng));
        if (round % 3 == 0) damaged.resize(position(rng));
        FitResults r;
        xcore::MemCursor cursor(damaged);
#ifdef PELLAN_ALLOCATION_HOOKS
        largestAllocation = 0;
        tracking = hooks;
#endif
        const bool ok = r.loadBinary(cursor, round % 2);
#ifdef PELLAN_ALLOCATION_HOOKS
        tracking = false;
        // The parameter records are the largest block: about twice their smallest stored size.
        EXPECT_LE(largestAllocation, 4 * damaged.size() + 1024) << round;
#endif
        EXPECT_EQ(ok, !cursor.failed);
        if (ok) {
            // Whatever loaded must save and load again.
            const auto again = testing::bytesOf(r);
            FitResults reread;
            xcore::MemCursor second(again);
            EXPECT_TRUE(reread.loadBinary(second, 0));
            EXPECT_EQ(testing::bytesOf(reread), again);
        }
    }
}

}  // namespace
}  // namespace fitting
