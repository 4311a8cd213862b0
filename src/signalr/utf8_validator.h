#pragma once
// Streaming UTF-8 validation (RFC 3629): bytes may arrive in any number of pieces, and a character
// may be cut anywhere between them. feed() fails as soon as the bytes seen so far can no longer be
// the start of valid UTF-8 (overlong forms, surrogates, code points above U+10FFFF, stray
// continuation bytes); complete() tells whether the text ends on a character boundary.

#include <QtGlobal>
#include <cstdint>
#include <cstring>

namespace lv::signalr {

class Utf8Validator {
public:
    bool feed(const char* data, qsizetype size)
    {
        const auto* p = reinterpret_cast<const unsigned char*>(data);
        const auto* end = p + size;
        while (p < end) {
            if (m_need == 0) {
                // ASCII runs, eight bytes at a time.
                while (end - p >= 8) {
                    std::uint64_t chunk;
                    std::memcpy(&chunk, p, 8);
                    if (chunk & 0x8080808080808080ULL)
                        break;
                    p += 8;
                }
                if (p == end)
                    break;
                const unsigned char c = *p++;
                if (c < 0x80)
                    continue;
                if (!lead(c))
                    return m_valid = false;
                continue;
            }
            const unsigned char c = *p++;
            if (c < m_lo || c > m_hi)
                return m_valid = false;
            m_lo = 0x80;
            m_hi = 0xBF;
            --m_need;
        }
        return true;
    }
    bool complete() const { return m_valid && m_need == 0; }
    void reset()
    {
        m_need = 0;
        m_lo = 0x80;
        m_hi = 0xBF;
        m_valid = true;
    }

private:
    bool lead(unsigned char c)
    {
        if (c >= 0xC2 && c <= 0xDF) {
            m_need = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            m_need = 2;
            if (c == 0xE0)
                m_lo = 0xA0; // no overlong three-byte forms
            else if (c == 0xED)
                m_hi = 0x9F; // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            m_need = 3;
            if (c == 0xF0)
                m_lo = 0x90; // no overlong four-byte forms
            else if (c == 0xF4)
                m_hi = 0x8F; // nothing above U+10FFFF
        } else {
            return false;
        }
        return true;
    }

    int m_need = 0;
    unsigned char m_lo = 0x80;
    unsigned char m_hi = 0xBF;
    bool m_valid = true;
};

} // namespace lv::signalr
