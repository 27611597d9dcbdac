#pragma once
// A fixed grid of bins over a rectangle that sorts objects by 2-D position.
// The hash owns no objects: each embeds a ZHash2DElement (intrusive links)
// and each bin keeps the head of a doubly linked list. Positions outside the
// grid land in the nearest border bin.

struct ZHash2DElement {
    ZHash2DElement* next = nullptr;
    ZHash2DElement* prev = nullptr;
    ZHash2DElement** bin = nullptr;  // the list head slot, null when in no bin
};

struct ZHash2D {
    int cols = 0;
    int rows = 0;
    float minX = 0.0f;
    float maxX = 0.0f;
    float minY = 0.0f;
    float maxY = 0.0f;
    ZHash2DElement** hash = nullptr;  // cols x rows heads, row-major

    ZHash2D() = default;
    ZHash2D(int cols, int rows, float minX, float maxX, float minY, float maxY);
    ~ZHash2D();
    ZHash2D(const ZHash2D&) = delete;
    ZHash2D& operator=(const ZHash2D&) = delete;

    // For a default-constructed hash; returns the new head array.
    ZHash2DElement** init(int cols, int rows, float minX, float maxX, float minY, float maxY);
    // Only when no element is in the hash.
    void clear();
    // Every bin must be empty.
    void resize(int cols, int rows, float minX, float maxX, float minY, float maxY);
    // Empties every bin without visiting the elements (their links stay).
    void reset();

    ZHash2DElement** getBin(float x, float y);
    // Asserts the row and column.
    ZHash2DElement** getBinByRowCol(int row, int col);
    void getBinRowCol(float x, float y, int& row, int& col);
    void getBinCentroid(int row, int col, float& x, float& y);

    void insert(ZHash2DElement* object, float x, float y);
    // Asserts the row and column.
    void insertIntoBin(ZHash2DElement* object, int col, int row);
    void remove(ZHash2DElement* object);
    // Remove and insert: the element becomes the head of its new bin.
    void move(ZHash2DElement* object, float x, float y);
    // 1 when a bin's list holds 10002 elements or more (a looping list included).
    int checkCorrupt();
};

struct ZHash2DEnum {
    ZHash2D* hash2d = nullptr;
    int row = 0;
    int col = -1;
    ZHash2DElement* nextElem = nullptr;
    ZHash2DElement* current = nullptr;
    int minRow = 0;
    int maxRow = 0;
    int minCol = 0;
    int maxCol = 0;

    // The whole grid.
    explicit ZHash2DEnum(ZHash2D* hash);
    // The bins touched by the rectangle (x, y) +- (halfWidth, halfHeight).
    ZHash2DEnum(ZHash2D* hash, float x, float y, float halfWidth, float halfHeight);

    // 1 with `current` set, 0 when the range is exhausted.
    int next();
};
