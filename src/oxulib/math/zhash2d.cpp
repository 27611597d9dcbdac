/*
 * Sorts caller-owned elements into a uniform grid of bins over a rectangle, so that a search can
 * be limited to the bins a window touches. The bins form one row-major array of list heads, and
 * the links live inside the elements, so inserting and removing allocate nothing. An element must
 * be out of its bin before it is inserted again or the grid is resized. The enumerator walks a
 * block of bins row by row and hands out one element per successful step.
 */
#include "oxulib/math/zhash2d.h"

#include <cstdlib>

#include "oxulib/debug/zassert.h"
#include "oxulib/math/zconvert.h"

namespace {

ZHash2DElement** allocHeads(int cols, int rows)
{
    if (cols <= 0 || rows <= 0) return nullptr;
    auto* heads = static_cast<ZHash2DElement**>(
        std::calloc(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows), sizeof(ZHash2DElement*)));
    ZASSERT(heads != nullptr);
    return heads;
}

// Truncated bin index, clamped to [0, count - 1].
int binIndex(float v, float lo, float hi, int count)
{
    // With 10 bins over 0 to 100, 37 gives bin 3 and 250 is clamped to bin 9. NaN converts to the
    // int minimum and lands in bin 0.
    const float size = (hi - lo) / static_cast<float>(count);
    int i = zTruncToInt32(static_cast<double>((v - lo) / size));
    if (i > count - 1) i = count - 1;
    if (i < 1) i = 0;
    return i;
}

}  // namespace

ZHash2D::ZHash2D(int c, int r, float x0, float x1, float y0, float y1) { init(c, r, x0, x1, y0, y1); }

ZHash2D::~ZHash2D() { std::free(hash); }

ZHash2DElement** ZHash2D::init(int c, int r, float x0, float x1, float y0, float y1)
{
    cols = c;
    rows = r;
    minX = x0;
    maxX = x1;
    minY = y0;
    maxY = y1;
    // The old pointer is overwritten, not freed, so resize frees the table before coming here.
    hash = allocHeads(c, r);
    return hash;
}

void ZHash2D::clear()
{
    std::free(hash);
    hash = nullptr;
    cols = rows = 0;
    minX = maxX = minY = maxY = 0.0f;
}

void ZHash2D::resize(int c, int r, float x0, float x1, float y0, float y1)
{
    // Elements hold the address of their head slot, which dies with the old table, so the bins
    // have to be empty by now.
    if (hash)
        for (int i = 0; i < cols * rows; ++i) ZASSERT(hash[i] == 0);
    std::free(hash);
    hash = nullptr;
    init(c, r, x0, x1, y0, y1);
}

void ZHash2D::reset()
{
    // Forgets the lists without touching the elements, whose links and bin stay set.
    if (hash)
        for (int i = 0; i < cols * rows; ++i) hash[i] = nullptr;
}

void ZHash2D::getBinRowCol(float x, float y, int& row, int& col)
{
    col = binIndex(x, minX, maxX, cols);
    row = binIndex(y, minY, maxY, rows);
}

ZHash2DElement** ZHash2D::getBin(float x, float y)
{
    int row = 0, col = 0;
    getBinRowCol(x, y, row, col);
    return &hash[col + row * cols];
}

ZHash2DElement** ZHash2D::getBinByRowCol(int row, int col)
{
    ZASSERT(row >= 0 && row < rows && col >= 0 && col < cols);
    return &hash[col + row * cols];
}

void ZHash2D::getBinCentroid(int row, int col, float& x, float& y)
{
    const float binW = (maxX - minX) / static_cast<float>(cols);
    const float binH = (maxY - minY) / static_cast<float>(rows);
    x = (static_cast<float>(col) + 0.5f) * binW + minX;
    y = (static_cast<float>(row) + 0.5f) * binH + minY;
}

namespace {
void linkHead(ZHash2DElement* object, ZHash2DElement** slot)
{
    object->next = *slot;
    object->prev = nullptr;
    if (*slot) (*slot)->prev = object;
    *slot = object;
    // Remembering the slot lets remove update the list head without knowing the coordinates.
    object->bin = slot;
}
}  // namespace

void ZHash2D::insert(ZHash2DElement* object, float x, float y)
{
    ZASSERT(object->bin == 0);
    linkHead(object, getBin(x, y));
}

void ZHash2D::insertIntoBin(ZHash2DElement* object, int col, int row)
{
    ZASSERT(object->bin == 0);
    linkHead(object, getBinByRowCol(row, col));
}

void ZHash2D::remove(ZHash2DElement* object)
{
    ZASSERT(object->bin);
    if (object->prev) object->prev->next = object->next;
    if (object->next) object->next->prev = object->prev;
    if (*object->bin == object) {
        ZASSERT(object->prev == 0);
        *object->bin = object->next;
    }
    object->next = object->prev = nullptr;
    object->bin = nullptr;
}

void ZHash2D::move(ZHash2DElement* object, float x, float y)
{
    // Relinks even if the bin stays the same, so the element moves to the front of its list.
    remove(object);
    insert(object, x, y);
}

int ZHash2D::checkCorrupt()
{
    if (cols <= 0 || rows <= 0 || !hash) return 0;
    for (int i = 0; i < cols * rows; ++i) {
        int count = 0;
        // A looped list would never end, so reaching 10002 elements in one bin counts as
        // corruption.
        for (ZHash2DElement* e = hash[i]; e; e = e->next)
            if (++count >= 10002) return 1;
    }
    return 0;
}

ZHash2DEnum::ZHash2DEnum(ZHash2D* hash)
    : hash2d(hash), row(0), col(-1), minRow(0), maxRow(hash->rows - 1), minCol(0), maxCol(hash->cols - 1)
{
}

// Both corners are clamped to the grid, and whole bins are visited, so elements outside the window
// can turn up too.
ZHash2DEnum::ZHash2DEnum(ZHash2D* hash, float x, float y, float halfWidth, float halfHeight) : hash2d(hash)
{
    int r0 = 0, c0 = 0, r1 = 0, c1 = 0;
    hash->getBinRowCol(x - halfWidth, y - halfHeight, r0, c0);
    hash->getBinRowCol(x + halfWidth, y + halfHeight, r1, c1);
    minCol = c0;
    maxCol = c1;
    minRow = r0;
    maxRow = r1;
    ZASSERT(minCol <= maxCol);
    ZASSERT(minRow <= maxRow);
    row = minRow;
    // One before the first column, because next advances before it reads a bin.
    col = minCol - 1;
}

int ZHash2DEnum::next()
{
    if (current && current->next) {
        current = nextElem;
        nextElem = current->next;
        return 1;
    }
    if (!hash2d->hash || maxRow < minRow || maxCol < minCol) return 0;
    for (;;) {
        if (col >= maxCol) {
            if (row >= maxRow) {
                current = nullptr;
                // Parking on the last bin makes further calls return 0 again.
                col = maxCol;
                row = maxRow;
                return 0;
            }
            ++row;
            col = minCol;
        } else {
            ++col;
        }
        ZHash2DElement* head = hash2d->hash[col + row * hash2d->cols];
        if (head) {
            current = head;
            nextElem = head->next;
            return 1;
        }
    }
}
