/*
 * Pins down the register layout, the word encoding and the two block interpreters of a small
 * virtual machine, along with the parser for names such as "A[2.5]". Programs are written as
 * vectors of int32 words, which HandProgram lays out as blocks and which then run against a
 * VMContext. Operands are register numbers: 0 to 5 hold 0, 1, -1, 2, -2 and ln 10, followed by
 * parameters, species, rates, gradients and, last, the selector. Trace tests use linear data so
 * that each expected value can be worked out by hand.
 */
#include "kinetics/vm/vm_code.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "kinetics/model/system.h"
#include "kinetics/data/trace.h"
#include "kinetics/fixtures/vm_test_models.h"
#include "support/special_values.h"

using kinetics::ParameterInfo;
using kinetics::System;
using kinetics::Trace;
using kinetics::VMCode;
using kinetics::VMContext;
using kinetics::VMLayout;
using kinetics::VMOp;

namespace {

using Words = std::vector<std::int32_t>;

// Opcodes and operands share one int32 stream, so an opcode has to be cast before it can stand in
// a word list.
std::int32_t op(VMOp o) { return static_cast<std::int32_t>(o); }

// The two code words of a double, low half first.
Words doubleWords(double value)
{
    // For 1.0 the bits are 0x3FF0000000000000, which gives the words 0 and 1072693248.
    const auto bits = std::bit_cast<std::uint64_t>(value);
    // Going through uint32 first cuts off the upper half and keeps the bit pattern, also where the
    // top bit makes the word negative.
    return {static_cast<std::int32_t>(static_cast<std::uint32_t>(bits)),
            static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 32))};
}

Words cat(std::initializer_list<Words> parts)
{
    Words all;
    for (const Words& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Builds a four-word instruction: opcode, species row, then the low and high halves of the time.
Words timed(VMOp o, std::int32_t species, double t) { return cat({{op(o), species}, doubleWords(t)}); }

// A code object whose tables and blocks a test lays out by hand.
class HandProgram : public VMCode {
public:
    using VMCode::VMCode;

    // One table entry per block, then the blocks in order.
    void build(const std::vector<Words>& blocks)
    {
        // The number of blocks is given up front; the words of block b must then be appended
        // between its beginBlock and endBlock calls. An empty block appends nothing but still gets
        // its table entry.
        resetCode(blocks.size());
        for (std::size_t b = 0; b < blocks.size(); ++b) {
            beginBlock(b);
            code.insert(code.end(), blocks[b].begin(), blocks[b].end());
            endBlock(b);
        }
    }
};

// Two species A and B; P = 3 parameter registers.
class VMCodeTest : public ::testing::Test {
protected:
    VMCodeTest()
    {
        // The number of species must agree with N, since register positions are computed from P
        // and N.
        system.species = {"A", "B"};
        context = junkContext(P, N, {0.5, 4.0, 8.0});
    }

    // Runs one block as table entry 0. Both trace arguments are null unless a test passes them,
    // which is itself a case the opcodes must handle.
    double run(const Words& block, const Trace* trace = nullptr,
               const std::vector<Trace>* list = nullptr)
    {
        HandProgram program(system, P);
        program.build({block});
        // A value that no test expects, so a block that fails to write its result is noticed.
        double out = -12345.0;
        program.executeExpressionBlock(context, 0, 1, &out, trace, list);
        return out;
    }

    // The selector is stored as a double in the very last register, number 19 for P = 3 and N = 2.
    void setSelector(double value) { context.registers[VMLayout::selector(P, N)] = value; }

    static constexpr int P = 3;
    static constexpr int N = 2;
    System system;
    // Shared by all runs within one test, so a register changed there stays changed for its later
    // runs. Each test gets a fresh fixture and with it a fresh context.
    VMContext context;
};

// Row 0 is 10 + 2t, row 1 is 20 - t at times 0..3 (linear, so every interpolation is exact).
Trace linearTrace(double offset = 0.0)
{
    Trace trace(2);
    for (int c = 0; c <= 3; ++c) {
        const double t = c;
        // The last list holds the slopes of the two rows, 2 and -1, which agree with the values;
        // `offset` shifts both rows and leaves the slopes alone.
        trace.addColumn(t, {10.0 + 2.0 * t + offset, 20.0 - t + offset}, {2.0, -1.0});
    }
    // Comes after the last column so that the fit covers all four.
    trace.polyFit();
    return trace;
}

TEST(VMLayoutTest, PositionsFollowTheFixedLayout)
{
    // P = 3 parameters, N = 2 species, written out register by register.
    constexpr int P = 3;
    constexpr int N = 2;
    // 6 constants + 3 parameters + 2 species + 2 rates + 3 * 2 gradients + 1 selector = 20.
    EXPECT_EQ(VMLayout::count(P, N), 20u);
    EXPECT_EQ(VMLayout::parameter(0), 6);
    EXPECT_EQ(VMLayout::parameter(2), 8);
    EXPECT_EQ(VMLayout::species(P, 0), 9);
    EXPECT_EQ(VMLayout::species(P, 1), 10);
    EXPECT_EQ(VMLayout::rate(P, N, 0), 11);
    EXPECT_EQ(VMLayout::rate(P, N, 1), 12);
    // Gradients are grouped by parameter with the species running fastest: 13 + 2 * k + s, so k =
    // 2 and s = 1 give 18.
    EXPECT_EQ(VMLayout::gradient(P, N, 0, 0), 13);
    EXPECT_EQ(VMLayout::gradient(P, N, 0, 1), 14);
    EXPECT_EQ(VMLayout::gradient(P, N, 1, 0), 15);
    EXPECT_EQ(VMLayout::gradient(P, N, 1, 1), 16);
    EXPECT_EQ(VMLayout::gradient(P, N, 2, 0), 17);
    EXPECT_EQ(VMLayout::gradient(P, N, 2, 1), 18);
    EXPECT_EQ(VMLayout::selector(P, N), 19);
}

TEST(VMLayoutTest, RegionsTileTheRegisterFileWithoutGapsOrOverlaps)
{
    // Includes systems without parameters, without species and without either, where whole regions
    // vanish and the selector moves down, to register 6 for {0, 0}.
    for (const auto& [P, N] : std::vector<std::pair<int, int>>{{0, 0}, {0, 3}, {4, 0}, {1, 1}, {7, 5}, {12, 9}}) {
        std::vector<int> owner(VMLayout::count(P, N), 0);
        // A failed ASSERT returns from the lambda only, which is enough to keep a bad index from
        // reaching the vector.
        auto claim = [&](int r) {
            ASSERT_GE(r, 0);
            ASSERT_LT(static_cast<std::size_t>(r), owner.size()) << "P=" << P << " N=" << N;
            ++owner[static_cast<std::size_t>(r)];
        };
        for (int c = 0; c < VMLayout::kConstantCount; ++c)
            claim(c);
        for (int j = 0; j < P; ++j)
            claim(VMLayout::parameter(j));
        for (int s = 0; s < N; ++s) {
            claim(VMLayout::species(P, s));
            claim(VMLayout::rate(P, N, s));
            for (int k = 0; k < P; ++k)
                claim(VMLayout::gradient(P, N, k, s));
        }
        claim(VMLayout::selector(P, N));
        EXPECT_EQ(static_cast<std::size_t>(VMLayout::selector(P, N)), owner.size() - 1);
        // A count of 0 would be a gap and a count of 2 an overlap between regions.
        for (std::size_t r = 0; r < owner.size(); ++r)
            EXPECT_EQ(owner[r], 1) << "register " << r << " P=" << P << " N=" << N;
    }
}

TEST(VMLayoutTest, PreparedContextHoldsTheConstantsAndZeros)
{
    VMContext context;
    // The stack has room from construction on, before prepareVMContext is called.
    EXPECT_GE(context.stack.capacity(), 64u);
    kinetics::prepareVMContext(context, 2, 3);
    // With P = 2 and N = 3 this is 21. The factor 4 is one species register, one rate and two
    // gradients per species; the 7 is six constants plus the selector.
    ASSERT_EQ(context.registers.size(), 2u + 4u * 3u + 7u);
    EXPECT_EQ(context.registers[0], 0.0);
    EXPECT_EQ(context.registers[1], 1.0);
    EXPECT_EQ(context.registers[2], -1.0);
    EXPECT_EQ(context.registers[3], 2.0);
    EXPECT_EQ(context.registers[4], -2.0);
    EXPECT_EQ(context.registers[5], 2.302585092994046);
    // Compared exactly, so the stored constant and the library's logarithm must be the same
    // double.
    EXPECT_EQ(context.registers[5], std::log(10.0));
    for (std::size_t r = 6; r < context.registers.size(); ++r)
        EXPECT_EQ(context.registers[r], 0.0);
}

TEST(VMCodeEmitTest, DoublesAreStoredLowHalfFirst)
{
    System system;
    VMCode code(system, 0);
    EXPECT_EQ(code.speciesCount, 0);
    EXPECT_FALSE(code.usesTimeReference);
    // The explicit type selects the one-word overload. Each double takes two words, which makes 1
    // + 2 + 2 = 5 below.
    code.emit(std::int32_t{7});
    code.emit(1.0);
    code.emit(-2.5e-300);
    ASSERT_EQ(code.code.size(), 5u);
    EXPECT_EQ(code.code[0], 7);
    EXPECT_EQ(code.code[1], 0);
    EXPECT_EQ(code.code[2], 1072693248);
    // The negative value sets the top bit of the high word, which 1.0 does not test.
    const Words expected = doubleWords(-2.5e-300);
    EXPECT_EQ(code.code[3], expected[0]);
    EXPECT_EQ(code.code[4], expected[1]);
    // The index is that of the low half, the first of the two words.
    EXPECT_EQ(code.codeDouble(3), -2.5e-300);
}

TEST_F(VMCodeTest, MacBlocksSumFourFactorProducts)
{
    // Parameters 0.5, 4, 8 in registers 6..8; species registers hold junk 1009, 1010.
    HandProgram program(system, P);
    // A block is a run of groups of four register numbers; the registers of a group are multiplied
    // and the products summed. Register 1 holds 1 and fills unused factors. In the third block, -1
    // * 0.5 * 4 * 1 = -2 and -2 * 8 * 1 * 1 = -16 add up to -18.
    program.build({
        {},                                   // empty block
        {1, 6, 7, 8},                         // 0.5*4*8
        {2, 6, 7, 1, 4, 8, 1, 1},             // -(0.5*4) + (-2*8)
        {3, 9, 1, 1},                         // 2 * species 0
        {5, 1, 1, 1},                         // ln 10
    });
    // One slot more than there are blocks, so a write past the requested count would replace the
    // -7.
    std::vector<double> out(6, -7.0);
    program.executeMacBlock(context, 0, 5, out.data());
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[1], 16.0);
    EXPECT_EQ(out[2], -18.0);
    // Species 0 sits in register 9 with the value 1009, and register 3 holds 2.
    EXPECT_EQ(out[3], 2018.0);
    EXPECT_EQ(out[4], 2.302585092994046);
    EXPECT_EQ(out[5], -7.0);

    // A sub-range of the table, and a count below 1 that writes nothing.
    std::vector<double> part(2, -7.0);
    // Starts at table entry 3, but the results are stored from part[0] on.
    program.executeMacBlock(context, 3, 2, part.data());
    EXPECT_EQ(part[0], 2018.0);
    EXPECT_EQ(part[1], 2.302585092994046);
    program.executeMacBlock(context, 0, 0, part.data());
    program.executeMacBlock(context, 0, -1, part.data());
    EXPECT_EQ(part[0], 2018.0);
}

TEST_F(VMCodeTest, ArithmeticOpcodesTakeSecondThenTop)
{
    // Constant registers: 1 -> 1, 2 -> -1, 3 -> 2, 4 -> -2; parameters 0.5, 4, 8 at 6..8.
    struct Case {
        const char* name;
        Words block;
        double expected;
    };
    // For Sub and Div the value pushed first is the left operand: pushing registers 8 and 7 gives
    // 8 - 4. PushZero carries three operand words like a timed read, and its 0 becomes the new top
    // above the 8. Dividing by zero gives 0 here, not infinity.
    const std::vector<Case> cases = {
        {"empty", {}, 0.0},
        {"push", {op(VMOp::Push), 7}, 4.0},
        {"add", {op(VMOp::Push), 7, op(VMOp::Push), 6, op(VMOp::Add)}, 4.5},
        {"sub 8-4", {op(VMOp::Push), 8, op(VMOp::Push), 7, op(VMOp::Sub)}, 4.0},
        {"sub 4-8", {op(VMOp::Push), 7, op(VMOp::Push), 8, op(VMOp::Sub)}, -4.0},
        {"mul", {op(VMOp::Push), 4, op(VMOp::Push), 8, op(VMOp::Mul)}, -16.0},
        {"div 8/4", {op(VMOp::Push), 8, op(VMOp::Push), 7, op(VMOp::Div)}, 2.0},
        {"div 4/8", {op(VMOp::Push), 7, op(VMOp::Push), 8, op(VMOp::Div)}, 0.5},
        {"div by zero", {op(VMOp::Push), 8, op(VMOp::Push), 0, op(VMOp::Div)}, 0.0},
        {"pushzero", {op(VMOp::Push), 8, op(VMOp::PushZero), 0, 0, 0}, 0.0},
        {"ln", {op(VMOp::Push), 7, op(VMOp::Ln)}, std::log(4.0)},
        {"log10", {op(VMOp::Push), 8, op(VMOp::Log10)}, std::log10(8.0)},
        {"exp", {op(VMOp::Push), 6, op(VMOp::Exp)}, std::exp(0.5)},
        {"exp10", {op(VMOp::Push), 3, op(VMOp::Exp10)}, 100.0},
        {"log10 of 0", {op(VMOp::Push), 0, op(VMOp::Log10)}, -kInf},
        // Unknown codes are skipped one word at a time; the top of the stack is the value.
        {"unknown", {0, op(VMOp::Push), 7, 99, -3, op(VMOp::Push), 8, 14}, 8.0},
        // (8 - 4) * 2 / -1
        {"chain",
         {op(VMOp::Push), 8, op(VMOp::Push), 7, op(VMOp::Sub), op(VMOp::Push), 3, op(VMOp::Mul),
          op(VMOp::Push), 2, op(VMOp::Div)},
         -8.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(run(c.block), c.expected) << c.name;

    // Division by a NaN divides; NaN over a zero divisor is still 0.
    context.registers[6] = kNaN;
    // NaN does not compare equal to zero, so the rule for a zero divisor does not apply and the
    // NaN comes through. In the next line the divisor is 0 and the rule wins over the NaN
    // dividend.
    EXPECT_TRUE(std::isnan(run({op(VMOp::Push), 8, op(VMOp::Push), 6, op(VMOp::Div)})));
    EXPECT_EQ(run({op(VMOp::Push), 6, op(VMOp::Push), 0, op(VMOp::Div)}), 0.0);
    // Ln of a negative value propagates NaN.
    EXPECT_TRUE(std::isnan(run({op(VMOp::Push), 2, op(VMOp::Ln)})));
}

TEST_F(VMCodeTest, BlocksStartWithAnEmptyStackAndRunFromTheirTable)
{
    HandProgram program(system, P);
    // The first block leaves 4 below its result 8. If those values stayed on the stack, the second
    // block would add 0.5 to the 8 and give 8.5.
    program.build({{op(VMOp::Push), 7, op(VMOp::Push), 8}, {op(VMOp::Push), 6, op(VMOp::Add)}, {}});
    std::vector<double> out(3, -1.0);
    program.executeExpressionBlock(context, 0, 3, out.data(), nullptr, nullptr);
    EXPECT_EQ(out[0], 8.0);
    // The second block sees only its own value: 0.5 plus a missing operand.
    EXPECT_EQ(out[1], 0.5);
    EXPECT_EQ(out[2], 0.0);
}

TEST_F(VMCodeTest, SelectorIsReadsTheLastRegisterTruncated)
{
    const Words isTwo = {op(VMOp::SelectorIs), 2};
    const Words isZero = {op(VMOp::SelectorIs), 0};
    struct Case {
        double selector;
        double two;
        double zero;
    };
    // Truncation goes towards zero, so 2.9 counts as 2 and -0.7 as 0. NaN and 1e300 have no int
    // value, and converting them would be undefined in C++, so they must match nothing.
    for (const Case& c : std::vector<Case>{{2.0, 1, 0}, {2.9, 1, 0}, {3.0, 0, 0}, {0.0, 0, 1},
                                           {-0.7, 0, 1}, {-1.0, 0, 0}, {kNaN, 0, 0}, {1e300, 0, 0}}) {
        setSelector(c.selector);
        EXPECT_EQ(run(isTwo), c.two) << c.selector;
        EXPECT_EQ(run(isZero), c.zero) << c.selector;
    }
    // The register before the selector is the last gradient register, not the selector.
    setSelector(5.0);
    // With the selector at 5, a read one register too low would find this 2 and report a match.
    context.registers[VMLayout::selector(P, N) - 1] = 2.0;
    EXPECT_EQ(run(isTwo), 0.0);
}

TEST_F(VMCodeTest, TraceValueReadsTheConcentrationTraceClampedToItsEnd)
{
    const Trace trace = linearTrace();
    struct Case {
        int species;
        double t;
        double expected;
    };
    // Row 0 at 1.5 is 10 + 3 = 13 and row 1 at 0.25 is 20 - 0.25 = 19.75. The trace ends at t = 3,
    // where the rows are 16 and 17; negative and late times all read there. A row outside the
    // trace gives 0.
    for (const Case& c : std::vector<Case>{{0, 1.5, 13.0},
                                           {1, 0.25, 19.75},
                                           {0, 0.0, 10.0},
                                           {0, 3.0, 16.0},
                                           {0, -1.0, 16.0},   // "end"
                                           {1, -1.0, 17.0},
                                           {0, 7.5, 16.0},    // beyond the last column
                                           {0, -0.25, 16.0},  // any negative time
                                           {2, 1.0, 0.0},     // row outside the trace
                                           {-1, 1.0, 0.0}}) {
        EXPECT_DOUBLE_EQ(run(timed(VMOp::TraceValue, c.species, c.t), &trace), c.expected)
            << c.species << " at " << c.t;
    }
    EXPECT_EQ(run(timed(VMOp::TraceValue, 0, 1.0), nullptr), 0.0);
    // Takes the same operands as TraceValue but yields 0 even though a trace is there.
    EXPECT_EQ(run(timed(VMOp::PushZero, 0, 1.0), &trace), 0.0);
    // Operands are consumed: a following instruction still runs.
    EXPECT_DOUBLE_EQ(run(cat({timed(VMOp::TraceValue, 0, 1.0), {op(VMOp::Push), 8, op(VMOp::Add)}}),
                         &trace),
                     20.0);
}

TEST_F(VMCodeTest, ListTraceValueReadsTheSelectedTraceOfTheList)
{
    const Trace concentrations = linearTrace();
    // The offsets tell the sources apart: row 1 at 0.5 is 19.5 in the concentration trace, 119.5
    // in the first list trace and 219.5 in the second.
    const std::vector<Trace> list = {linearTrace(100.0), linearTrace(200.0)};
    const Words block = timed(VMOp::ListTraceValue, 1, 0.5);

    setSelector(1.0);
    EXPECT_DOUBLE_EQ(run(block, &concentrations, &list), 219.5);
    setSelector(0.0);
    EXPECT_DOUBLE_EQ(run(block, &concentrations, &list), 119.5);
    // "end" reads at the concentration trace's last time.
    EXPECT_DOUBLE_EQ(run(timed(VMOp::ListTraceValue, 0, -1.0), &concentrations, &list), 116.0);

    // Only 0 and 1 are valid for a list of two; any other selector yields 0 instead of an access
    // outside the list.
    for (double selector : {-1.0, 2.0, 5.0, kNaN}) {
        setSelector(selector);
        EXPECT_EQ(run(block, &concentrations, &list), 0.0) << selector;
    }
    setSelector(1.0);
    EXPECT_EQ(run(block, &concentrations, nullptr), 0.0);
    // The concentration trace is required even though the value comes from the list.
    EXPECT_EQ(run(block, nullptr, &list), 0.0);
}

TEST_F(VMCodeTest, TruncatedInstructionsStopTheBlock)
{
    // A Push whose operand lies outside the block must not read the next block's words.
    HandProgram program(system, P);
    // The word behind the cut-off Push is 8, a valid register that holds 8.0, so reading on would
    // give 8 instead of 4.
    program.build({{op(VMOp::Push), 7, op(VMOp::Push)}, {8}});
    double out = -1.0;
    program.executeExpressionBlock(context, 0, 1, &out, nullptr, nullptr);
    EXPECT_EQ(out, 4.0);
}

class HasTimeRefTest : public ::testing::Test {
protected:
    HasTimeRefTest()
    {
        // "k+1" is both a species and a parameter, "eps" appears twice with different slots, and
        // "A[5" is a parameter name with an unclosed bracket. These overlaps decide which lookup
        // goes first.
        system.species = {"A", "B", "k+1"};
        auto parameter = [](const char* name, int vmIndex) {
            ParameterInfo p;
            p.name = name;
            p.vmIndex = vmIndex;
            return p;
        };
        system.parameters = {parameter("k+1", 0),  parameter("k-1", 1), parameter("eps", 4),
                             parameter("free", -1), parameter("A[5", 9), parameter("eps", 6)};
    }
    System system;
};

TEST_F(HasTimeRefTest, ResolvesNamesAndBracketedTimes)
{
    const VMCode code(system, 10);
    struct Case {
        std::string text;
        bool result;
        int species;
        int slot;
        double time;
        int error;
    };
    // The name before the bracket is looked up among the species, then among the parameters, and
    // an unknown name leaves both at -1 without being an error. The result is true once the
    // bracket is closed, even if the time is unusable; then error is 1 and the time 0. "end" in
    // any case gives -1, the same as a literal -1. A number may be followed by other characters,
    // as in "2.5s", but inf, nan and overflow are errors.
    const std::vector<Case> cases = {
        {"A", false, 0, -1, 0.0, 0},
        {"B", false, 1, -1, 0.0, 0},
        {"k-1", false, -1, 1, 0.0, 0},
        {"eps", false, -1, 4, 0.0, 0},      // first match wins
        {"free", false, -1, -1, 0.0, 0},    // parameter without a slot
        {"k+1", false, 2, -1, 0.0, 0},      // species before parameters
        {"nothing", false, -1, -1, 0.0, 0},
        {"", false, -1, -1, 0.0, 0},
        {"A[END]", true, 0, -1, -1.0, 0},
        {"A[eNd]", true, 0, -1, -1.0, 0},
        {"A[end ]", true, 0, -1, 0.0, 1},
        {"A[5", false, -1, 9, 0.0, 1},      // whole text is the name
        {"B[5", false, -1, -1, 0.0, 1},
        {"A[x]", true, 0, -1, 0.0, 1},
        {"A[]", true, 0, -1, 0.0, 1},
        {"A[2.5s]", true, 0, -1, 2.5, 0},
        {"B[0.001]", true, 1, -1, 0.001, 0},
        {"B[3]tail", true, 1, -1, 3.0, 0},
        {"B[1e-3]", true, 1, -1, 0.001, 0},
        {"B[.5]", true, 1, -1, 0.5, 0},
        {"B[-1]", true, 1, -1, -1.0, 0},
        {"B[1e999]", true, 1, -1, 0.0, 1},  // does not fit a double
        {"B[inf]", true, 1, -1, 0.0, 1},
        {"B[nan]", true, 1, -1, 0.0, 1},
        {"eps[2]", true, -1, 4, 2.0, 0},
        {"C[2]", true, -1, -1, 2.0, 0},
        {"[4]", true, -1, -1, 4.0, 0},
    };
    for (const Case& c : cases) {
        // None of the cases expects 99, so an output that hasTimeRef leaves unset makes its
        // comparison fail.
        int species = 99;
        int slot = 99;
        double time = 99.0;
        int error = 99;
        EXPECT_EQ(code.hasTimeRef(c.text, species, slot, time, error), c.result) << c.text;
        EXPECT_EQ(species, c.species) << c.text;
        EXPECT_EQ(slot, c.slot) << c.text;
        EXPECT_DOUBLE_EQ(time, c.time) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

}  // namespace
