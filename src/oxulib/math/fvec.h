#pragma once
// Small float vectors, also used as RGB and RGBA colours.

struct FVec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

struct FVec4 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;
};
