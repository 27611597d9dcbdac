#pragma once
// Helpers on fixed-function OpenGL and GLU shared by all drawing code. They act
// on the current context and its state; main thread only.

// Saved (modelview, projection) pairs; the save stack grows as needed.
extern int zglStackTop;

float zglGetAspect();
void zglPixelMatrixFirstQuadrant();
void zglPixelMatrixInvertedFirstQuadrant();
void zglMatrixFirstQuadrant();
void zglMatrixInvertedFirstQuadrant();
void zglMatrixFirstQuadrantAspectCorrect();
void zglProjectionIdentity();
void zglPushBoth();
// With nothing saved: traced (the first time) and the matrices stay.
void zglPopBoth();
// GL_MODELVIEW_MATRIX, GL_PROJECTION_MATRIX or GL_TEXTURE_MATRIX as four
// lines, in a static buffer of 256 bytes that the next call overwrites.
char* zglMatrixToString(int which);

void zglProjectWorldCoordsOnScreenPlane(float* world, float* window);
void zglProjectWorldCoordsOnScreenPlane(double* world, double* window);
void zglProjectWorldCoordsVecOnScreenPlane(float* world, float* window, int count);
void zglProjectScreenCoordsOnWorldPlane(float* windowXY, float* planePoint, float* planeNormal, float* out);
void zglPixelInWorldCoords(float& dx, float& dy);

// Display lists; the caller owns the returned list. A non-positive n gives an
// empty list.
int zglTexturedSphereList(double radius, int n);
int zglWireSphereList(double radius, int n);
int zglCubeList(float size);
int zglWireCubeList(float size);
int zglDiscList(int n, float radius);

void zglDrawPlanarAxis(float size);
void zglDrawStandardAxis(float length);
void zglDrawVector(float x, float y, float z, float dx, float dy, float dz, float headLen, float headAngle);
void zglDrawVector(double x, double y, double z, double dx, double dy, double dz, double headLen, double headAngle);
void zglDrawVectorF3(float* start, float* vec, float headLen, float headAngle);
void zglDrawVectorF2(float* start, float* vec, float headLen, float headAngle);
void zglDrawVectorF3Dst(float* from, float* to, float headLen, float headAngle);
void zglDrawVectorF2Dst(float* from, float* to, float headLen, float headAngle);
void zglDrawVectorDst(float fx, float fy, float fz, float tx, float ty, float tz, float headLen, float headAngle);
void zglArrow(float x0, float y0, float x1, float y1, float headStart, float headEnd, float width);
void zglCylinder(float r0, float r1, float height, int n, int caps);
void zglInvCylinder(float r0, float r1, float height, int n, int caps);
void zglCube(float size);
void zglRectPrism(float w, float h, float d);
void zglRectPrism(float* min, float* max);
void zglDrawPlaneGridXY(float x0, float y0, float x1, float y1, float step);
void zglDrawPlaneGridXZ(float x0, float z0, float x1, float z1, float step);
void zglQuadPatch(float x, float y, float w, float h, int n);
void zglTexRect(float x0, float y0, float x1, float y1, float s0, float t0, float s1, float t1);
void zglRoundedRect(float x0, float y0, float x1, float y1, float radius, int filled);

void zglCalcShadowMatrix(float* out16, float* planeNormal, float* planePoint, float* light);
void zglShadowMatrix(float* planeNormal, float* planePoint, float* light);
// 0xRRGGBBAA; alpha 0xFF draws without blending.
void zglColorI(int rgba);
void zglSetAlpha(float a);
void zglScaleAlpha(float s);
