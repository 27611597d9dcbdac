#pragma once
// Test-side writer of the older binary format's primitive forms, in either
// byte order, for building fixtures.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace xcore::document::testing {

class LegacyWriter {
public:
    explicit LegacyWriter(bool bigEndian) : big_(bigEndian) {}

    LegacyWriter& i32(std::int32_t v) { return put(&v, 4); }
    LegacyWriter& f64(double v) { return put(&v, 8); }
    LegacyWriter& text(const std::string& s, std::size_t width) {
        std::string padded = s;
        padded.resize(width, '\0');
        bytes.insert(bytes.end(), padded.begin(), padded.end());
        return *this;
    }
    LegacyWriter& raw(const std::vector<char>& b) {
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }

    std::vector<char> bytes;

private:
    // The host is little-endian; a big-endian file stores every value reversed.
    LegacyWriter& put(const void* v, std::size_t n) {
        const char* p = static_cast<const char*>(v);
        for (std::size_t i = 0; i < n; ++i) bytes.push_back(big_ ? p[n - 1 - i] : p[i]);
        return *this;
    }
    bool big_;
};

}  // namespace xcore::document::testing
