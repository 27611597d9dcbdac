/*
 * Reads an exported table line by line and computes a barrier from a rate constant, so tests can
 * hold the file against the formula. A ReactionCoordinate header opens a new block, and the label
 * header switches that block from points to names. Lines before the first header are dropped.
 */
#pragma once
// The exported free-energy table read back block by block, and the Eyring
// energy written out with the SI constants, for the dialog's tests.

#include <cmath>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fetest {

struct Block {
    std::string unit;
    std::vector<std::pair<double, double>> points;
    std::vector<std::string> labels;
};

inline std::vector<Block> readBlocks(const std::string& text)
{
    std::istringstream in(text);
    std::vector<Block> blocks;
    std::string line;
    bool inLabels = false;
    while (std::getline(in, line)) {
        if (line.rfind("ReactionCoordinate\t", 0) == 0) {
            // 19 is the length of "ReactionCoordinate" and its tab; the rest is the unit.
            blocks.push_back({line.substr(19), {}, {}});
            inLabels = false;
        } else if (line == "Label\tx\ty") {
            inLabels = true;
        } else if (!line.empty() && !blocks.empty()) {
            std::istringstream fields(line);
            if (inLabels) {
                std::string label;
                std::getline(fields, label, '\t');
                blocks.back().labels.push_back(label);
            } else {
                double x = 0, y = 0;
                fields >> x >> y;
                blocks.back().points.emplace_back(x, y);
            }
        }
    }
    return blocks;
}

// kcal/mol.
inline double eyringKcal(double k, double c, double kelvin, double kappa)
{
    const double kB = 1.380649e-23, h = 6.62607015e-34, R = 6.02214076e23 * 1.380649e-23;
    // The product k*c must be above zero; pass c = 1 for a first-order step. 4184 converts J/mol
    // to kcal/mol.
    return R * kelvin * std::log(kB * kelvin * kappa / (h * k * c)) / 4184.0;
}

}  // namespace fetest
