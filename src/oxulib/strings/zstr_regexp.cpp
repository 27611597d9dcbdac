// The ZStr functions that split and replace by regular expression.
#include "oxulib/strings/zstr.h"

#include "oxulib/text/zregexp.h"

#include <cstring>
#include <string>

// Each test runs on the rest of the text, so pos counts from rest and not from the start. A null
// regexp leaves the whole text as one element.
ZStr* zStrSplitByRegExpPtr(ZRegExp* regexp, const char* text)
{
    ZStr* list = nullptr;
    if (!text) {
        zStrAppendS(list, nullptr, 0);
        return list;
    }
    const char* rest = text;
    while (regexp && regexp->test(rest)) {
        const int pos = regexp->getPos(0);
        const int len = regexp->getLen(0);
        // An empty match would not move rest forward, and the loop would never end.
        if (len <= 0 || pos < 0) break;
        zStrAppendS(list, rest, pos);  // no text when the match is at the start
        rest += pos + len;
    }
    zStrAppendS(list, rest, -1);
    return list;
}

ZStr* zStrSplit(const char* pattern, const char* text)
{
    ZRegExp regexp(pattern ? pattern : "");
    return zStrSplitByRegExpPtr(&regexp, text);
}

ZStr* zStrReplace(ZStr* list, const char* pattern, const char* replacement)
{
    ZRegExp regexp(pattern ? pattern : "");
    const char* with = replacement ? replacement : "";
    for (ZStr* e = list; e; e = e->next) {
        // Elements without text stay so, even if the pattern could match an empty text.
        if (!e->s) continue;
        std::string out;
        const char* rest = e->s;
        while (regexp.test(rest)) {
            const int pos = regexp.getPos(0);
            const int len = regexp.getLen(0);
            if (len <= 0 || pos < 0) break;
            out.append(rest, static_cast<std::size_t>(pos));
            out += with;
            // Goes on behind the match in the old text, so inserted replacements are not searched
            // again. e->s must stay alive until set is called below.
            rest += pos + len;
        }
        out += rest;
        e->set(out.c_str(), -1);
    }
    return list;
}
