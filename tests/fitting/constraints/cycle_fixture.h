#pragma once
// Hand-built reaction networks for the cycle and constraint tests.

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "kinetics/model/system.h"
#include "support/log_capture.h"

namespace cycletest {

inline std::string trimmed(std::string_view s)
{
    const auto b = s.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(' ');
    return std::string(s.substr(b, e - b + 1));
}

inline std::int32_t speciesIndex(kinetics::System& m, const std::string& name)
{
    const auto it = std::find(m.species.begin(), m.species.end(), name);
    if (it != m.species.end()) return static_cast<std::int32_t>(it - m.species.begin());
    m.species.push_back(name);
    return static_cast<std::int32_t>(m.species.size() - 1);
}

inline void sideOf(kinetics::System& m, std::string_view side, std::int32_t& a, std::int32_t& b)
{
    const auto plus = side.find('+');
    a = speciesIndex(m, trimmed(side.substr(0, plus)));
    b = plus == std::string_view::npos ? -1 : speciesIndex(m, trimmed(side.substr(plus + 1)));
}

// One reversible pair per entry, "A + B = C" (one '=', at most one '+' a side);
// species are numbered in order of first appearance unless listed beforehand.
inline kinetics::System model(std::initializer_list<std::string_view> pairs,
                              std::vector<std::string> species = {})
{
    kinetics::System m;
    m.species = std::move(species);
    for (std::string_view p : pairs) {
        const auto eq = p.find('=');
        kinetics::Reaction f;
        sideOf(m, p.substr(0, eq), f.reactant0, f.reactant1);
        sideOf(m, p.substr(eq + 1), f.product0, f.product1);
        m.reactions.push_back(f);
        m.reactions.push_back({f.product0, f.product1, f.reactant0, f.reactant1, -1});
    }
    return m;
}

// One species per grid point, one unimolecular pair per pair of neighbouring
// points (rows first, then columns).
inline kinetics::System lattice(int rows, int cols)
{
    kinetics::System m;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) m.species.push_back("S" + std::to_string(r) + "_" + std::to_string(c));
    }
    auto id = [cols](int r, int c) { return r * cols + c; };
    auto pair = [&m](int a, int b) {
        m.reactions.push_back({a, -1, b, -1, -1});
        m.reactions.push_back({b, -1, a, -1, -1});
    };
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c + 1 < cols; ++c) pair(id(r, c), id(r, c + 1));
    }
    for (int r = 0; r + 1 < rows; ++r) {
        for (int c = 0; c < cols; ++c) pair(id(r, c), id(r + 1, c));
    }
    return m;
}

// Rate-constant parameters k+1, k-1, ... in reaction order with the given values.
inline void addRateConstants(kinetics::System& m, const std::vector<double>& values)
{
    for (std::size_t i = 0; i < m.reactions.size(); ++i) {
        kinetics::ParameterInfo p;
        p.kind = kinetics::ParameterKind::RateConstant;
        p.reaction = static_cast<std::int32_t>(i);
        p.name = std::string("k") + (i % 2 == 0 ? "+" : "-") + std::to_string(i / 2 + 1);
        p.value = i < values.size() ? values[i] : 1.0;
        m.parameters.push_back(p);
    }
}

inline bool logged(const testsupport::LogCapture& log, std::string_view text)
{
    const auto lines = log.lines();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

}  // namespace cycletest
