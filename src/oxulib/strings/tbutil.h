#pragma once
// Text and number helpers of the user interface and the exports. Results in
// library-owned texts stay valid until the next call of the same function
// (formatFloat: until four further calls). Main thread only.

// Removes trailing white space in place; returns the text.
char* chompWhite(char* text);
// First character that is not white space; with skipTabs 0 a tab stops the skipping.
char* chompWhiteLeading(char* text, int skipTabs = 1);
// Removes trailing white space in place; returns the first non-white character.
char* chompWhiteLeadingTrailing(char* text);

// The text when it has at most n + 3 characters; otherwise its last n characters,
// or with dots "..." and its last n + 3 characters.
const char* getTail(const char* text, int n, bool dots);

// 1 when the whole text is a decimal number ([-+]?[0-9]*.?[0-9]+([eE][-+]?[0-9]+)?);
// the value then goes to *value.
int isNumericValue(const char* text, double* value = nullptr);

// Switch read by formatFloat: a positive width appends a tab instead of padding.
extern int FF_USETABS;
inline constexpr int FF_BUFFERSIZE = 64;

// value rounded to `precision` significant digits (when above 0), printed with
// "%g" (style 'g'), "%e" (style 'e') or "%f" (anything else); a positive width
// pads it with blanks (right-aligned unless leftAlign) or appends a tab.
const char* formatFloat(double value, int precision = 3, char style = 'g', int width = -1, bool leftAlign = false);

// The path with `subfolder` inserted before its file name; `create` makes that folder.
const char* addSubfolder(const char* path, const char* subfolder, bool create);
// The path with its extension replaced: after the last dot of the last component
// (lastOnly) or after its first dot.
const char* replaceExtension(const char* path, const char* extension, bool lastOnly);
// The text in lower case.
const char* lowerString(const char* text);
