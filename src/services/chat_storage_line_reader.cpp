#include "services/chat_storage_line_reader.h"

#include "signalr/utf8_validator.h"

#include <charconv>
#include <cstring>
#include <limits>

namespace lv {

namespace {

enum Field {
    Id, AgentId, SenderType, Content, SentAt, IsDelivered, IsRead, ReadAt, ContentType, IsRecalled, EditedAt,
    MediaUrl, MediaBytes, MediaMime, MediaFileName, MediaItems, LocalPath, FieldCount
};

struct KeyName {
    const char* name;
    Field field;
};
constexpr KeyName kKeys[] = {
    {"id", Id}, {"agentId", AgentId}, {"senderType", SenderType}, {"content", Content}, {"sentAt", SentAt},
    {"isDelivered", IsDelivered}, {"isRead", IsRead}, {"readAt", ReadAt}, {"contentType", ContentType},
    {"isRecalled", IsRecalled}, {"editedAt", EditedAt}, {"mediaUrl", MediaUrl}, {"mediaBytes", MediaBytes},
    {"mediaMime", MediaMime}, {"mediaFileName", MediaFileName}, {"mediaItems", MediaItems}, {"localPath", LocalPath},
};

// A JSON value of the kinds a record holds.
struct Value {
    enum Kind { Null, Bool, Integer, String } kind = Null;
    bool b = false;
    qint64 n = 0;
    QString s;
};

class LineReader {
public:
    explicit LineReader(QByteArrayView line) : p(line.data()), end(line.data() + line.size()) {}

    std::optional<MessageModel> message()
    {
        bool seen[FieldCount] = {};
        Value values[FieldCount];
        std::optional<QList<MediaItemModel>> items;
        bool itemsSeen = false;
        if (!object([&](Field f) {
                if (seen[f])
                    return false;
                seen[f] = true;
                if (f == MediaItems) {
                    itemsSeen = true;
                    return mediaItems(items);
                }
                return value(values[f]);
            }))
            return std::nullopt;
        space();
        if (p != end)
            return std::nullopt;

        const auto str = [&](Field f) -> std::optional<QString> {
            return values[f].kind == Value::String ? std::optional<QString>(values[f].s) : std::nullopt;
        };
        const auto isNullOrAbsent = [&](Field f) { return !seen[f] || values[f].kind == Value::Null; };
        // Only strings, or null / absent where the field is optional.
        for (Field f : {MediaUrl, MediaMime, MediaFileName, LocalPath, ReadAt, EditedAt})
            if (!isNullOrAbsent(f) && values[f].kind != Value::String)
                return std::nullopt;
        for (Field f : {IsRead, IsRecalled})
            if (!isNullOrAbsent(f) && values[f].kind != Value::Bool)
                return std::nullopt;
        for (Field f : {ContentType, MediaBytes})
            if (!isNullOrAbsent(f) && values[f].kind != Value::Integer)
                return std::nullopt;
        for (Field f : {Id, AgentId, Content, SentAt})
            if (!seen[f] || values[f].kind != Value::String)
                return std::nullopt;
        if (!seen[SenderType] || values[SenderType].kind != Value::Integer || !seen[IsDelivered] ||
            values[IsDelivered].kind != Value::Bool)
            return std::nullopt;
        const auto fitsInt = [](qint64 v) { return v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max(); };
        if (!fitsInt(values[SenderType].n) || (values[ContentType].kind == Value::Integer && !fitsInt(values[ContentType].n)))
            return std::nullopt;

        MessageModel m;
        m.id = std::move(values[Id].s);
        m.agentId = std::move(values[AgentId].s);
        m.senderType = int(values[SenderType].n);
        m.content = std::move(values[Content].s);
        const auto date = [&](Field f, std::optional<QDateTime>& out, qint16& micros) {
            if (values[f].kind != Value::String)
                return true;
            const std::optional<IsoDateTime> parsed = parseIsoDateTimePrecise(values[f].s);
            if (!parsed)
                return false;
            out = parsed->at;
            micros = qint16(parsed->micros);
            return true;
        };
        std::optional<QDateTime> sentAt;
        if (!date(SentAt, sentAt, m.micros.sentAt) || !date(ReadAt, m.readAt, m.micros.readAt)
            || !date(EditedAt, m.editedAt, m.micros.editedAt))
            return std::nullopt;
        m.sentAt = *sentAt;
        m.isDelivered = values[IsDelivered].b;
        m.isRead = values[IsRead].kind == Value::Bool && values[IsRead].b;
        m.contentType = values[ContentType].kind == Value::Integer ? int(values[ContentType].n) : 0;
        m.isRecalled = values[IsRecalled].kind == Value::Bool && values[IsRecalled].b;
        m.mediaUrl = str(MediaUrl);
        if (values[MediaBytes].kind == Value::Integer)
            m.mediaBytes = values[MediaBytes].n;
        m.mediaMime = str(MediaMime);
        m.mediaFileName = str(MediaFileName);
        if (itemsSeen && items && !items->isEmpty())
            m.mediaItems = std::move(items);
        m.localPath = str(LocalPath);
        return m;
    }

private:
    void space()
    {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
            ++p;
    }
    bool expect(char c)
    {
        space();
        if (p < end && *p == c) {
            ++p;
            return true;
        }
        return false;
    }

    // Walks one object; onKey reads the value of each known key (false: give up).
    template <typename OnKey>
    bool object(OnKey&& onKey)
    {
        if (!expect('{'))
            return false;
        if (expect('}'))
            return true;
        for (;;) {
            space();
            if (p >= end || *p != '"')
                return false;
            const char* k = ++p;
            while (p < end && *p != '"' && *p != '\\')
                ++p;
            if (p >= end || *p != '"')
                return false;
            const qsizetype len = p - k;
            ++p;
            std::optional<Field> field;
            for (const auto& key : kKeys)
                if (qsizetype(std::strlen(key.name)) == len && std::memcmp(key.name, k, size_t(len)) == 0)
                    field = key.field;
            if (!field || !expect(':'))
                return false;
            space();
            if (!onKey(*field))
                return false;
            if (expect(','))
                continue;
            return expect('}');
        }
    }

    bool mediaItems(std::optional<QList<MediaItemModel>>& out)
    {
        if (literal("null", 4))
            return true;
        if (!expect('['))
            return false;
        QList<MediaItemModel> list;
        if (expect(']')) {
            out = std::move(list);
            return true;
        }
        for (;;) {
            space();
            bool seen[FieldCount] = {};
            Value values[FieldCount];
            if (!object([&](Field f) {
                    if (seen[f] || (f != MediaUrl && f != MediaBytes && f != MediaMime && f != MediaFileName && f != LocalPath))
                        return false;
                    seen[f] = true;
                    if (!value(values[f]))
                        return false;
                    const Value::Kind want = f == MediaBytes ? Value::Integer : Value::String;
                    return values[f].kind == Value::Null || values[f].kind == want;
                }))
                return false;
            MediaItemModel item;
            const auto str = [&](Field f) {
                return values[f].kind == Value::String ? std::optional<QString>(values[f].s) : std::nullopt;
            };
            item.mediaUrl = str(MediaUrl);
            if (values[MediaBytes].kind == Value::Integer)
                item.mediaBytes = values[MediaBytes].n;
            item.mediaMime = str(MediaMime);
            item.mediaFileName = str(MediaFileName);
            item.localPath = str(LocalPath);
            list.append(std::move(item));
            if (expect(','))
                continue;
            if (!expect(']'))
                return false;
            out = std::move(list);
            return true;
        }
    }

    bool literal(const char* word, qsizetype n)
    {
        if (end - p >= n && std::memcmp(p, word, size_t(n)) == 0) {
            p += n;
            return true;
        }
        return false;
    }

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

    bool string(QString& out)
    {
        ++p;
        const char* start = p;
        while (p < end && *p != '"' && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20)
            ++p;
        if (p < end && *p == '"') {
            signalr::Utf8Validator utf8;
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
            signalr::Utf8Validator utf8;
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
                if (end - p < 4)
                    return false;
                int u = 0;
                for (int i = 0; i < 4; ++i) {
                    const int h = hex(p[i]);
                    if (h < 0)
                        return false;
                    u = u * 16 + h;
                }
                p += 4;
                // Lone surrogates are left to the general parser.
                if (u >= 0xD800 && u <= 0xDBFF) {
                    if (end - p < 6 || p[0] != '\\' || p[1] != 'u')
                        return false;
                    int low = 0;
                    for (int i = 2; i < 6; ++i) {
                        const int h = hex(p[i]);
                        if (h < 0)
                            return false;
                        low = low * 16 + h;
                    }
                    if (low < 0xDC00 || low > 0xDFFF)
                        return false;
                    p += 6;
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

    const char* p;
    const char* end;
};

} // namespace

std::optional<MessageModel> readCanonicalMessageLine(QByteArrayView line)
{
    return LineReader(line).message();
}

} // namespace lv
