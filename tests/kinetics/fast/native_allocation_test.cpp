// The native step loop and the equilibrium Newton run on fixed-size stack
// storage; a fit calls them thousands of times, so a heap allocation there is a
// fault. This file replaces the global operator new/delete (allowed under
// AddressSanitizer too) with a counter that only counts while armed, so the
// other tests linked into the same program are unaffected.

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "kinetics/fast/native_test_support.h"
#include "kinetics/fast/equilibrium_solver.h"
#include "kinetics/fast/native_integrator.h"

namespace {

std::atomic<bool> gCounting{false};
std::atomic<long> gAllocations{0};

void* countedAlloc(std::size_t size) {
  if (gCounting.load(std::memory_order_relaxed)) gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (size == 0) size = 1;
  return std::malloc(size);
}

void* countedAlignedAlloc(std::size_t size, std::align_val_t align) {
  if (gCounting.load(std::memory_order_relaxed)) gAllocations.fetch_add(1, std::memory_order_relaxed);
  const std::size_t a = static_cast<std::size_t>(align);
  std::size_t rounded = (size + a - 1) / a * a;
  if (rounded == 0) rounded = a;
  return std::aligned_alloc(a, rounded);
}

// Heap allocations made by f.
template <class F>
long allocationsDuring(F&& f) {
  gAllocations.store(0);
  gCounting.store(true);
  f();
  gCounting.store(false);
  return gAllocations.load();
}

}  // namespace

void* operator new(std::size_t size) {
  if (void* p = countedAlloc(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = countedAlloc(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return countedAlloc(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return countedAlloc(size); }
void* operator new(std::size_t size, std::align_val_t align) {
  if (void* p = countedAlignedAlloc(size, align)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align) {
  if (void* p = countedAlignedAlloc(size, align)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return countedAlignedAlloc(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return countedAlignedAlloc(size, align);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using kinetics::Reaction;
using native_test::rx;
using xcore::fast::EquilibriumHint;
using xcore::fast::EquilibriumPath;
using xcore::fast::EquilibriumSolver;
using xcore::fast::NativeStatus;
using xcore::fast::NativeTolerance;
using xcore::fast::NativeTrajectory;

TEST(NativeAllocationCounter, SeesAllocationsOnlyWhileArmed) {
  std::vector<double>* leakCheck = nullptr;
  EXPECT_EQ(allocationsDuring([&] { leakCheck = new std::vector<double>(8); }), 2);
  delete leakCheck;
  auto* outside = new std::vector<double>(8);
  EXPECT_EQ(gAllocations.load(), 2);
  delete outside;
}

struct StepCase {
  const char* name;
  std::vector<Reaction> reactions;
  int species;
  std::vector<double> rates;
  std::vector<double> y0;
  double t1;
  bool generic;  // through the run-time-size instance
};

// Robertson: A -> B, 2B -> B + C, B + C -> A + C.
StepCase robertson() {
  return {"Robertson", {rx(0, -1, 1, -1), rx(1, 1, 1, 2), rx(1, 2, 0, 2)}, 3, {0.04, 3e7, 1e4}, {1, 0, 0}, 40.0,
          false};
}

// Reversible chain S0 = S1 = ... over n species, everything starting in S0.
StepCase chain(int n, bool generic) {
  StepCase c{generic ? "chain (run-time size)" : "chain", {}, n, {}, std::vector<double>(n, 0.0), 5.0, generic};
  for (int i = 0; i + 1 < n; ++i) {
    c.reactions.push_back(rx(i, -1, i + 1, -1));
    c.reactions.push_back(rx(i + 1, -1, i, -1));
    c.rates.push_back(1.0 + i);
    c.rates.push_back(0.5);
  }
  c.y0[0] = 1.0;
  return c;
}

TEST(NativeAllocation, MixstepIntoReservedTrajectoryAllocatesNothing) {
  const StepCase cases[] = {
      {"A = B", {rx(0, -1, 1, -1), rx(1, -1, 0, -1)}, 2, {2.0, 1.0}, {1.0, 0.0}, 10.0, false},
      {"E + S = ES -> E + P",
       {rx(0, 1, 2, -1), rx(2, -1, 0, 1), rx(2, -1, 0, 3)},
       4,
       {100.0, 1.0, 5.0},
       {0.1, 1.0, 0.0, 0.0},
       20.0,
       false},
      robertson(),
      chain(8, true),
      chain(24, false),  // 17..32 species take the run-time-size instance anyway
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.species) + " species");
    const auto model = native_test::makeModel(c.reactions, c.species, c.rates);
    const NativeTolerance tol = native_test::tight(1e-8);
    const std::vector<int> fixed;
    const auto run = [&](NativeTrajectory& t) {
      return c.generic ? xcore::fast::integrateMixstepGeneric(model, c.y0, 0.0, c.t1, tol, fixed, t)
                       : xcore::fast::integrateMixstep(model, c.y0, 0.0, c.t1, tol, fixed, t);
    };

    // A first run tells how many columns the step records.
    NativeTrajectory sizing;
    ASSERT_EQ(run(sizing).status, NativeStatus::Done);
    const std::size_t columns = sizing.columnCount();
    ASSERT_GT(columns, 2u);

    NativeTrajectory t;
    t.species = c.species;  // same species and no sensitivities: appended to, keeping capacity
    t.times.reserve(columns);
    t.concentrations.reserve(columns * c.species);
    t.derivatives.reserve(columns * c.species);
    xcore::fast::NativeResult result;
    EXPECT_EQ(allocationsDuring([&] { result = run(t); }), 0);
    EXPECT_EQ(result.status, NativeStatus::Done);
    EXPECT_EQ(t.columnCount(), columns);
    EXPECT_EQ(t.concentrations, sizing.concentrations);
  }
}

// A + B = C, certified for the direct solve (deficiency zero, reversible).
TEST(NativeAllocation, EquilibriumNewtonAllocatesOnlyTheLawIndexList) {
  const std::vector<Reaction> net{rx(0, 1, 2, -1), rx(2, -1, 0, 1)};
  auto built = EquilibriumSolver::build(net, 3, {});
  ASSERT_TRUE(built.has_value());
  EquilibriumSolver solver = std::move(*built);
  const std::vector<double> rates{10.0, 1.0};
  const std::vector<double> conc{1.0, 0.6, 0.0};
  const std::vector<int> fixed;
  const NativeTolerance tol = native_test::tight(1e-10);
  std::vector<double> out(3, 0.0);
  NativeTrajectory trajectory;

  // Warms the reduction cache.
  const auto first = solver.solve(rates, conc, fixed, 0.0, 1e3, tol, {}, out, trajectory);
  ASSERT_EQ(first.path, EquilibriumPath::Newton);
  ASSERT_EQ(solver.reductions.size(), 1u);
  // By hand: C = c, A = 1 - c, B = 0.6 - c and 10 (1 - c)(0.6 - c) = c give c = 0.5.
  EXPECT_NEAR(out[0], 0.5, 1e-9);
  EXPECT_NEAR(out[1], 0.1, 1e-9);
  EXPECT_NEAR(out[2], 0.5, 1e-9);
  const std::vector<double> root = out;

  // The cached support lookup allocates nothing.
  EXPECT_EQ(allocationsDuring([&] { (void)solver.reduction(rates, conc, fixed); }), 0);

  // A solve allocates its per-call law index list once, whatever the Newton
  // iteration count: a cold start and a warm start from the root take
  // different iteration counts and the same single allocation.
  xcore::fast::EquilibriumOutcome cold, warm;
  EXPECT_EQ(allocationsDuring([&] { cold = solver.solve(rates, conc, fixed, 0.0, 1e3, tol, {}, out, trajectory); }),
            1);
  EXPECT_EQ(cold.path, EquilibriumPath::Newton);
  const EquilibriumHint hint{root, false};
  EXPECT_EQ(allocationsDuring([&] { warm = solver.solve(rates, conc, fixed, 0.0, 1e3, tol, hint, out, trajectory); }),
            1);
  EXPECT_EQ(warm.path, EquilibriumPath::WarmNewton);
  EXPECT_LT(warm.newtonIterations, cold.newtonIterations);
  EXPECT_EQ(solver.reductions.size(), 1u);
}

}  // namespace
