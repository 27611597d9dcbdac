/*
 * Builds the amplitude names, recovers the number triples from a model's expressions and reports
 * names that different triples share. svdNameTriples counts terms instead of reading digits, as a
 * digit string without separators cannot be split back with certainty. Its list can go to
 * warnSvdNameCollisions, which logs what findSvdNameCollisions finds.
 */
#include "spectra/amplitudes/svd_names.h"

#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "kinetics/model/system.h"

namespace spectra {

std::string svdAmplitudeName(const SvdNameTriple& t)
{
    return fmt::format("svd_{}{}{}", t.experimentId, t.component, t.observable);
}

std::vector<std::string> findSvdNameCollisions(const std::vector<SvdNameTriple>& triples)
{
    // Comparing with the first triple of a name is enough: if two triples of that name differ, at
    // least one differs from the first. A triple listed twice is no collision.
    std::unordered_map<std::string, SvdNameTriple> first;
    std::vector<std::string> colliding;
    for (const SvdNameTriple& t : triples) {
        std::string name = svdAmplitudeName(t);
        const auto [it, inserted] = first.emplace(name, t);
        if (!inserted && !(it->second == t) &&
            std::find(colliding.begin(), colliding.end(), name) == colliding.end())
            colliding.push_back(std::move(name));
    }
    return colliding;
}

std::vector<SvdNameTriple> svdNameTriples(const kinetics::System& model, int skipExperimentId)
{
    std::vector<SvdNameTriple> out;
    for (const kinetics::Experiment& e : model.experiments) {
        if (e.id == skipExperimentId)
            continue;
        int component = 0;
        for (const std::string& expression : e.observables) {
            if (expression.find("svd_") == std::string::npos)
                continue;
            ++component;
            int observable = 0;
            // In "(A)*svd_311 + (B)*svd_312" the two matches give observables 1 and 2; a bare
            // "svd_" raises the component number but adds no triple.
            for (std::size_t at = expression.find(")*svd_"); at != std::string::npos;
                 at = expression.find(")*svd_", at + 1))
                out.push_back({e.id, component, ++observable});
        }
    }
    return out;
}

std::vector<std::string> warnSvdNameCollisions(const std::vector<SvdNameTriple>& triples)
{
    std::vector<std::string> colliding = findSvdNameCollisions(triples);
    for (const std::string& name : colliding)
        spdlog::warn("SVD amplitude name {} stands for more than one experiment, component and observable; "
                     "its value goes to one of them only",
                     name);
    return colliding;
}

} // namespace spectra
