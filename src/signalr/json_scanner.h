#pragma once
// A forward-only scanner of compact JSON text for the direct readers (the cache's message lines,
// the hub's ReceiveMessage records). It reads only the value kinds those records hold (null,
// booleans, plain integers, strings) and gives up on anything it cannot take as certain, so the
// caller can fall back to the general parser: numbers with a fraction or an exponent or beyond
// 2^53, lone surrogates, control characters, invalid UTF-8, unknown escapes.

#include "signalr/utf8_validator.h"

#include <QByteArrayView>
#include <QString>
#include <charconv>
#include <cstring>

namespace lv::signalr {

class JsonScanner {
public:
    // A JSON value of the kinds a record holds.
    struct Value {
        enum Kind { Null, Bool, Integer, String } kind = Null;
        bool b = false;
        qint64 n = 0;
        QString s;
    };

    explicit JsonScanner(QByteArrayView text) : p(text.data()), end(text.data() + text.size()) {}

    void space()
    {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
            ++p;
    }
    // Skips white space and takes c when it comes next.
    bool expect(char c)
    {
        space();
        if (p < end && *p == c) {
            ++p;
            return true;
        }
        return false;
    }
    bool atEnd()
    {
        space();
        return p == end;
    }
    bool literal(const char* word, qsizetype n)
    {
        if (end - p >= n && std::memcmp(p, word, size_t(n)) == 0) {
            p += n;
            return true;
        }
        return false;
    }
    // An object key without escapes (the readers know only plain keys); the view points into the
    // text. False when the next token is not such a key.
    bool plainKey(QByteArrayView& key)
    {
        space();
        if (p >= end || *p != '"')
            return false;
        const char* k = ++p;
        while (p < end && *p != '"' && *p != '\\')
            ++p;
        if (p >= end || *p != '"')
            return false;
        key = QByteArrayView(k, p - k);
        ++p;
        return true;
    }

    // One value at the current position (white space before it already skipped).
    bool value(Value& v)
    {
        if (p >= end)
            return false;
        switch (*p) {
        case '"':
            v.kind = Value::String;
            return string(v.s);
        case 't':
            v.kind = Value::Bool;
            v.b = true;
            return literal("true", 4);
        case 'f':
            v.kind = Value::Bool;
            v.b = false;
            return literal("false", 5);
        case 'n':
            v.kind = Value::Null;
            return literal("null", 4);
        default: {
            // Plain integers only; anything else is left to the general parser.
            const char* start = p;
            if (p < end && *p == '-')
                ++p;
            if (p >= end || *p < '0' || *p > '9' || (*p == '0' && p + 1 < end && p[1] >= '0' && p[1] <= '9'))
                return false;
            while (p < end && *p >= '0' && *p <= '9')
                ++p;
            if (p < end && (*p == '.' || *p == 'e' || *p == 'E'))
                return false;
            // Beyond 2^53 the general parser goes through a double: leave those to it.
            if (p - start > 15)
                return false;
            v.kind = Value::Integer;
            return std::from_chars(start, p, v.n).ec == std::errc();
        }
        }
    }

    // A string at the current position (on its opening quote).
    bool string(QString& out)
    {
        ++p;
        const char* start = p;
        while (p < end && *p != '"' && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20)
            ++p;
        if (p < end && *p == '"') {
            Utf8Validator utf8;
            if (!utf8.feed(start, p - start) || !utf8.complete())
                return false;
            out = QString::fromUtf8(start, p - start);
            ++p;
            return true;
        }
        // With escapes: decode into UTF-16 piece by piece.
        QString result;
        const char* run = start;
        const auto flush = [&](const char* to) {
            Utf8Validator utf8;
            if (!utf8.feed(run, to - run) || !utf8.complete())
                return false;
            result += QString::fromUtf8(run, to - run);
            return true;
        };
        while (p < end && *p != '"') {
            if (static_cast<unsigned char>(*p) < 0x20)
                return false;
            if (*p != '\\') {
                ++p;
                continue;
            }
            if (!flush(p))
                return false;
            if (++p >= end)
                return false;
            const char e = *p++;
            switch (e) {
            case '"': result += QLatin1Char('"'); break;
            case '\\': result += QLatin1Char('\\'); break;
            case '/': result += QLatin1Char('/'); break;
            case 'b': result += QLatin1Char('\b'); break;
            case 'f': result += QLatin1Char('\f'); break;
            case 'n': result += QLatin1Char('\n'); break;
            case 'r': result += QLatin1Char('\r'); break;
            case 't': result += QLatin1Char('\t'); break;
            case 'u': {
                const int u = hex4();
                if (u < 0)
                    return false;
                // Lone surrogates are left to the general parser.
                if (u >= 0xD800 && u <= 0xDBFF) {
                    if (end - p < 2 || p[0] != '\\' || p[1] != 'u')
                        return false;
                    p += 2;
                    const int low = hex4();
                    if (low < 0xDC00 || low > 0xDFFF)
                        return false;
                    result += QChar(char16_t(u));
                    result += QChar(char16_t(low));
                } else if (u >= 0xDC00 && u <= 0xDFFF) {
                    return false;
                } else {
                    result += QChar(char16_t(u));
                }
                break;
            }
            default:
                return false;
            }
            run = p;
        }
        if (p >= end || !flush(p))
            return false;
        ++p;
        out = std::move(result);
        return true;
    }

protected:
    const char* p;
    const char* end;

private:
    static int hex(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }
    // Four hex digits (the code unit), or -1.
    int hex4()
    {
        if (end - p < 4)
            return -1;
        int u = 0;
        for (int i = 0; i < 4; ++i) {
            const int h = hex(p[i]);
            if (h < 0)
                return -1;
            u = u * 16 + h;
        }
        p += 4;
        return u;
    }
};

} // namespace lv::signalr
