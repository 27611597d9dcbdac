#pragma once
// Axis-aligned rectangles: corner (x, y) with the smaller coordinates, width w
// and height h. Plain aggregates; the members change the rectangle in place
// and never leave a negative width or height. IRect sums wrap at 32 bits.

#include <cstdint>

namespace zrect_detail {

inline std::int32_t add(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
inline std::int32_t sub(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
inline float add(float a, float b) { return a + b; }
inline float sub(float a, float b) { return a - b; }
inline double add(double a, double b) { return a + b; }
inline double sub(double a, double b) { return a - b; }

template <class T>
T lesser(T a, T b) { return b < a ? b : a; }
template <class T>
T greater(T a, T b) { return b > a ? b : a; }
// a - b, or 0 when negative.
template <class T>
T span(T far, T near)
{
    const T d = sub(far, near);
    return d < T(0) ? T(0) : d;
}

template <class R>
void unionRect(R& a, R r)
{
    using T = decltype(a.x);
    if (!(a.w > T(0) && r.w > T(0))) return;
    const T farX = greater(add(a.x, a.w), add(r.x, r.w));
    const T farY = greater(add(a.y, a.h), add(r.y, r.h));
    a.x = lesser(a.x, r.x);
    a.y = lesser(a.y, r.y);
    a.w = sub(farX, a.x);
    a.h = span(farY, a.y);
}

template <class R, class T>
void unionPoint(R& a, T px, T py)
{
    const T farX = greater(add(a.x, a.w), px);
    const T farY = greater(add(a.y, a.h), py);
    a.x = lesser(a.x, px);
    a.y = lesser(a.y, py);
    a.w = span(farX, a.x);
    a.h = span(farY, a.y);
}

template <class R>
void clipTo(R& a, R r)
{
    const auto farX = lesser(add(a.x, a.w), add(r.x, r.w));
    const auto farY = lesser(add(a.y, a.h), add(r.y, r.h));
    a.x = greater(a.x, r.x);
    a.y = greater(a.y, r.y);
    a.w = span(farX, a.x);
    a.h = span(farY, a.y);
}

template <class R, class T>
void deltaSize(R& a, T dw, T dh)
{
    a.w = greater(T(0), add(a.w, dw));
    a.h = greater(T(0), add(a.h, dh));
}

}  // namespace zrect_detail

#define ZRECT_MEMBERS(R, T)                                                                        \
    void unionRect(R r) { zrect_detail::unionRect(*this, r); }                                    \
    void unionPoint(T px, T py) { zrect_detail::unionPoint(*this, px, py); }                      \
    void clipTo(R r) { zrect_detail::clipTo(*this, r); }                                          \
    void deltaSize(T dw, T dh) { zrect_detail::deltaSize(*this, dw, dh); }

struct IRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t w = 0;
    std::int32_t h = 0;
    ZRECT_MEMBERS(IRect, std::int32_t)
};

struct FRect {
    float x = 0.0f;
    float y = 0.0f;
    float w = 0.0f;
    float h = 0.0f;
    ZRECT_MEMBERS(FRect, float)
};

struct DRect {
    double x = 0.0;
    double y = 0.0;
    double w = 0.0;
    double h = 0.0;
    ZRECT_MEMBERS(DRect, double)
};

#undef ZRECT_MEMBERS
