#pragma once
// Scatter plots of the boundary trials of a Varidome analysis in the space of
// three parameters. Each plot mirrors its descriptive fields in a packed
// property table, which the project file stores with the points.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fitting/varidome/varidome_results.h"

namespace fitting {

struct ScatterPoint {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double chi2 = 0.0;

    bool operator==(const ScatterPoint&) const = default;
};

struct ScatterPlot {
    std::int32_t id = 0;
    std::int32_t type = 0;
    std::string name;
    std::string createdAt;
    std::string params[3];
    std::vector<ScatterPoint> points;
    // Packed property table: "name", "type", "created_at", "id", "row0".."row3",
    // "plot" and, once changed, "highlight".
    std::vector<std::uint8_t> properties;
    std::int32_t visible = 1;
    std::int32_t highlighted = 0;
    double chi2Min = 0.0, chi2Max = 0.0;
    double xMin = 0.0, xMax = 0.0;
    double yMin = 0.0, yMax = 0.0;
    double zMin = 0.0, zMax = 0.0;
};

class ScatterPlotContainer {
public:
    ScatterPlotContainer() = default;
    ScatterPlotContainer(const ScatterPlotContainer& other);
    ScatterPlotContainer& operator=(const ScatterPlotContainer& other);
    ScatterPlotContainer(ScatterPlotContainer&&) noexcept = default;
    ScatterPlotContainer& operator=(ScatterPlotContainer&&) noexcept = default;

    // Plots the boundary trials with chi2/minChi2 below 1/minOverChi2.
    ScatterPlot* create(const VaridomeResults& results, double minOverChi2, const std::string& a,
                        const std::string& b, const std::string& c, const std::string& createdAt);
    // Neither changes the plot's id nor nextId; add is for plots read from a file.
    ScatterPlot* append(ScatterPlot plot);
    ScatterPlot* add(ScatterPlot plot);
    void setVisible(std::int32_t id, std::int32_t value);
    void setHighlighted(std::int32_t id);
    void remove(std::int32_t id);
    ScatterPlot* byId(std::int32_t id);
    const ScatterPlot* byId(std::int32_t id) const;
    void clear();

    // Each plot in its own allocation, so returned pointers survive later additions.
    std::vector<std::unique_ptr<ScatterPlot>> plots;
    std::int32_t nextId = 0;
};

// Sets id, type, name, createdAt, params, visible and highlighted from the
// plot's table; nothing happens when the table is empty or unreadable.
void readScatterPlotProperties(ScatterPlot& plot);

}  // namespace fitting
