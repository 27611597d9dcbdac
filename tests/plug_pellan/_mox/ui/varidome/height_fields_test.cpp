// The chi2 surfaces without a window: normals against the incidence of the
// mesh's triangles, normalisation, refinement against closed-form surfaces,
// the placement of grid cells, detail trials and merged boundary trials, and
// grid records damaged in a project file.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "fitting/varidome/varidome_results.h"
#include "plug_pellan/_mox/session/session_state.h"
#include "plug_pellan/_mox/ui/frame/panels_frame_fixture.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/support/varidome_fixture.h"
#include "plug_pellan/_mox/ui/varidome/height_fields.h"
#include "plug_pellan/_mox/ui/varidome/varidome_colors.h"
#include "tovracore/config/app_config.h"
#include "tovracore/config/support/config_fixtures.h"

namespace {

using Vec3 = std::array<double, 3>;

Vec3 at(const float* p) { return {p[0], p[1], p[2]}; }

Vec3 minus(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

Vec3 crossProduct(const Vec3& a, const Vec3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

void expectNear(const float* actual, const Vec3& expected, double tol, const std::string& where)
{
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(actual[k], expected[k], tol) << where << " component " << k;
}

// A field of side `dim` with vertex (r, c) at (c hx, r hy, z(x, y)).
HeightField meshOf(int dim, double hx, double hy, const std::function<double(double, double)>& z)
{
    HeightField f;
    f.alloc(dim);
    for (int r = 0; r < dim; ++r)
        for (int c = 0; c < dim; ++c) {
            float* v = f.vert(r, c);
            v[0] = static_cast<float>(c * hx);
            v[1] = static_cast<float>(r * hy);
            v[2] = static_cast<float>(z(c * hx, r * hy));
        }
    return f;
}

float identityValue(double chi2) { return static_cast<float>(chi2); }

// A finished run over k+1 in [1, 3] and k-1 in [0.4, 1.6] whose grid cell chi2
// is f(k+1, k-1); one boundary record (empty) so that fields are built.
fitting::VaridomeResults resultsWithGrid(int n, const std::function<double(double, double)>& f)
{
    fitting::VaridomeResults r;
    r.paramNames = {"k+1", "k-1"};
    fitting::BoundaryResults b;
    b.name = "k+1";
    r.boundaries = {{"k+1", b}};
    const fitting::GridResults g = moxtest::twoRateGrid(n, f);
    r.grids.push_back(g);
    r.trialChi2Min = 0.5;
    r.trialChi2Max = 50.0;
    r.status = 4;
    return r;
}

HeightFieldBuildOptions options(int smoothing, bool detail = false, bool insert = false)
{
    HeightFieldBuildOptions o;
    o.smoothing = smoothing;
    o.lowerBoundDetail = detail;
    o.insertBoundaryFeatures = insert;
    o.chi2Value = identityValue;
    return o;
}

fitting::TrialFitResult trial(double k1, double k2, double chi2)
{
    fitting::TrialFitResult t;
    t.chi2 = chi2;
    t.params = {{"k+1", k1}, {"k-1", k2}};
    t.valid = true;
    return t;
}

// Parameter values of a normalised vertex of a field spanning the grid's ranges.
double k1Of(const float* v) { return 1.0 + 2.0 * v[0]; }
double k2Of(const float* v) { return 0.4 + 1.2 * v[1]; }

}  // namespace

TEST(HeightFieldNormals, PlaneGivesOneDirectionAndBorderVerticesShareByIncidence)
{
    const double a = 0.7;
    const double b = -1.3;
    const double hx = 0.5;
    const double hy = 0.25;
    const int dim = 5;
    HeightField f = meshOf(dim, hx, hy, [&](double x, double y) { return a * x + b * y + 2.0; });
    // Left-overs of an earlier computation must not survive in the border.
    std::fill(f.triNormals, f.triNormals + (dim + 1) * (2 * dim + 2) * 3, 7.f);
    f.computeTriNormals();
    f.computeVertNormals();

    // Every triangle of the plane: twice its area (hx hy) times the normal (a, b, -1).
    const Vec3 face = {a * hx * hy, b * hx * hy, -hx * hy};
    const int perRow = 2 * dim + 2;
    for (int row = 0; row <= dim; ++row)
        for (int pos = 0; pos < perRow; ++pos) {
            const bool triangle = row >= 1 && row <= dim - 1 && pos >= 2 && pos <= 2 * dim - 1;
            const float* n = f.triNormals + 3 * (row * perRow + pos);
            expectNear(n, triangle ? face : Vec3{0, 0, 0}, 1e-6,
                       "triangle row " + std::to_string(row) + " pos " + std::to_string(pos));
        }

    // Triangles touching each vertex, counted from the mesh's own corner lists.
    std::vector<int> touching(static_cast<std::size_t>(dim * dim), 0);
    for (int r = 0; r + 1 < dim; ++r)
        for (int c = 0; c + 1 < dim; ++c) {
            for (const auto& [vr, vc] : {std::pair{r, c}, {r, c + 1}, {r + 1, c}}) ++touching[vr * dim + vc];
            for (const auto& [vr, vc] : {std::pair{r + 1, c + 1}, {r + 1, c}, {r, c + 1}}) ++touching[vr * dim + vc];
        }
    EXPECT_EQ(touching[0], 1);
    EXPECT_EQ(touching[dim - 1], 2);
    EXPECT_EQ(touching[dim + 1], 6);
    for (int r = 0; r < dim; ++r)
        for (int c = 0; c < dim; ++c) {
            const double share = touching[r * dim + c] / 6.0;
            expectNear(f.vertsNormals + 3 * (r * dim + c), {face[0] * share, face[1] * share, face[2] * share},
                       1e-6, "vertex " + std::to_string(r) + "," + std::to_string(c));
        }
}

TEST(HeightFieldNormals, CurvedSurfaceVertexNormalIsMeanOfSixTriangleSlots)
{
    // z = x^2 - x y: the faces differ, so each vertex sums its own incident faces.
    const int dim = 4;
    HeightField f = meshOf(dim, 1.0, 1.0, [](double x, double y) { return x * x - x * y; });
    f.computeTriNormals();
    f.computeVertNormals();
    std::vector<Vec3> sums(static_cast<std::size_t>(dim * dim), Vec3{0, 0, 0});
    const auto add = [&](int r, int c, const Vec3& n) {
        for (int k = 0; k < 3; ++k) sums[r * dim + c][k] += n[k];
    };
    for (int r = 0; r + 1 < dim; ++r)
        for (int c = 0; c + 1 < dim; ++c) {
            const Vec3 p = at(f.vert(r, c));
            const Vec3 q = at(f.vert(r, c + 1));
            const Vec3 rr = at(f.vert(r + 1, c));
            const Vec3 s = at(f.vert(r + 1, c + 1));
            const Vec3 first = crossProduct(minus(rr, p), minus(q, p));
            const Vec3 second = crossProduct(minus(q, s), minus(rr, s));
            add(r, c, first), add(r, c + 1, first), add(r + 1, c, first);
            add(r + 1, c + 1, second), add(r + 1, c, second), add(r, c + 1, second);
        }
    for (int i = 0; i < dim * dim; ++i)
        expectNear(f.vertsNormals + 3 * i, {sums[i][0] / 6, sums[i][1] / 6, sums[i][2] / 6}, 1e-5,
                   "vertex " + std::to_string(i));
}

TEST(HeightFieldNormalize, MapsXAndYToUnitRangeKeepingZ)
{
    HeightField f = meshOf(3, 1.5, 2.0, [](double x, double y) { return x + 10 * y; });
    for (int i = 0; i < 9; ++i) f.verts[3 * i] += 2.f, f.verts[3 * i + 1] -= 1.f;
    f.normalize();
    EXPECT_FLOAT_EQ(f.vert(0, 0)[0], 0.f);
    EXPECT_FLOAT_EQ(f.vert(0, 1)[0], 0.5f);
    EXPECT_FLOAT_EQ(f.vert(2, 2)[0], 1.f);
    EXPECT_FLOAT_EQ(f.vert(1, 0)[1], 0.5f);
    EXPECT_FLOAT_EQ(f.vert(2, 0)[1], 1.f);
    EXPECT_FLOAT_EQ(f.vert(2, 1)[2], 1.5f + 40.f);

    // All x equal: no division by zero, x ends at 0.
    HeightField flat = meshOf(2, 0.0, 1.0, [](double, double) { return 0.0; });
    flat.normalize();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(flat.verts[3 * i], 0.f);
}

TEST(HeightFieldMove, TransfersOwnership)
{
    HeightField a;
    a.alloc(3);
    a.valid = true;
    float* verts = a.verts;
    HeightField b(std::move(a));
    EXPECT_EQ(b.verts, verts);
    EXPECT_EQ(b.dim, 3);
    EXPECT_EQ(a.verts, nullptr);
    EXPECT_FALSE(a.valid);
    HeightField c;
    c.alloc(2);
    c = std::move(b);
    EXPECT_EQ(c.verts, verts);
    EXPECT_EQ(b.dim, 0);
}

TEST(HeightFieldBuild, RefinedSideAndBilinearHeights)
{
    // Bilinear in the parameters: the refinement reproduces it exactly.
    const auto saddle = [](double k1, double k2) { return 3.0 + 0.5 * k1 + 2.0 * k2 + (k1 - 2.0) * (k2 - 1.0); };
    const int n = 5;
    for (const auto& [smoothing, side] : {std::pair{0, 5}, {1, 9}, {3, 17}, {6, 29}}) {
        SCOPED_TRACE(smoothing);
        const auto fields = buildHeightFields(resultsWithGrid(n, saddle), options(smoothing));
        ASSERT_EQ(fields.size(), 1u);
        const HeightField& f = fields[0];
        ASSERT_TRUE(f.valid);
        EXPECT_EQ(f.dim, side);
        EXPECT_EQ(f.colorFn, &getHeightFieldColor);
        for (int r = 0; r < f.dim; ++r)
            for (int c = 0; c < f.dim; ++c) {
                const float* v = f.vert(r, c);
                // x over the columns, y over the rows, evenly spaced.
                EXPECT_NEAR(v[0], c / double(f.dim - 1), 1e-5);
                EXPECT_NEAR(v[1], r / double(f.dim - 1), 1e-5);
                EXPECT_NEAR(v[2], saddle(k1Of(v), k2Of(v)), 1e-4) << r << "," << c;
            }
    }
    EXPECT_EQ(buildHeightFields(resultsWithGrid(10, saddle), options(3))[0].dim, 4 * 10 - 3);
}

TEST(HeightFieldBuild, RefinementIsLinearBetweenOldVerticesNotTheTrueCurve)
{
    // z = k+1 squared: between two old columns the new vertex sits on the chord.
    const auto square = [](double k1, double) { return k1 * k1; };
    const auto fields = buildHeightFields(resultsWithGrid(3, square), options(1));
    const HeightField& f = fields[0];
    ASSERT_EQ(f.dim, 5);
    // Old columns at k+1 = 1, 2, 3; new column 1 halfway between 1 and 2.
    EXPECT_NEAR(f.vert(2, 1)[2], (1.0 + 4.0) / 2, 1e-5);
    EXPECT_NEAR(f.vert(4, 3)[2], (4.0 + 9.0) / 2, 1e-5);
    EXPECT_NEAR(f.vert(0, 4)[2], 9.0, 1e-5);
}

TEST(HeightFieldBuild, NoBoundariesGiveOnlyInvalidFields)
{
    fitting::VaridomeResults r = resultsWithGrid(4, [](double, double) { return 1.0; });
    r.boundaries.clear();
    const auto fields = buildHeightFields(r, options(3));
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_FALSE(fields[0].valid);
    EXPECT_EQ(fields[0].verts, nullptr);
    EXPECT_TRUE(buildHeightFields(fitting::VaridomeResults{}, options(3)).empty());
}

TEST(HeightFieldBuild, EmptyCellsAtOriginOrAtTheirGridPosition)
{
    const auto bowl = [](double k1, double k2) { return moxtest::varidomeBowlChi2(k1, k2); };
    fitting::VaridomeResults r = resultsWithGrid(4, bowl);
    // Cell (l = 1, m = 2): k+1 = 1 + 2/3, k-1 = 1.2; no values computed.
    r.grids[0].cells[1 * 4 + 2].params.clear();

    // Without boundary features: (0, 0, 0) before normalisation, so x and y
    // normalise over [0, max] and the empty vertex stays at the origin.
    const auto plain = buildHeightFields(r, options(0));
    ASSERT_TRUE(plain[0].valid);
    expectNear(plain[0].vert(2, 1), {0, 0, 0}, 1e-7, "empty cell");
    expectNear(plain[0].vert(0, 0), {1.0 / 3.0, 0.4 / 1.6, bowl(1.0, 0.4)}, 1e-6, "first cell");
    expectNear(plain[0].vert(3, 3), {1, 1, bowl(3.0, 1.6)}, 1e-6, "last cell");

    // With them: at the grid position, at the height of the worst trial chi2 r1.
    const auto merged = buildHeightFields(r, options(0, false, true));
    ASSERT_TRUE(merged[0].valid);
    expectNear(merged[0].vert(2, 1), {1.0 / 3.0, 2.0 / 3.0, r.trialChi2Max}, 1e-6, "empty cell merged");
    expectNear(merged[0].vert(0, 0), {0, 0, bowl(1.0, 0.4)}, 1e-6, "first cell merged");

    // A boundary trial binned to that cell fills it with its own values.
    r.boundaries["k+1"].trials.push_back(trial(1.7, 1.15, 0.75));
    const auto filled = buildHeightFields(r, options(0, false, true));
    expectNear(filled[0].vert(2, 1), {0.7 / 2.0, 0.75 / 1.2, 0.75}, 1e-6, "boundary trial");
}

TEST(HeightFieldBuild, LowerBoundDetailFormsRowZeroAndColumnZero)
{
    fitting::VaridomeResults r = resultsWithGrid(4, [](double k1, double k2) { return 10 * k1 + k2; });
    fitting::GridResults& g = r.grids[0];
    g.param1Detail = {trial(1.0, 0.2, 100), trial(1.5, 0.2, 101), trial(2.0, 0.2, 102)};
    g.param2Detail = {trial(0.5, 0.4, 200), trial(0.5, 0.8, 201)};

    const auto detail = buildHeightFields(r, options(0, true));
    const HeightField& f = detail[0];
    ASSERT_TRUE(f.valid);
    ASSERT_EQ(f.dim, 5);
    for (int l = 0; l < 3; ++l) EXPECT_FLOAT_EQ(f.vert(0, l)[2], 100.f + l);
    for (int l = 0; l < 2; ++l) EXPECT_FLOAT_EQ(f.vert(l + 1, 0)[2], 200.f + l);
    // Grid cell (l, m) one row and one column further in.
    for (int l = 0; l < 4; ++l)
        for (int m = 0; m < 4; ++m)
            EXPECT_FLOAT_EQ(f.vert(m + 1, l + 1)[2], static_cast<float>(g.cells[l * 4 + m].chi2));
    // Places the short lists leave free stay at the origin, so values
    // normalise over [0, 3] and [0, 1.6].
    expectNear(f.vert(0, 4), {0, 0, 0}, 1e-7, "free place in row 0");
    expectNear(f.vert(0, 0), {1.0 / 3.0, 0.2 / 1.6, 100}, 1e-6, "first detail trial");
    expectNear(f.vert(1, 0), {0.5 / 3.0, 0.4 / 1.6, 200}, 1e-6, "second list's first trial");

    // Off when either list is empty, when the setting is off, or with boundary features.
    EXPECT_EQ(buildHeightFields(r, options(0, false))[0].dim, 4);
    EXPECT_EQ(buildHeightFields(r, options(0, true, true))[0].dim, 4);
    g.param2Detail.clear();
    EXPECT_EQ(buildHeightFields(r, options(0, true))[0].dim, 4);
}

TEST(HeightFieldBuild, DamagedGridRecordsAreSkippedOrCut)
{
    const auto plane = [](double k1, double k2) { return k1 + k2; };
    struct Case {
        const char* what;
        std::function<void(fitting::GridResults&)> damage;
        bool valid;
        int dim;
    };
    const std::vector<Case> cases = {
        {"cells missing", [](fitting::GridResults& g) { g.cells.pop_back(); }, false, 0},
        {"one step", [](fitting::GridResults& g) { g.gridSteps = 1; g.cells.resize(1); }, false, 0},
        {"no steps", [](fitting::GridResults& g) { g.gridSteps = 0; g.cells.clear(); }, false, 0},
        {"negative steps", [](fitting::GridResults& g) { g.gridSteps = -3; }, false, 0},
        {"steps beyond cells", [](fitting::GridResults& g) { g.gridSteps = 1 << 20; }, false, 0},
        {"detail lists longer than the side",
         [](fitting::GridResults& g) {
             for (int i = 0; i < 12; ++i) {
                 g.param1Detail.push_back(trial(1.0 + i, 0.2, 100 + i));
                 g.param2Detail.push_back(trial(0.5, 0.4 + i, 200 + i));
             }
         },
         true, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fitting::VaridomeResults r = resultsWithGrid(4, plane);
        // A sound second pair still gets its field.
        fitting::GridResults second = r.grids[0];
        second.param2 = "k+2";
        for (auto& t : second.cells) t.params["k+2"] = t.params["k-1"];
        r.grids.push_back(second);
        c.damage(r.grids[0]);
        configtest::TraceCapture capture;
        const auto fields = buildHeightFields(r, options(3, true));
        ASSERT_EQ(fields.size(), 2u);
        EXPECT_EQ(fields[0].valid, c.valid);
        EXPECT_EQ(capture.count("Varidome[heightFields]"), 1);
        EXPECT_TRUE(fields[1].valid);
        if (c.valid) {
            // Cut to the side: row 0 holds entries 0..4, column 0 entries 0..3.
            const auto cut = buildHeightFields(r, options(0, true));
            ASSERT_EQ(cut[0].dim, c.dim);
            for (int l = 0; l < 5; ++l) EXPECT_FLOAT_EQ(cut[0].vert(0, l)[2], 100.f + l);
            for (int l = 0; l < 4; ++l) EXPECT_FLOAT_EQ(cut[0].vert(l + 1, 0)[2], 200.f + l);
        }
    }
}

class HeightFieldSession : public frametest::FrameTest {};

TEST_F(HeightFieldSession, CopyUsesTheSessionsResultsAndSettings)
{
    moxtest::loadTwoRateVaridomeProject(documentForInPlaceEdits(), 10, true);
    mox::session::stateOf(theSession()).settings.varidome.varidome3dSmoothing = 3;
    ASSERT_EQ(copyVaridomeResultsToHeightFields(), 1);
    ASSERT_EQ(heightFields().size(), 1u);
    const HeightField& f = heightFields()[0];
    ASSERT_TRUE(f.valid);
    EXPECT_EQ(f.dim, 37);
    // Heights are the colour values of the session's map: r0 / chi2 at the grid corners.
    const auto& r = theDocument().varidomeResults;
    const float corner = currentChi2ColorValue(moxtest::varidomeBowlChi2(1.0, 0.4));
    EXPECT_FLOAT_EQ(f.vert(0, 0)[2], corner);
    EXPECT_NEAR(corner, r.trialChi2Min / moxtest::varidomeBowlChi2(1.0, 0.4), 1e-6);

    mox::session::stateOf(theSession()).settings.varidome.varidome3dSmoothing = 0;
    AppConfig::instance().mox.insertBoundaryFeatures = true;
    ASSERT_EQ(copyVaridomeResultsToHeightFields(), 1);
    EXPECT_EQ(heightFields()[0].dim, 10);

    documentForInPlaceEdits().varidomeResults = fitting::VaridomeResults{};
    EXPECT_EQ(copyVaridomeResultsToHeightFields(), 0);
    EXPECT_TRUE(heightFields().empty());
}
