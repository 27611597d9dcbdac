#pragma once
// Pixels of a plot in a screenshot of the program: the plot's box from its
// dump row, and the t = 0 axis the numbers stand left of.

#include "oxulib/image/zbits.h"
#include "plug_pellan/_mox/ui/support/widget_dump_reader.h"

namespace moxtest {

// Pixels [x0, x1) x [y0, y1), the origin top left.
struct PixelBox {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The widget's rectangle (y up in the dump) in an image `imageH` high.
inline PixelBox pixelBoxOf(const DumpRow& row, int imageH)
{
    return {static_cast<int>(row.x), imageH - static_cast<int>(row.y + row.h), static_cast<int>(row.x + row.w),
            imageH - static_cast<int>(row.y)};
}

inline bool darkPixel(const unsigned char* p) { return p[0] < 100 && p[1] < 100 && p[2] < 100; }

// The first of the box's 60 left columns dark over more than `share` of its
// height: the thick t = 0 axis; -1 when there is none.
inline int leftAxisColumn(ZBits& image, const PixelBox& b, double share)
{
    for (int x = b.x0; x < b.x0 + 60 && x < b.x1; ++x) {
        int n = 0;
        for (int y = b.y0; y < b.y1; ++y) n += darkPixel(image.pixel(x, y));
        if (n > (b.y1 - b.y0) * share) return x;
    }
    return -1;
}

}  // namespace moxtest
