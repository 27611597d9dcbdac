#pragma once
// Small vectors of two, three and four components (FVec4 also carries RGBA
// colours). Plain aggregates: arithmetic on them is written out on the fields
// by the caller; only the members below carry logic.

#include <cmath>
#include <cstdint>
#include <type_traits>

struct FVec3;

namespace zvec_detail {
// 32-bit signed arithmetic that wraps instead of overflowing.
inline std::int32_t wrapAdd(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
inline std::int32_t wrapMul(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
// Truncating quotient; d != 0. INT_MIN / -1 wraps to INT_MIN instead of trapping.
inline std::int32_t wrapDiv(std::int32_t n, std::int32_t d)
{
    if (d == -1) return static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(n));
    return n / d;
}
// Integer projection shared by SVec2 and IVec2: the integer factor (this.v)/(this.this).
inline std::int32_t projectFactor(std::int32_t x, std::int32_t y, std::int32_t vx, std::int32_t vy, bool& zero)
{
    const std::int32_t d = wrapAdd(wrapMul(x, x), wrapMul(y, y));
    zero = d == 0;
    if (zero) return 0;
    return wrapDiv(wrapAdd(wrapMul(x, vx), wrapMul(y, vy)), d);
}
// Floating projection onto (vx, vy) shared by FVec2 and DVec2; a zero vector stays zero.
template <class T>
void projectOnto(T& x, T& y, T vx, T vy)
{
    const T d = x * x + y * y;
    if (d == T(0)) {
        x = y = T(0);
        return;
    }
    const T s = (x * vx + y * vy) / d;
    x *= s;
    y *= s;
}
// Mirror about the line through the origin along (vx, vy), shared by FVec2 and DVec2.
template <class T>
void reflectAbout(T& x, T& y, T vx, T vy)
{
    const T vv = vx * vx + vy * vy;
    T px = T(0), py = T(0);
    if (vv != T(0)) {
        const T s = (vx * x + vy * y) / vv;
        px = vx * s;
        py = vy * s;
    }
    x = px - x + px;
    y = py - y + py;
}
}  // namespace zvec_detail

struct SVec2 {
    std::int16_t x = 0;
    std::int16_t y = 0;

    double mag() const
    {
        const double dx = x, dy = y;
        return std::sqrt(dx * dx + dy * dy);
    }
    void project(SVec2 v)
    {
        bool zero = false;
        const std::int32_t s = zvec_detail::projectFactor(x, y, v.x, v.y, zero);
        x = static_cast<std::int16_t>(zvec_detail::wrapMul(x, s));
        y = static_cast<std::int16_t>(zvec_detail::wrapMul(y, s));
    }
};

struct IVec2 {
    std::int32_t x = 0;
    std::int32_t y = 0;

    double mag() const
    {
        const double dx = x, dy = y;
        return std::sqrt(dx * dx + dy * dy);
    }
    void project(IVec2 v)
    {
        bool zero = false;
        const std::int32_t s = zvec_detail::projectFactor(x, y, v.x, v.y, zero);
        x = zvec_detail::wrapMul(x, s);
        y = zvec_detail::wrapMul(y, s);
    }
};

struct FVec2 {
    float x = 0.0f;
    float y = 0.0f;

    float mag() const { return std::sqrt(x * x + y * y); }
    void project(FVec2 v) { zvec_detail::projectOnto(x, y, v.x, v.y); }
    // Mirror about the line through the origin along v.
    void reflectAbout(FVec2 v) { zvec_detail::reflectAbout(x, y, v.x, v.y); }
    // Keeps x and y of the 3-D vector. A template, so that `v = {x, y}`
    // still means a 2-D vector.
    template <class V>
        requires std::is_same_v<V, FVec3>
    FVec2& operator=(const V& v)
    {
        x = v.x;
        y = v.y;
        return *this;
    }
};

struct DVec2 {
    double x = 0.0;
    double y = 0.0;

    double mag() const { return std::sqrt(x * x + y * y); }
    void project(DVec2 v) { zvec_detail::projectOnto(x, y, v.x, v.y); }
    void reflectAbout(DVec2 v) { zvec_detail::reflectAbout(x, y, v.x, v.y); }
};

// Seven axis constants of a 3-D vector type, defined after the type.
#define ZVEC_AXIS_CONSTANTS(T)                                                                     \
    static const T XAxis;                                                                          \
    static const T YAxis;                                                                          \
    static const T ZAxis;                                                                          \
    static const T XAxisMinus;                                                                     \
    static const T YAxisMinus;                                                                     \
    static const T ZAxisMinus;                                                                     \
    static const T Origin;

#define ZVEC_AXIS_DEFINITIONS(T)                                                                   \
    inline constexpr T T::XAxis{1, 0, 0};                                                          \
    inline constexpr T T::YAxis{0, 1, 0};                                                          \
    inline constexpr T T::ZAxis{0, 0, 1};                                                          \
    inline constexpr T T::XAxisMinus{-1, 0, 0};                                                    \
    inline constexpr T T::YAxisMinus{0, -1, 0};                                                    \
    inline constexpr T T::ZAxisMinus{0, 0, -1};                                                    \
    inline constexpr T T::Origin{0, 0, 0};

struct SVec3 {
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::int16_t z = 0;

    double mag() const
    {
        const double dx = x, dy = y, dz = z;
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    ZVEC_AXIS_CONSTANTS(SVec3)
};

struct IVec3 {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t z = 0;

    double mag() const
    {
        const double dx = x, dy = y, dz = z;
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    ZVEC_AXIS_CONSTANTS(IVec3)
};

struct FVec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    float mag() const { return std::sqrt(x * x + y * y + z * z); }
    // The square of the distance (no root): dist2 is the distance itself.
    static float dist(FVec3 a, FVec3 b)
    {
        const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
        return dx * dx + dy * dy + dz * dz;
    }
    static float dist2(FVec3 a, FVec3 b) { return std::sqrt(dist(a, b)); }
    void abs()
    {
        x = std::fabs(x);
        y = std::fabs(y);
        z = std::fabs(z);
    }
    // A zero vector clears x and y and keeps z.
    void project(FVec3 v)
    {
        const float d = x * x + y * y + z * z;
        if (d == 0.0f) {
            x = y = 0.0f;
            return;
        }
        const float s = (x * v.x + y * v.y + z * v.z) / d;
        x *= s;
        y *= s;
        z *= s;
    }
    ZVEC_AXIS_CONSTANTS(FVec3)
};

struct DVec3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;

    double mag() const { return std::sqrt(x * x + y * y + z * z); }
    void abs()
    {
        x = std::fabs(x);
        y = std::fabs(y);
        z = std::fabs(z);
    }
    ZVEC_AXIS_CONSTANTS(DVec3)
};

ZVEC_AXIS_DEFINITIONS(SVec3)
ZVEC_AXIS_DEFINITIONS(IVec3)
ZVEC_AXIS_DEFINITIONS(FVec3)
ZVEC_AXIS_DEFINITIONS(DVec3)

#undef ZVEC_AXIS_CONSTANTS
#undef ZVEC_AXIS_DEFINITIONS

struct FVec4 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    float mag() const { return std::sqrt(x * x + y * y + z * z + w * w); }
};

struct DVec4 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double w = 0.0;

    double mag() const { return std::sqrt(x * x + y * y + z * z + w * w); }
};
