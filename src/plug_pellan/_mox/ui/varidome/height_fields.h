#pragma once
// The chi2 surfaces of the 3D Varidome view: one square mesh per computed
// parameter-pair grid, x and y the pair's values normalised to [0, 1], z the
// chi2 colour value. Built when results complete or a display option changes;
// the renderers only read them. No GL here.

#include <functional>
#include <memory>
#include <vector>

namespace fitting {
struct VaridomeResults;
}

using HeightFieldColorFn = float* (*)(float z);

struct HeightField {
    // dim x dim positions (x, y, z), row-major: vertex (r, c) at r * dim + c.
    float* verts = nullptr;
    float* vertsNormals = nullptr;
    // (dim + 1) x (2 dim + 2) triangle normals, zero-bordered: the triangles of
    // the quad at (r, c) sit at row r + 1, positions 2c + 2 and 2c + 3.
    float* triNormals = nullptr;
    int dim = 0;
    HeightFieldColorFn colorFn = nullptr;
    bool valid = false;

    HeightField() = default;
    ~HeightField();
    HeightField(HeightField&& other) noexcept;
    HeightField& operator=(HeightField&& other) noexcept;
    HeightField(const HeightField&) = delete;
    HeightField& operator=(const HeightField&) = delete;

    // Zero-filled arrays for a side of dim (> 1).
    void alloc(int dim);
    void computeTriNormals();
    void computeVertNormals();
    // x and y of all vertices to [0, 1].
    void normalize();
    // Draws the surface (height_field_render.cpp, GL).
    void render();

    float* vert(int r, int c) { return verts + 3 * (r * dim + c); }
    const float* vert(int r, int c) const { return verts + 3 * (r * dim + c); }
};

// One field per computed grid, in the grids' order; empty before the first build.
std::vector<HeightField>& heightFields();

// What a build reads besides the results; the session supplies them for
// `copyVaridomeResultsToHeightFields`, tests give their own.
struct HeightFieldBuildOptions {
    int smoothing = 3;                    // refinement steps, clamped to 0 ... 10
    bool lowerBoundDetail = false;        // lower-bound detail trials as row 0 and column 0
    bool insertBoundaryFeatures = false;  // boundary trials merged into the grid
    std::function<float(double chi2)> chi2Value;  // chi2 colour value v
};
// One field per computed grid; pairs without a usable grid stay invalid.
std::vector<HeightField> buildHeightFields(const fitting::VaridomeResults& results,
                                           const HeightFieldBuildOptions& options);

float* getHeightFieldColor(float z);
// Rebuilds `heightFields` from the session's Varidome results; the grid count.
int copyVaridomeResultsToHeightFields();
