#pragma once
// Colour conversions between RGB and HSV (hue as a fraction of a turn), and
// packing as 0xRRGGBBAA. Pure functions, safe on any thread.

struct ZBitmapDesc;

void zRGBF_to_HSVF(float r, float g, float b, float& h, float& s, float& v);
// The hue is taken modulo 1, so 1 gives the colour of 0.
void zHSVF_to_RGBF(float h, float s, float v, float& r, float& g, float& b);
int zHSVAF_to_RGBAI(float h, float s, float v, float a);
int zRGBAF_to_RGBAI(float r, float g, float b, float a);
void zRGBAI_to_RGBAF(int rgba, float& r, float& g, float& b, float& a);
void zRGB_to_HSV_Bitmap(ZBitmapDesc* rgb, ZBitmapDesc* hsv);
void zHSV_to_RGB_Bitmap(ZBitmapDesc* hsv, ZBitmapDesc* rgb);
