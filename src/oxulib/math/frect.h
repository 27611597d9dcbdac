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

// Corner (x, y) and the far corner (farX, farY), with no width or height
// where the far corner falls short.
template <class R, class T>
void setCorners(R& a, T x, T y, T farX, T farY)
{
    a.x = x;
    a.y = y;
    a.w = span(farX, x);
    a.h = span(farY, y);
}

template <class R, class T>
void unionPoint(R& a, T px, T py)
{
    setCorners(a, lesser(a.x, px), lesser(a.y, py), greater(add(a.x, a.w), px), greater(add(a.y, a.h), py));
}

template <class R>
void clipTo(R& a, R r)
{
    setCorners(a, greater(a.x, r.x), greater(a.y, r.y), lesser(add(a.x, a.w), add(r.x, r.w)),
               lesser(add(a.y, a.h), add(r.y, r.h)));
}

template <class R, class T>
void deltaSize(R& a, T dw, T dh)
{
    a.w = greater(T(0), add(a.w, dw));
    a.h = greater(T(0), add(a.h, dh));
}

}  // namespace zrect_detail

template <class T>
struct ZRect {
    T x = 0;
    T y = 0;
    T w = 0;
    T h = 0;

    void unionRect(ZRect r) { zrect_detail::unionRect(*this, r); }
    void unionPoint(T px, T py) { zrect_detail::unionPoint(*this, px, py); }
    void clipTo(ZRect r) { zrect_detail::clipTo(*this, r); }
    void deltaSize(T dw, T dh) { zrect_detail::deltaSize(*this, dw, dh); }
};

using IRect = ZRect<std::int32_t>;
using FRect = ZRect<float>;
using DRect = ZRect<double>;
