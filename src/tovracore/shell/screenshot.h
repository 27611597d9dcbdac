#pragma once
// The back buffer after drawing (before the swap), as an 8-bit RGB PNG with
// the top row first. False when there is nothing to read or the file cannot
// be written. Needs the window's GL context.

#include <string>

bool writeScreenshot(const std::string& path);
