#pragma once
// Failure convention of the decompositions and special functions: the message
// goes to standard output with the source place, then the integer 1 is thrown.
// Callers that must survive bad input catch (int).

#include <source_location>

[[noreturn]] void nrError(const char* message,
                          std::source_location where = std::source_location::current());
