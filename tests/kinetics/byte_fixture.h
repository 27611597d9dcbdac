/*
 * Appends integers, doubles, strings and lists to one buffer in a byte order fixed at
 * construction; each call returns the object itself so that calls chain. Signed and floating
 * values are turned into their bit patterns and go through the two unsigned writers, the only
 * places where byte order matters.
 */
#pragma once
// Builds expected record bytes by hand (little-endian), independently of the record writers.

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace testing_bytes {

class Bytes {
public:
    // A big-endian fixture stands for a record written on a big-endian host.
    explicit Bytes(bool bigEndian = false) : big_(bigEndian) {}

    Bytes& raw(std::initializer_list<unsigned> values)
    {
        for (unsigned v : values) out_.push_back(static_cast<char>(v));
        return *this;
    }
    Bytes& u32(std::uint32_t v)
    {
        // For 0x01020304 this appends 04 03 02 01, or 01 02 03 04 when big-endian.
        for (int i = 0; i < 4; ++i) out_.push_back(static_cast<char>((v >> (8 * (big_ ? 3 - i : i))) & 0xFF));
        return *this;
    }
    Bytes& i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
    Bytes& u64(std::uint64_t v)
    {
        for (int i = 0; i < 8; ++i) out_.push_back(static_cast<char>((v >> (8 * (big_ ? 7 - i : i))) & 0xFF));
        return *this;
    }
    Bytes& i64(std::int64_t v) { return u64(static_cast<std::uint64_t>(v)); }
    Bytes& f64(double v) { return u64(std::bit_cast<std::uint64_t>(v)); }
    Bytes& str(const std::string& s)
    {
        // The 32-bit length counts bytes and no terminator follows, so an empty string is four
        // zero bytes.
        i32(static_cast<std::int32_t>(s.size()));
        out_.insert(out_.end(), s.begin(), s.end());
        return *this;
    }
    Bytes& doubles(std::initializer_list<double> values)
    {
        i32(static_cast<std::int32_t>(values.size()));
        for (double v : values) f64(v);
        return *this;
    }
    const std::vector<char>& get() const { return out_; }
    // Lets a fixture be passed where a byte vector is expected. The reference is valid only while
    // the fixture lives.
    operator const std::vector<char>&() const { return out_; }

private:
    bool big_;
    std::vector<char> out_;
};

}  // namespace testing_bytes
