#pragma once
// Thrown by the decoders of the older project formats on malformed data;
// caught only at the readers' entry points.

#include <stdexcept>
#include <string>

namespace xcore::document {

class DecodeError : public std::runtime_error {
public:
    explicit DecodeError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace xcore::document
