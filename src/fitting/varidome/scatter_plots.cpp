/*
 * Turns boundary trials into three-parameter scatter plots and keeps each plot's packed property
 * table in step with its fields. A new plot gets its id, points and ranges first, then a freshly
 * packed table, and is then stored. Later changes to visibility or highlighting set the field and
 * then patch the table's bytes. Reading goes the other way and fills the fields from the table.
 */
#include "fitting/varidome/scatter_plots.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "fitting/varidome/varidome_queries.h"
#include "kinetics/table/hash_table.h"

namespace fitting {

namespace {

// Copies the bytes instead of casting the pointer, so the read needs no alignment; the value is
// taken in the machine's own byte order.
std::int32_t readInt32(const std::uint8_t* p)
{
    std::int32_t v = 0;
    std::memcpy(&v, p, 4);
    return v;
}

// Rounds up to a multiple of 4: 5 gives 8, and 8 stays 8.
std::size_t pad4(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

void putFields(v2::HashTable& table, const ScatterPlot& plot)
{
    table.putS("name", plot.name.c_str());
    table.putI("type", plot.type);
    table.putS("created_at", plot.createdAt.c_str());
    table.putI("id", plot.id);
    table.putS("row0", plot.params[0].c_str());
    table.putS("row1", plot.params[1].c_str());
    table.putS("row2", plot.params[2].c_str());
    table.putS("row3", "chi2");
    table.putI("plot", plot.visible);
}

std::vector<std::uint8_t> freshTable(const ScatterPlot& plot, bool withHighlight)
{
    v2::HashTable table(64);
    putFields(table, plot);
    if (withHighlight) table.putI("highlight", plot.highlighted);
    return v2::pack(table);
}

// Overwrites a 4-byte value in place, so an unchanged table keeps its bytes
// and entry order; falls back to a repack.
void updateIntEntry(ScatterPlot& plot, const char* key, std::int32_t value)
{
    auto& bytes = plot.properties;
    // Stored key lengths count the terminating zero, so "plot" is 5 bytes long and takes 8 after
    // padding. With its 12-byte entry head and 4-byte value, that entry spans 24 bytes.
    const std::size_t keyLength = std::strlen(key) + 1;
    if (bytes.size() >= 16) {
        const std::int32_t count = readInt32(bytes.data() + 12);
        std::size_t pos = 16;
        for (std::int32_t i = 0; i < count; ++i) {
            // pos never passes the end, because an entry that would overrun stops the walk below,
            // so this unsigned subtraction can't wrap.
            if (bytes.size() - pos < 12) break;
            const std::int32_t kl = readInt32(bytes.data() + pos + 4);
            const std::int32_t vl = readInt32(bytes.data() + pos + 8);
            // A negative length would become a huge offset once cast to size_t.
            if (kl < 0 || vl < 0) break;
            const std::size_t keyStart = pos + 12;
            const std::size_t valueStart = keyStart + pad4(static_cast<std::size_t>(kl));
            const std::size_t end = valueStart + pad4(static_cast<std::size_t>(vl));
            if (end > bytes.size()) break;
            if (static_cast<std::size_t>(kl) == keyLength && std::memcmp(bytes.data() + keyStart, key, keyLength) == 0 &&
                vl == 4) {
                std::memcpy(bytes.data() + valueStart, &value, 4);
                return;
            }
            pos = end;
        }
    }
    // Reached when the key isn't in the table yet, as with the first "highlight", or when the walk
    // broke off. If unpacking fails, the bytes stay as they are.
    if (!bytes.empty()) {
        v2::HashTable table(64);
        if (v2::unpack(bytes, table) == 0) return;
        table.putI(key, value);
        bytes = v2::pack(table);
        return;
    }
    // With no table at all, one is built from the plot's fields, so callers must set the field
    // before calling.
    bytes = freshTable(plot, true);
}

}  // namespace

// Copies each plot into a new allocation, so pointers into the source container never refer to
// plots of the copy.
ScatterPlotContainer::ScatterPlotContainer(const ScatterPlotContainer& other) : nextId(other.nextId)
{
    plots.reserve(other.plots.size());
    for (const auto& p : other.plots) plots.push_back(std::make_unique<ScatterPlot>(*p));
}

ScatterPlotContainer& ScatterPlotContainer::operator=(const ScatterPlotContainer& other)
{
    if (this != &other) {
        // Copying first and moving afterwards leaves this container unchanged if the copy throws.
        // On success the old plots are destroyed, and pointers to them with them.
        ScatterPlotContainer copy(other);
        *this = std::move(copy);
    }
    return *this;
}

ScatterPlot* ScatterPlotContainer::create(const VaridomeResults& results, double minOverChi2, const std::string& a,
                                          const std::string& b, const std::string& c, const std::string& createdAt)
{
    ScatterPlot plot;
    plot.id = nextId++;
    plot.type = 0;
    plot.name = fmt::format("Scatter: minChi2/Chi2>{:.3f} for {}, {}, {}", minOverChi2, a, b, c);
    plot.createdAt = createdAt;
    plot.params[0] = a;
    plot.params[1] = b;
    plot.params[2] = c;
    plot.visible = 1;
    plot.highlighted = 0;

    constexpr double kBig = std::numeric_limits<double>::max();
    // Starting from opposite extremes lets the first point set both ends of each range.
    double lo[4] = {kBig, kBig, kBig, kBig};
    double hi[4] = {-kBig, -kBig, -kBig, -kBig};
    for (const TrialFitResult* trial : scatterPlotTrials(results, minOverChi2)) {
        const auto ia = trial->params.find(a);
        const auto ib = trial->params.find(b);
        const auto ic = trial->params.find(c);
        // A trial lacking one of the three parameters can't be placed and is left out.
        if (ia == trial->params.end() || ib == trial->params.end() || ic == trial->params.end()) continue;
        const ScatterPoint point{ia->second, ib->second, ic->second, trial->chi2};
        plot.points.push_back(point);
        const double v[4] = {point.x, point.y, point.z, point.chi2};
        for (int k = 0; k < 4; ++k) {
            lo[k] = std::min(lo[k], v[k]);
            hi[k] = std::max(hi[k], v[k]);
        }
    }
    // Without points the ranges keep their zeros instead of the extreme starting values.
    if (!plot.points.empty()) {
        plot.xMin = lo[0], plot.xMax = hi[0];
        plot.yMin = lo[1], plot.yMax = hi[1];
        plot.zMin = lo[2], plot.zMax = hi[2];
        plot.chi2Min = lo[3], plot.chi2Max = hi[3];
    }
    plot.properties = freshTable(plot, false);
    return append(std::move(plot));
}

ScatterPlot* ScatterPlotContainer::append(ScatterPlot plot)
{
    plots.push_back(std::make_unique<ScatterPlot>(std::move(plot)));
    return plots.back().get();
}

ScatterPlot* ScatterPlotContainer::add(ScatterPlot plot)
{
    return append(std::move(plot));
}

void ScatterPlotContainer::setVisible(std::int32_t id, std::int32_t value)
{
    ScatterPlot* plot = byId(id);
    // An unchanged value returns early and leaves the table's bytes alone, as does an unknown id.
    if (plot == nullptr || plot->visible == value) return;
    plot->visible = value;
    updateIntEntry(*plot, "plot", value);
}

// Highlights the plot with this id and clears the others; an id that matches none clears them all.
// Plots already in the right state are skipped, so their tables don't gain a "highlight" key.
void ScatterPlotContainer::setHighlighted(std::int32_t id)
{
    for (auto& plot : plots) {
        const std::int32_t flag = plot->id == id ? 1 : 0;
        if (plot->highlighted == flag) continue;
        plot->highlighted = flag;
        updateIntEntry(*plot, "highlight", flag);
    }
}

void ScatterPlotContainer::remove(std::int32_t id)
{
    // Frees the plot, which ends pointers to it. nextId is not lowered, so create doesn't hand the
    // id out again before clear.
    std::erase_if(plots, [id](const std::unique_ptr<ScatterPlot>& p) { return p->id == id; });
}

ScatterPlot* ScatterPlotContainer::byId(std::int32_t id)
{
    for (auto& p : plots) {
        if (p->id == id) return p.get();
    }
    return nullptr;
}

const ScatterPlot* ScatterPlotContainer::byId(std::int32_t id) const
{
    for (const auto& p : plots) {
        if (p->id == id) return p.get();
    }
    return nullptr;
}

void ScatterPlotContainer::clear()
{
    plots.clear();
    // Numbering starts over, so ids from before the clear can come back for new plots.
    nextId = 0;
}

void readScatterPlotProperties(ScatterPlot& plot)
{
    if (plot.properties.empty()) return;
    v2::HashTable table(64);
    if (v2::unpack(plot.properties, table) == 0) return;
    // A missing text key leaves the field as it was.
    const auto text = [&](const char* key, std::string& field) {
        if (table.has(key)) {
            const char* s = table.getS(key, "");
            field = s != nullptr ? s : "";
        }
    };
    text("name", plot.name);
    text("created_at", plot.createdAt);
    text("row0", plot.params[0]);
    text("row1", plot.params[1]);
    text("row2", plot.params[2]);
    plot.id = table.getI("id", plot.id);
    plot.type = table.getI("type", plot.type);
    // Unlike id and type, which keep their current value when absent, these two flags fall back to
    // 0. A table without "highlight" thus reads as not highlighted.
    plot.visible = table.getI("plot", 0);
    plot.highlighted = table.getI("highlight", 0);
}

}  // namespace fitting
