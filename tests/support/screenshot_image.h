#pragma once
// A screenshot written by the test script hook ("@screenshot"), read back
// for pixel checks: rows counted from the top, as an image viewer shows them.

#include <filesystem>

#include "oxulib/image/zbitmapdesc.h"
#include "oxulib/image/zgraphfile.h"

namespace testsupport {

class Screenshot {
public:
    explicit Screenshot(const std::filesystem::path& png) { ok_ = zGraphFileLoad(png.c_str(), &bits_, 0, 0) == 1; }
    bool ok() const { return ok_ && bits_.d >= 3; }
    int width() const { return bits_.w; }
    int height() const { return bits_.h; }
    // Red, green and blue of the pixel at x and y (from the top).
    const unsigned char* at(int x, int y) const { return bits_.pixel(x, y); }
    int brightness(int x, int y) const { return at(x, y)[0] + at(x, y)[1] + at(x, y)[2]; }
    bool sameRow(const Screenshot& other, int y, int otherY, int x0, int x1) const {
        for (int x = x0; x < x1; ++x) {
            for (int k = 0; k < 3; ++k) {
                if (at(x, y)[k] != other.at(x, otherY)[k]) return false;
            }
        }
        return true;
    }

private:
    ZBitmapDesc bits_;
    bool ok_ = false;
};

}  // namespace testsupport
