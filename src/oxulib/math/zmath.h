#pragma once
// The math module's free functions: integers, angles, rounding, histogram
// helpers, sort comparators, descriptive statistics, correlation and a line
// fit, curves; and geometry (projection, intersections, collisions, rotation
// arrays, hull, area) and signal helpers (diffusion, Fourier power).
// Strides count bytes. All functions are reentrant.

#include "oxulib/math/fmat.h"
#include "oxulib/math/fvec.h"

// ---- integers, angles, rounding ---------------------------------------------

int zmathIsPow2(int n);
int zmathNextPow2(int n);
double zmathDegToRadD(double deg);
float zmathDegToRadF(float deg);
double zmathRadToDegD(double rad);
float zmathRadToDegF(float rad);
// Halves go up; NaN or out of range gives INT_MIN.
int zmathRoundToInt(double x);
int zmathRoundToInt(float x);
// Into [0, 2 pi]; a non-finite angle comes back unchanged.
float zmathAngleNormalizeF(float a);
double zmathAngleNormalizeD(double a);
float zmathAngleNormalize(float a);

// ---- qsort comparators ------------------------------------------------------

int doubleCompare(const void* a, const void* b);
int floatCompare(const void* a, const void* b);
int intCompare(const void* a, const void* b);
int intCompareDescending(const void* a, const void* b);

// ---- histograms -------------------------------------------------------------

double zmathMedianI(int* counts, int n, int total);
double zmathEnclosedMean(int* counts, int n, int center, double fraction);

// ---- descriptive statistics (every output may be null) ---------------------

void zmathStatsD(double* values, double* scratch, int n, double* mean, double* median, double* stddev);
void zmathStatsF(float* values, float* scratch, int n, float* mean, float* median, float* stddev);
void zmathStatsI(int* values, int* scratch, int n, float* mean, float* median, float* stddev);
void zmathStatsUB(unsigned char* values, int* scratch, int n, float* mean, float* median, float* stddev);
void zmathStatsSB(signed char* values, int* scratch, int n, float* mean, float* median, float* stddev);
void zmathStatsUS(unsigned short* values, int* scratch, int n, float* mean, float* median, float* stddev);
void zmathStatsSS(short* values, int* scratch, int n, float* mean, float* median, float* stddev);

double zmathPearsonI(int* x, int* y, int n);
double zmathPearsonD(double* x, double* y, int n);
float zmathPearsonF(float* x, float* y, int n);
int zmathLinearRegression2f(FVec2* points, int n, float& intercept, float& slope, float& r);

// ---- curves -----------------------------------------------------------------

float zmathSigmoid(float x);
float zmathSigmoidFittedCurve(float x, float x0, float y0, float x1, float y1, float g, float h);
float zmathBumpFunction(float x, float y, float amplitude, float cx, float cy, float k);

double zmathMaxVecD(double* p, int n, int strideBytes);
void zmathActivateFPExceptions();
void zmathDeactivateFPExceptions();

// ---- projection, lines, planes, collisions ---------------------------------

DVec2 zmathWorldCoordToNormalizedScreenD(DMat4& m, DVec3 p);
FVec2 zmathWorldCoordToNormalizedScreenF(FMat4& m, FVec3 p);
FVec3 zmathLinePlaneIntersect(FVec3 planePoint, FVec3 planeNormal, FVec3 a, FVec3 b);
// Normalises the directions in place.
FVec3 zmathClosestApproach(int n, FVec3* points, int pointStride, FVec3* directions, int directionStride);
float zmathPointPlaneCollF(FVec3& p, FVec3& planePoint, FVec3& normal);
double zmathPointPlaneCollD(DVec3& p, DVec3& planePoint, DVec3& normal);
double zmathSpherePolyCollD(DVec3& centre, DVec3& planePoint, DVec3& planeNormal, double radius, int n,
                            DVec3* edgePoints, DVec3* edgeNormals, DVec3& contactNormal);
FVec3 zmathPointToLineSegment(FVec3 start, FVec3 delta, FVec3 p);
float zmathDistancePointToLine(FVec3 a, FVec3 b, FVec3 p);
int zmathLineSegmentIntersect(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                              float& ix, float& iy);
int zmathLineLineIntersect(FVec2 p1, FVec2 d1, FVec2 p2, FVec2 d2, float& a, float& b);

// ---- rotation arrays (3 rows of 4 doubles), quaternions, matrices ----------

DMat4 zmathODERotPosToDMat4(double* rotation, double* position);
FMat4 zmathODERotPosToFMat4(double* rotation, double* position);
void zmathFMat4ToODE(FMat4& m, double* rotation);
void zmathDMat4ToODE(DMat4& m, double* rotation);
// q holds w first.
FQuat zmathODEQuatToFQaut(double* q);
void zmathQuatPosToMat4(float* q, float* position, FMat4& m);
void zmathQuatToMat3(float* q, FMat3& m);

// ---- curves and shapes ------------------------------------------------------

// The Hermite cubic with P(1) = p0, P(2) = p1, P'(1) = t0, P'(2) = t1.
void zmath2DCubicSpline(FVec3 p0, FVec3 p1, FVec3 t0, FVec3 t1, FVec2* coefficients);
int zmathCircleFromPoints(FVec2* points, FVec2& centre, float& radius);
// hull needs room for n + 1 points; points are left sorted.
int zmathConvexHull2D(FVec2* points, int n, FVec2* hull);
int zmathAreaConvex2DPolygonI(IVec2* vertices, int n);
void zmathTransformVectorArray(float* source, float* destination, float* m, int n, int sourceStride,
                               int destinationStride);

// ---- signal -----------------------------------------------------------------

void zmathDiffusion(float* source, float* destination, int w, int h, float k);
// One cosine/sine table per thread.
void zmathFourierPower(float* samples, int n, float* power);
