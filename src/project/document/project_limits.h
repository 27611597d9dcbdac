#pragma once
// What a project may hold, for every reader. The experiments panel lets a
// project grow to these counts; a file beyond them is refused (diagnostic
// "too-many") before its records are built: a few bytes of mixing steps or
// series values in a file of many species would otherwise take gigabytes to
// hold, and the window builds a row for every initial concentration.

#include <cstddef>
#include <string>
#include <string_view>

#include "project/document/legacy/decode_error.h"

namespace kinetics {
class System;
}

namespace xcore::document {

inline constexpr std::size_t kMaxMixsteps = 16;
// Series members counted: each is an experiment of its own.
inline constexpr std::size_t kMaxExperiments = 256;
// Species times mixing steps, summed over the experiments: what holding a
// project costs (about 30 KB each once the window shows it and the model is
// simulated). 256 experiments of 16 mixing steps keep 8 species, 256 of one
// step 128.
inline constexpr std::size_t kMaxInitialConcentrations = std::size_t{1} << 15;

inline constexpr const char* kTooManyCode = "too-many";

// Thrown by the older binary reader for a file beyond the limits; its entry
// point reports it as "too-many".
class ProjectLimitError : public DecodeError {
public:
    explicit ProjectLimitError(const std::string& message) : DecodeError(message) {}
};

// The refusal's message when a count is over its limit, else empty.
std::string mixstepsOverLimit(std::size_t steps);
std::string experimentsOverLimit(std::size_t experiments);
std::string initialConcentrationsOverLimit(std::size_t concentrations);

// The limit a refusal's message names, as the boxes say it ("at most 16 mixing
// steps in an experiment"); all of them for any other message.
std::string limitText(std::string_view message);

// Species times mixing steps, summed over the experiments.
std::size_t initialConcentrationCount(const kinetics::System& model);

// The first limit the model is over, else empty.
std::string modelOverLimits(const kinetics::System& model);

}  // namespace xcore::document
