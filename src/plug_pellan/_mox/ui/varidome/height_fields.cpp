/*
 * Turns the computed parameter-pair grids of the Varidome results into surface meshes with
 * normals, kept as a list in the UI state. copyVaridomeResultsToHeightFields collects the settings
 * and calls buildHeightFields, which allocates a field per usable pair, fills it from the trials,
 * refines it if asked and then derives the normals. The order is binding: vertex normals are
 * averaged from triangle normals, and those need the final positions. A HeightField is the sole
 * owner of its three calloc arrays and hands them on only by move. A skipped pair keeps its slot
 * as an invalid field, so list index and pair index stay equal.
 */
#include "plug_pellan/_mox/ui/varidome/height_fields.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>

#include "fitting/varidome/varidome_queries.h"
#include "fitting/varidome/varidome_results.h"
#include "oxulib/debug/zassert.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/varidome/varidome_colors.h"
#include "tovracore/config/app_config.h"
#include "trace_log/trace_log.h"

namespace {

// Local to this file, so other code can reach the stored list only through heightFields().
struct HeightFields {
    std::vector<HeightField> fields;
};

// Bounds the mesh size, which grows with the square of the steps: a grid of 20 per side refined by
// 10 has 20 + 10 * 19 = 210 vertices per side, 44100 in all.
constexpr int kMaxSmoothing = 10;

// calloc: fresh pages from the system are known to be zero and need no fill.
float* zeroFilled(std::size_t floats)
{
    auto* p = static_cast<float*>(std::calloc(floats, sizeof(float)));
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

// Resets the pointers after freeing, so a second call or a later destructor frees null, which does
// nothing. dim is left as it was; callers set it themselves.
void freeArrays(HeightField& f)
{
    std::free(f.verts);
    std::free(f.vertsNormals);
    std::free(f.triNormals);
    f.verts = f.vertsNormals = f.triNormals = nullptr;
}

// Two entries per quad plus a border of one row above and below and two entries left and right.
// For dim = 3 that is 4 rows of 8 normals, 96 floats.
std::size_t triNormalFloats(int dim)
{
    return static_cast<std::size_t>(dim + 1) * static_cast<std::size_t>(2 * dim + 2) * 3;
}

void sub(const float* a, const float* b, float* out)
{
    for (int k = 0; k < 3; ++k) out[k] = a[k] - b[k];
}

// The result is not scaled to unit length: it is as long as twice the area of the triangle spanned
// by a and b, so larger triangles weigh more in the vertex averages.
void cross(const float* a, const float* b, float* out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

const double* paramValue(const fitting::TrialFitResult& trial, const std::string& name)
{
    const auto it = trial.params.find(name);
    return it == trial.params.end() ? nullptr : &it->second;
}

// Writes (p1 value, p2 value, v(chi2)) into `vertex` when the trial holds both values.
bool placeTrial(const fitting::TrialFitResult& trial, const std::string& p1, const std::string& p2,
                const HeightFieldBuildOptions& options, float* vertex)
{
    // Both values are looked up before anything is written, so a trial lacking one leaves the
    // vertex untouched, which after alloc means (0, 0, 0).
    const double* x = paramValue(trial, p1);
    const double* y = paramValue(trial, p2);
    if (x == nullptr || y == nullptr) return false;
    vertex[0] = static_cast<float>(*x);
    vertex[1] = static_cast<float>(*y);
    vertex[2] = options.chi2Value(trial.chi2);
    return true;
}

// Why a grid record cannot become a field; null when it can.
const char* damagedGridReason(const fitting::GridResults& grid)
{
    const int n = grid.gridSteps;
    if (n < 2) return "fewer than two cells per axis";
    // Multiplied in 64 bits, since a damaged step count could overflow int and slip past the size
    // check.
    const auto cells = static_cast<std::int64_t>(n) * n;
    if (static_cast<std::int64_t>(grid.cells.size()) < cells) return "fewer cells than steps squared";
    return nullptr;
}

// Replaces the field by its refinement with `steps` new vertices between old
// neighbours: z bilinear in the old grid, x and y evenly spaced from the first
// vertex to the last.
void refine(HeightField& field, int steps)
{
    const int dim = field.dim;
    // With dim = 3 and 2 steps the side is 3 + 2 * 2 = 7, and the old vertices land on the new
    // indices 0, 3 and 6.
    const int side = dim + steps * (dim - 1);
    const float step = 1.f / static_cast<float>(steps + 1);
    // Only the two opposite corners decide the x and y range, so uneven spacing between the old
    // vertices is not carried over.
    const float x0 = field.vert(0, 0)[0];
    const float y0 = field.vert(0, 0)[1];
    const float x1 = field.vert(dim - 1, dim - 1)[0];
    const float y1 = field.vert(dim - 1, dim - 1)[1];

    HeightField fine;
    fine.alloc(side);
    const auto cellAt = [&](float position, int& index, float& fraction) {
        // The last vertex sits at position dim - 1, which has no cell to its right. The clamp puts
        // it into cell dim - 2 with fraction 1, so index + 1 stays inside the grid.
        index = std::clamp(static_cast<int>(std::floor(position)), 0, dim - 2);
        fraction = position - static_cast<float>(index);
    };
    for (int i = 0; i < side; ++i) {
        int r = 0;
        float fr = 0.f;
        cellAt(static_cast<float>(i) * step, r, fr);
        const float y = y0 + (y1 - y0) * static_cast<float>(i) / static_cast<float>(side - 1);
        for (int k = 0; k < side; ++k) {
            int c = 0;
            float fc = 0.f;
            cellAt(static_cast<float>(k) * step, c, fc);
            const float zLow = field.vert(r, c)[2] + fc * (field.vert(r, c + 1)[2] - field.vert(r, c)[2]);
            const float zHigh =
                field.vert(r + 1, c)[2] + fc * (field.vert(r + 1, c + 1)[2] - field.vert(r + 1, c)[2]);
            float* v = fine.vert(i, k);
            v[0] = x0 + (x1 - x0) * static_cast<float>(k) / static_cast<float>(side - 1);
            v[1] = y;
            v[2] = zLow + fr * (zHigh - zLow);
        }
    }
    // The move frees the coarse arrays and also takes over the null colorFn and the false valid
    // flag of the new field, so both have to be set after refining.
    field = std::move(fine);
}

// Fills `field` from the merged grid and boundary trials.
void fillWithBoundaryFeatures(const fitting::VaridomeResults& results, const fitting::GridResults& grid,
                              const HeightFieldBuildOptions& options, HeightField& field)
{
    const auto boundaryOf = [&](const std::string& name) -> const fitting::BoundaryResults* {
        const auto it = results.boundaries.find(name);
        return it == results.boundaries.end() ? nullptr : &it->second;
    };
    // A parameter without a boundary record is passed as null.
    const auto merged = fitting::mergeGridWithBoundaries(grid, boundaryOf(grid.param1), boundaryOf(grid.param2));
    const int n = grid.gridSteps;
    // Cells that no trial filled are drawn at the height of the largest trial chi2.
    const float emptyHeight = options.chi2Value(results.trialChi2Max);
    for (int l = 0; l < n; ++l)
        for (int m = 0; m < n; ++m) {
            const fitting::MergedGridCell& cell = merged[static_cast<std::size_t>(l)][static_cast<std::size_t>(m)];
            // The first parameter runs along the columns and the second along the rows, hence the
            // swapped indices.
            float* v = field.vert(m, l);
            if (cell.filled) {
                v[0] = static_cast<float>(cell.x);
                v[1] = static_cast<float>(cell.y);
                v[2] = options.chi2Value(cell.chi2);
            } else {
                // Places the empty cell where an even grid has it: for a range of 2 to 10 and n =
                // 5, l = 1 gives 2 + 1 * 8 / 4 = 4. The divisor is nonzero because
                // damagedGridReason rejects n below 2.
                v[0] = static_cast<float>(grid.param1Min + l * (grid.param1Max - grid.param1Min) / (n - 1));
                v[1] = static_cast<float>(grid.param2Min + m * (grid.param2Max - grid.param2Min) / (n - 1));
                v[2] = emptyHeight;
            }
        }
}

// Fills `field` from the grid cells, with the lower-bound detail trials as
// row 0 and column 0 when `detail`. Lists longer than the side are cut.
void fillFromGrid(const fitting::GridResults& grid, bool detail, const HeightFieldBuildOptions& options,
                  HeightField& field, int pairIndex)
{
    const std::string& p1 = grid.param1;
    const std::string& p2 = grid.param2;
    const int n = grid.gridSteps;
    if (detail) {
        // Row 0 holds dim entries, column 0 below it dim - 1.
        const std::size_t rowRoom = static_cast<std::size_t>(field.dim);
        const std::size_t columnRoom = static_cast<std::size_t>(field.dim - 1);
        if (grid.param1Detail.size() > rowRoom || grid.param2Detail.size() > columnRoom)
            trace("Varidome[heightFields]: pair %d lower-bound detail lists of %zu and %zu trials cut to %zu and "
                  "%zu\n",
                  pairIndex, grid.param1Detail.size(), grid.param2Detail.size(), rowRoom, columnRoom);
        // A list shorter than its room leaves the remaining border vertices at the zeros from
        // alloc.
        const std::size_t rowCount = std::min(grid.param1Detail.size(), rowRoom);
        for (std::size_t l = 0; l < rowCount; ++l)
            placeTrial(grid.param1Detail[l], p1, p2, options, field.vert(0, static_cast<int>(l)));
        // Starts at row 1, because the corner (0, 0) already belongs to the first trial of
        // param1Detail.
        const std::size_t columnCount = std::min(grid.param2Detail.size(), columnRoom);
        for (std::size_t l = 0; l < columnCount; ++l)
            placeTrial(grid.param2Detail[l], p1, p2, options, field.vert(static_cast<int>(l) + 1, 0));
    }
    // Shifts the grid by one to make room for the detail row and column. Cells are stored with the
    // first parameter outermost: for n = 3 with detail, cell 6 (l = 2, m = 0) goes to row 1,
    // column 3.
    const int d = detail ? 1 : 0;
    for (int l = 0; l < n; ++l)
        for (int m = 0; m < n; ++m)
            placeTrial(grid.cells[static_cast<std::size_t>(l) * n + m], p1, p2, options, field.vert(d + m, d + l));
}

}  // namespace

// Hands out the live list. A rebuild clears it, so references to single fields must not be held
// across copyVaridomeResultsToHeightFields.
std::vector<HeightField>& heightFields() { return moxUi().state<HeightFields>().fields; }

HeightField::~HeightField()
{
    freeArrays(*this);
    dim = 0;
    colorFn = nullptr;
    valid = false;
}

// Leaves the source empty with null arrays, so its destructor has nothing to free and the arrays
// keep a single owner.
HeightField::HeightField(HeightField&& other) noexcept
    : verts(std::exchange(other.verts, nullptr)),
      vertsNormals(std::exchange(other.vertsNormals, nullptr)),
      triNormals(std::exchange(other.triNormals, nullptr)),
      dim(std::exchange(other.dim, 0)),
      colorFn(std::exchange(other.colorFn, nullptr)),
      valid(std::exchange(other.valid, false))
{
}

HeightField& HeightField::operator=(HeightField&& other) noexcept
{
    // Without this check a self-move would free the arrays it is about to take over.
    if (this != &other) {
        freeArrays(*this);
        verts = std::exchange(other.verts, nullptr);
        vertsNormals = std::exchange(other.vertsNormals, nullptr);
        triNormals = std::exchange(other.triNormals, nullptr);
        dim = std::exchange(other.dim, 0);
        colorFn = std::exchange(other.colorFn, nullptr);
        valid = std::exchange(other.valid, false);
    }
    return *this;
}

void HeightField::alloc(int side)
{
    ZASSERT(side > 1);
    // Allows a field to be allocated again with another side; the earlier contents are lost. dim
    // has to match the new arrays, since vert() computes its offsets from it.
    freeArrays(*this);
    dim = side;
    const std::size_t vertexFloats = static_cast<std::size_t>(side) * side * 3;
    verts = zeroFilled(vertexFloats);
    vertsNormals = zeroFilled(vertexFloats);
    triNormals = zeroFilled(triNormalFloats(side));
}

void HeightField::computeTriNormals()
{
    ZASSERT(verts != nullptr && triNormals != nullptr && dim > 1);
    const std::size_t rowFloats = static_cast<std::size_t>(2 * dim + 2) * 3;
    // The quads below overwrite every other entry: only the border is cleared.
    std::fill(triNormals, triNormals + rowFloats, 0.f);
    std::fill(triNormals + dim * rowFloats, triNormals + (dim + 1) * rowFloats, 0.f);
    for (int row = 1; row < dim; ++row) {
        float* entries = triNormals + row * rowFloats;
        std::fill(entries, entries + 6, 0.f);
        std::fill(entries + rowFloats - 6, entries + rowFloats, 0.f);
    }
    float e1[3];
    float e2[3];
    for (int r = 0; r + 1 < dim; ++r) {
        // Shifted by one row for the zero border; the + 2 in the positions below does the same for
        // the columns.
        float* row = triNormals + static_cast<std::size_t>(r + 1) * rowFloats;
        for (int c = 0; c + 1 < dim; ++c) {
            const float* p = vert(r, c);
            const float* q = vert(r, c + 1);
            const float* rr = vert(r + 1, c);
            const float* s = vert(r + 1, c + 1);
            // The quad is split along the diagonal from q to rr. Both cross products take their
            // edges in the same turning sense, so the two normals of a flat quad point to the same
            // side.
            sub(rr, p, e1);
            sub(q, p, e2);
            cross(e1, e2, row + 3 * (2 * c + 2));
            sub(q, s, e1);
            sub(rr, s, e2);
            cross(e1, e2, row + 3 * (2 * c + 3));
        }
    }
}

void HeightField::computeVertNormals()
{
    ZASSERT(vertsNormals != nullptr && triNormals != nullptr && dim > 1);
    const std::size_t rowFloats = static_cast<std::size_t>(2 * dim + 2) * 3;
    for (int r = 0; r < dim; ++r) {
        // Entry row r holds the quads above vertex row r, and row r + 1 those below it. The vertex
        // touches one triangle of the upper left quad, two of the upper right, two of the lower
        // left and one of the lower right. The zero border lets edge vertices use the same six
        // offsets without leaving the array.
        const float* above = triNormals + static_cast<std::size_t>(r) * rowFloats;
        const float* below = above + rowFloats;
        for (int c = 0; c < dim; ++c) {
            float* n = vertsNormals + 3 * (static_cast<std::size_t>(r) * dim + c);
            for (int k = 0; k < 3; ++k) {
                // Border entries are zero but still count: always six.
                const float sum = above[3 * (2 * c + 1) + k] + above[3 * (2 * c + 2) + k] +
                                  above[3 * (2 * c + 3) + k] + below[3 * (2 * c) + k] +
                                  below[3 * (2 * c + 1) + k] + below[3 * (2 * c + 2) + k];
                // The average is not brought to unit length.
                n[k] = sum / 6.f;
            }
        }
    }
}

void HeightField::normalize()
{
    const std::size_t count = static_cast<std::size_t>(dim) * dim;
    float xmin = 1e10f;
    float ymin = 1e10f;
    float xmax = -1e10f;
    float ymax = -1e10f;
    for (std::size_t i = 0; i < count; ++i) {
        xmin = std::min(xmin, verts[3 * i]);
        xmax = std::max(xmax, verts[3 * i]);
        ymin = std::min(ymin, verts[3 * i + 1]);
        ymax = std::max(ymax, verts[3 * i + 1]);
    }
    // The lower limit keeps the division defined when all vertices share one x or y; they then all
    // map to 0.
    const float xspan = std::max(xmax - xmin, 1e-12f);
    const float yspan = std::max(ymax - ymin, 1e-12f);
    for (std::size_t i = 0; i < count; ++i) {
        verts[3 * i] = (verts[3 * i] - xmin) / xspan;
        verts[3 * i + 1] = (verts[3 * i + 1] - ymin) / yspan;
    }
}

// Fits the two-argument colour lookup to HeightFieldColorFn. The renderer calls it per vertex
// while drawing, so the mesh itself stores no colours.
float* getHeightFieldColor(float z) { return getVDColor(z, VDColorCurrent); }

// options.chi2Value must be set, because an empty std::function throws when the vertices are
// filled.
std::vector<HeightField> buildHeightFields(const fitting::VaridomeResults& results,
                                           const HeightFieldBuildOptions& options)
{
    // A negative count would turn into a huge vector size in the cast below.
    const int gridCount = std::max(fitting::computedGridCount(results), 0);
    std::vector<HeightField> fields(static_cast<std::size_t>(gridCount));
    if (results.boundaries.empty()) return fields;
    const int smoothing = std::clamp(options.smoothing, 0, kMaxSmoothing);
    for (int v = 0; v < gridCount; ++v) {
        std::string p1;
        std::string p2;
        if (!fitting::paramNamesForPairIndex(results, v, p1, p2)) continue;
        const fitting::GridResults* grid = results.grid(p1, p2);
        if (grid == nullptr) continue;
        if (const char* reason = damagedGridReason(*grid)) {
            trace("Varidome[heightFields]: pair %d (%s, %s) skipped: %s (steps=%d cells=%zu)\n", v, p1.c_str(),
                  p2.c_str(), reason, static_cast<int>(grid->gridSteps), grid->cells.size());
            continue;
        }
        const int n = grid->gridSteps;
        // Detail needs both lists, as row 0 and column 0 are added together, and gives way to the
        // boundary merge, which fills exactly n x n vertices.
        const bool detail = !grid->param1Detail.empty() && !grid->param2Detail.empty() &&
                            options.lowerBoundDetail && !options.insertBoundaryFeatures;
        HeightField& field = fields[static_cast<std::size_t>(v)];
        field.alloc(detail ? n + 1 : n);
        if (options.insertBoundaryFeatures)
            fillWithBoundaryFeatures(results, *grid, options, field);
        else
            fillFromGrid(*grid, detail, options, field, v);
        if (smoothing > 0) {
            // Brings x and y to [0, 1] before the corners are interpolated; the call after the
            // refinement serves the unrefined case as well.
            field.normalize();
            refine(field, smoothing);
        }
        field.normalize();
        field.computeTriNormals();
        field.computeVertNormals();
        field.colorFn = getHeightFieldColor;
        field.valid = true;
    }
    return fields;
}

int copyVaridomeResultsToHeightFields()
{
    const auto& settings = theSession().settings().varidome;
    HeightFieldBuildOptions options;
    options.smoothing = settings.varidome3dSmoothing;
    options.lowerBoundDetail = settings.varidomePlotLBoundDetail != 0;
    options.insertBoundaryFeatures = AppConfig::instance().mox.insertBoundaryFeatures;
    options.chi2Value = currentChi2ColorValue;
    // Frees the old meshes before the new ones are allocated, so both sets are not in memory at
    // once; if the build throws, the list stays empty.
    heightFields().clear();
    heightFields() = buildHeightFields(theDocument().varidomeResults, options);
    return static_cast<int>(heightFields().size());
}
