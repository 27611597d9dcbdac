#pragma once
// ZRegExp: a regular expression compiled once with no options (search
// anywhere, "." stops at a line feed, "$" also matches before a final line
// feed), tested against texts, with the captures of the last test read back
// by index.

class ZRegExp {
public:
    explicit ZRegExp(const char* pattern);
    ~ZRegExp();
    ZRegExp(const ZRegExp&) = delete;
    ZRegExp& operator=(const ZRegExp&) = delete;

    // 1 when the pattern matches somewhere in the text. A pattern that did
    // not compile matches nothing.
    int test(const char* text);

    // Capture i of the last test in the next of four shared buffers (per
    // thread; each holds up to 4095 characters); empty when the group did
    // not take part.
    char* get(int i);
    // Capture i copied into the caller's buffer of n characters.
    char* get(int i, char* buffer, int n);
    int getI(int i);
    float getF(int i);
    double getD(int i);
    int getPos(int i);
    int getLen(int i);
    // A new malloc'ed copy of capture i; the caller frees it.
    char* getDup(int i);

    int compiled() const { return compileStatus == 0; }
    int captureCount() const { return count; }

private:
    int count = 0;          // "(" in the pattern plus 1
    int* matches = nullptr; // start and end offset per capture; -1 when unused
    void* code = nullptr;   // the compiled pattern
    char* kept = nullptr;   // the last tested text
    int compileStatus = 0;
    int matched = 0;

    bool takesPart(int i) const;
};
