#pragma once
// Names of the SVD amplitude parameters: "svd_" then the experiment id, the
// component number and the observable number (both 1-based), in decimal with
// no separators. The form is stored in expressions and cannot change, so two
// different triples can share one name (id 1, 1, 12 and id 11, 1, 2 both give
// "svd_1112"); such collisions are found and warned about here.

#include <string>
#include <vector>

namespace kinetics {
class System;
}

namespace spectra {

struct SvdNameTriple {
    int experimentId = 0;
    int component = 0;  // 1-based
    int observable = 0; // 1-based

    bool operator==(const SvdNameTriple&) const = default;
};

std::string svdAmplitudeName(const SvdNameTriple& triple);

// Every name that two different triples of the list share, once each, in
// order of first collision.
std::vector<std::string> findSvdNameCollisions(const std::vector<SvdNameTriple>& triples);

// The triples that the model's transformed observables stand for: the q-th
// transformed observable of an experiment is component q, its j-th amplitude
// term observable j. Experiments whose id is skipExperimentId are left out
// (the one about to be rewritten).
std::vector<SvdNameTriple> svdNameTriples(const kinetics::System& model, int skipExperimentId);

// Logs one warning per colliding name (default logger, warn level) and
// returns the colliding names.
std::vector<std::string> warnSvdNameCollisions(const std::vector<SvdNameTriple>& triples);

} // namespace spectra
