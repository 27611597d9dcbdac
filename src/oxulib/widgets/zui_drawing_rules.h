#pragma once
// Drawing rules of the widgets that need no display: how a button body is
// shaded and how a label shortens a text too wide for it.

#include <functional>
#include <string>

// The eight top-to-bottom brightness factors of a push button's body in the
// colour (r, g, b), each 0..1.
void zuiButtonShading(float r, float g, float b, float out[8]);

// The text shortened to at most `maxW` wide as measured by `width`: the end
// is kept (a path's file name) and the cut start shows as "...".
std::string zuiElideStart(const std::string& text, float maxW, const std::function<float(const std::string&)>& width);
