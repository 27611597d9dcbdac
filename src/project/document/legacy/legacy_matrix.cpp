/*
 * Decodes a matrix block that states its own byte order, dimensions and element type. A second
 * reader with that byte order works on the caller's cursor, so the caller continues right after
 * the block.
 */
#include "project/document/legacy/legacy_matrix.h"

#include <cstdint>

namespace xcore::document {

void readMatrix(LegacyReader& outer, std::vector<double>& values, std::size_t& rows, std::size_t& columns) {
    if (outer.readString(8) != "ZMAT5.0") throw DecodeError("unsupported matrix version");
    const std::int32_t flag = outer.readInt();
    // A nonzero flag marks big-endian data, so on a little-endian machine flag 1 turns swapping on
    // and flag 0 turns it off.
    LegacyReader r(outer.cursor, (flag != 0) != isBigEndian() ? 1 : 0);
    const std::size_t nRows = r.readCount();
    const std::size_t nColumns = r.readCount();
    const std::int32_t type = r.readInt();
    const std::size_t elementSize = r.readCount();
    r.readInt();
    r.readInt();
    const std::uint64_t n = checkedSize(nRows, nColumns);
    const bool known = (type == 103 && elementSize == 4) || (type == 104 && elementSize == 8);
    if (n != 0 && known) {
        // Checked by division before anything is allocated; elementSize is 4 or 8 here, so it
        // cannot be zero.
        if (n > r.cursor.remaining() / elementSize) throw DecodeError("truncated section");
        if (type == 104) {
            r.readDoubles(values, static_cast<std::size_t>(n));
        } else {
            std::vector<float> floats(static_cast<std::size_t>(n));
            const std::size_t start = r.cursor.pos;
            if (readEndian(r.cursor, floats.data(), 4, floats.size(), r.swap) != floats.size()) {
                r.cursor.pos = start;
                throw DecodeError("truncated matrix data");
            }
            values.assign(floats.begin(), floats.end());
        }
        rows = nRows;
        columns = nColumns;
        return;
    }
    // Reached by empty matrices and unknown element types. The size product is checked for
    // overflow before it is used to move the cursor.
    const std::uint64_t bytes = checkedSize(n, elementSize);
    if (bytes > r.cursor.remaining()) throw DecodeError("truncated section");
    r.skip(static_cast<std::size_t>(bytes));
}

}  // namespace xcore::document
