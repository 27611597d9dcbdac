/*
 * Checks a two-dimensional spatial hash whose bins are intrusive linked lists: a position maps to
 * a clamped row and column, an inserted element becomes the head of its bin, and an enumerator
 * walks the bins row by row. Each Item embeds its own link, so the items must stay alive while
 * they are linked. The tests turn an enumeration into a list of ids and compare that. Misuse is
 * covered by death tests that match the text of the failed assertion.
 */
#include "oxulib/math/zhash2d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "oxulib/support/scratch_dir.h"

namespace {

struct Item {
    ZHash2DElement link;  // first member: the element's address is the item's
    int id;
};

std::vector<int> walk(ZHash2DEnum e)
{
    std::vector<int> ids;
    while (e.next()) ids.push_back(reinterpret_cast<Item*>(e.current)->id);
    return ids;
}

TEST(ZHash2D, BinsOfPositionsClampToTheBorder) {
    // Four columns over 0 to 8 and two rows over 0 to 4 give bins of 2 by 2, so x = 3 falls in
    // column 1.
    ZHash2D h(4, 2, 0, 8, 0, 4);
    const struct { float x, y; int row, col; } cases[] = {
        {3, 1, 0, 1}, {-5, 100, 1, 0}, {100, -3, 0, 3}, {7.99f, 3.99f, 1, 3},
        {std::nanf(""), 1e30f, 0, 0},  // NaN and an overflowing quotient land in row or column 0
    };
    for (const auto& c : cases) {
        int row = -1, col = -1;
        h.getBinRowCol(c.x, c.y, row, col);
        EXPECT_EQ(row, c.row) << c.x << "," << c.y;
        EXPECT_EQ(col, c.col) << c.x << "," << c.y;
        EXPECT_EQ(h.getBin(c.x, c.y), h.getBinByRowCol(c.row, c.col));
    }
    float cx = 0, cy = 0;
    h.getBinCentroid(1, 2, cx, cy);
    EXPECT_FLOAT_EQ(cx, 5);
    EXPECT_FLOAT_EQ(cy, 3);
}

TEST(ZHash2D, WalksHeadFirstAndRowByRow) {
    ZHash2D h(4, 2, 0, 8, 0, 4);
    Item e1{{}, 1}, e2{{}, 2}, e3{{}, 3}, e4{{}, 4}, e5{{}, 5};
    h.insert(&e1.link, 1, 1);
    h.insert(&e2.link, 1, 1);
    h.insert(&e3.link, 1, 1);
    h.insert(&e4.link, 7, 3);  // row 1, col 3
    // The column comes before the row here, the reverse of getBinByRowCol, so this is row 0,
    // column 2.
    h.insertIntoBin(&e5.link, 2, 0);
    EXPECT_EQ(walk(ZHash2DEnum(&h)), (std::vector<int>{3, 2, 1, 5, 4}));
    EXPECT_EQ(e3.link.prev, nullptr);
    EXPECT_EQ(e1.link.bin, h.getBinByRowCol(0, 0));

    // A query wholly left of the grid walks column 0 only.
    EXPECT_EQ(walk(ZHash2DEnum(&h, -50, 2, 1, 5)), (std::vector<int>{3, 2, 1}));
    // The x range crosses the border at 6 into column 3 while y stays in row 1, so element 5 in
    // row 0 is not visited.
    EXPECT_EQ(walk(ZHash2DEnum(&h, 6, 3, 0.5f, 0.5f)), (std::vector<int>{4}));

    // Moving within the same bin makes the element the head.
    h.move(&e1.link, 1.5f, 1.5f);
    EXPECT_EQ(walk(ZHash2DEnum(&h, 1, 1, 0, 0)), (std::vector<int>{1, 3, 2}));
    h.remove(&e3.link);
    EXPECT_EQ(e3.link.bin, nullptr);
    EXPECT_EQ(e3.link.next, nullptr);
    EXPECT_EQ(walk(ZHash2DEnum(&h, 1, 1, 0, 0)), (std::vector<int>{1, 2}));
    EXPECT_EQ(h.checkCorrupt(), 0);

    // Removing the current element skips the rest of its bin.
    ZHash2DEnum e(&h);
    ASSERT_EQ(e.next(), 1);
    EXPECT_EQ(reinterpret_cast<Item*>(e.current)->id, 1);
    // Element 2 is still in the bin, but remove clears the next pointer of the element it unlinks,
    // so the walk goes on with the following bin.
    h.remove(e.current);
    std::vector<int> rest;
    while (e.next()) rest.push_back(reinterpret_cast<Item*>(e.current)->id);
    EXPECT_EQ(rest, (std::vector<int>{5, 4}));
    EXPECT_EQ(e.next(), 0);

    h.reset();
    EXPECT_EQ(walk(ZHash2DEnum(&h)), std::vector<int>{});
}

TEST(ZHash2D, CheckCorruptFindsLoopsAndVisitsEveryBin) {
    for (auto shape : {std::pair{3, 5}, std::pair{5, 3}, std::pair{1, 1}}) {
        ZHash2D h(shape.first, shape.second, 0, 1, 0, 1);
        std::vector<Item> items(shape.first * shape.second);
        for (int r = 0; r < shape.second; ++r)
            for (int c = 0; c < shape.first; ++c) h.insertIntoBin(&items[r * shape.first + c].link, c, r);
        EXPECT_EQ(h.checkCorrupt(), 0);
        // A loop in the last bin is found, so every bin was visited.
        ZHash2DElement* last = &items.back().link;
        last->next = last;
        EXPECT_EQ(h.checkCorrupt(), 1);
        last->next = nullptr;
        h.reset();
    }
    ZHash2D none;
    EXPECT_EQ(none.checkCorrupt(), 0);
    ZHash2D grown;
    EXPECT_NE(grown.init(2, 2, 0, 1, 0, 1), nullptr);
    grown.resize(3, 1, 0, 3, 0, 1);
    EXPECT_EQ(grown.cols, 3);
    grown.clear();
    EXPECT_EQ(grown.hash, nullptr);
}

TEST(ZHash2DDeathTest, MisuseIsFatal) {
    ScratchDir scratch;
    // The statement runs in a child process, so whatever enter() changes there does not reach the
    // parent. A resize needs every bin to be empty.
    EXPECT_DEATH(
        {
            scratch.enter();
            ZHash2D h(2, 2, 0, 1, 0, 1);
            ZHash2DElement e;
            h.insert(&e, 0, 0);
            h.resize(3, 3, 0, 1, 0, 1);
        },
        "hash\\[i\\] == 0");
    EXPECT_DEATH(
        {
            scratch.enter();
            ZHash2D h(2, 2, 0, 1, 0, 1);
            ZHash2DElement e;
            h.insert(&e, 0, 0);
            h.insert(&e, 0.9f, 0.9f);
        },
        "object->bin == 0");
    EXPECT_DEATH(
        {
            scratch.enter();
            ZHash2D h(2, 2, 0, 1, 0, 1);
            ZHash2DElement e;
            h.remove(&e);
        },
        "object->bin");
    // An explicit column is not clamped as a position is: 2 is already past the last column, 1.
    EXPECT_DEATH(
        {
            scratch.enter();
            ZHash2D h(2, 2, 0, 1, 0, 1);
            ZHash2DElement e;
            h.insertIntoBin(&e, 2, 0);
        },
        "row >= 0 && row < rows && col >= 0 && col < cols");
    // A negative extent reverses the range: the lower bound lands in column 1 and the upper one in
    // column 0.
    EXPECT_DEATH(
        {
            scratch.enter();
            ZHash2D h(2, 2, 0, 1, 0, 1);
            ZHash2DEnum bad(&h, 0.5f, 0.5f, -1, 0);
        },
        "minCol <= maxCol");
}

}  // namespace
