#pragma once
// A printf-formatted text, used as a local object wherever a formatted text is
// handed on as a plain character pointer. The text grows as needed.

#include <string>

class ZTmpStr {
public:
    ZTmpStr() = default;
    explicit ZTmpStr(const char* format, ...) __attribute__((format(printf, 2, 3)));

    ZTmpStr& set(const char* format, ...) __attribute__((format(printf, 2, 3)));
    ZTmpStr& append(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int getLen() const { return static_cast<int>(text_.size()); }
    // Upper-cases every character in place.
    ZTmpStr& allCaps();
    // Upper-cases the first letter in place.
    ZTmpStr& cap();

    operator char*() { return text_.data(); }
    operator const char*() const { return text_.c_str(); }
    const char* c_str() const { return text_.c_str(); }

private:
    std::string text_;
};
