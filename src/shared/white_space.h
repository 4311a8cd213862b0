#pragma once
// Character helpers of the chat text rules. White space is what agents' texts are written
// against: the Unicode white-space characters plus the byte-order mark, not only ASCII white space.

#include <QString>
#include <QStringView>

namespace lv::textws {

// The white-space characters of the text rules as the inside of a pattern character class (for
// negated classes such as "[^" LV_WS_CHARS "<>]").
#define LV_WS_CHARS                                                                                \
    "\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}"  \
    "\\x{3000}\\x{FEFF}"
// A pattern character class for one white-space character ("\s" of the text rules).
#define LV_WS_CLASS "[" LV_WS_CHARS "]"

constexpr bool isWhiteSpace(char16_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000 || c == 0xFEFF;
}

// The text without white space at either end.
inline QStringView trimmed(QStringView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && isWhiteSpace(s[b].unicode()))
        ++b;
    while (e > b && isWhiteSpace(s[e - 1].unicode()))
        --e;
    return s.mid(b, e - b);
}

inline QString trimmed(const QString& s)
{
    const QStringView v = trimmed(QStringView(s));
    return v.size() == s.size() ? s : v.toString();
}

// The text with every unpaired surrogate replaced by U+FFFD (same length, same positions). Pattern
// matching finds nothing at all in a text that is not valid UTF-16, so the text rules work on this
// form; an unpaired surrogate cannot be drawn anyway. Returns the text itself when it is valid.
inline QString withoutLoneSurrogates(const QString& s)
{
    QString out;
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = s[i];
        if (!c.isSurrogate())
            continue;
        if (c.isHighSurrogate() && i + 1 < n && s[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        if (out.isNull())
            out = s;
        out[i] = QChar::ReplacementCharacter;
    }
    return out.isNull() ? s : out;
}

} // namespace lv::textws
