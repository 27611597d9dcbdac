/*
 * Formats printf-style arguments into an owned string that grows to fit. The constructor, set and
 * append each open their own argument list and pass it to formatV, which returns a separate
 * string. The old text therefore stays readable while formatting runs, and arguments may point
 * into it.
 */
#include "oxulib/strings/ztmpstr.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>

namespace {

std::string formatV(const char* format, va_list args)
{
    if (!format) return std::string();
    va_list copy;
    // vsnprintf uses up the list it is given, so the first try works on a copy and args stays
    // fresh for a second pass.
    va_copy(copy, args);
    char small[256];
    const int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return std::string();
    // n leaves out the terminator: 255 characters still fit in small, while 256 need the second
    // pass with 257 bytes.
    if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, static_cast<std::size_t>(n));
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

} // namespace

ZTmpStr::ZTmpStr(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    text_ = formatV(format, args);
    va_end(args);
}

ZTmpStr& ZTmpStr::set(const char* format, ...)
{
    if (format == text_.c_str()) return *this;  // formatting the text into itself leaves it
    va_list args;
    va_start(args, format);
    std::string next = formatV(format, args);
    va_end(args);
    text_ = std::move(next);
    return *this;
}

ZTmpStr& ZTmpStr::append(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string more = formatV(format, args);
    va_end(args);
    text_ += more;
    return *this;
}

ZTmpStr& ZTmpStr::allCaps()
{
    for (char& c : text_) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return *this;
}

ZTmpStr& ZTmpStr::cap()
{
    for (char& c : text_) {
        if (std::isalpha(static_cast<unsigned char>(c))) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            break;
        }
    }
    return *this;
}
