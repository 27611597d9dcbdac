#pragma once
// Image files (BMP, PNG, JPEG, TGA) read into typed images or bitmaps and
// written back, the writer chosen by the file name's extension.
//
// Files are outside input: an image wider or taller than kZImageMaxSide, or
// one the decoder refuses, reads as 0 before any pixel memory is allocated.
// With lowerCase a load tries the path as given, then with its file name
// lower-cased, then the whole path lower-cased; a save lower-cases the file
// name only.

class ZBits;
struct ZBitmapDesc;

// 0 none, 1 BMP, 2 PNG, 3 JPEG, 4 TGA: by the extension after the last ".",
// compared exactly.
int freeimageTypeFromFilename(const char* name);
void zGraphFileInit();

int zGraphFileLoad(const char* path, ZBits* out, int shapeOnly, int lowerCase);
// Into an empty bitmap; 0 also for a layout a bitmap cannot hold.
int zGraphFileLoad(const char* path, ZBitmapDesc* out, int shapeOnly, int lowerCase);

int zGraphFileSave(const char* path, ZBits* src, int quality, int lowerCase);
int zGraphFileSave(const char* path, ZBitmapDesc* src, int quality, int lowerCase);

// The JPEG quality used for a requested one: 90 for <= 0, at most 100.
int zGraphFileJpegQuality(int quality);
