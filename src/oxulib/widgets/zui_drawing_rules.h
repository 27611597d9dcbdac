#pragma once
// Drawing rules of the widgets that need no display: how a button body is
// shaded, how a label shortens a text too wide for it, and where a scrolling
// panel's indicator stands.

#include <functional>
#include <string>

// The eight top-to-bottom brightness factors of a push button's body in the
// colour (r, g, b), each 0..1.
void zuiButtonShading(float r, float g, float b, float out[8]);

// The text shortened to at most `maxW` wide as measured by `width`: the end
// is kept (a path's file name) and the cut start shows as "...".
std::string zuiElideStart(const std::string& text, float maxW, const std::function<float(const std::string&)>& width);

// The thumb of the scroll indicator of a panel `h` high whose content
// scrolls from `home` (its top shown) to `most` (its bottom shown), at
// `scrollY`: its span [bottom, top] in the panel, y up, as long against `h`
// as the panel against its content (at least `minLength`). False when the
// content fits, and nothing is drawn.
struct ZUIScrollThumb {
    float bottom = 0.f;
    float top = 0.f;
};
bool zuiScrollThumb(float h, float scrollY, float home, float most, float minLength, ZUIScrollThumb& out);
