/*
 * Reads one stored message line straight into a MessageModel if it holds only known keys, none
 * twice, with the expected types. Anything else gives none, even when it is valid JSON, and
 * parseLine() then uses the general parser. message() first collects the raw values in arrays
 * indexed by Field, then checks kinds and ranges, and builds the model last. The helpers share the
 * scan position inherited from JsonScanner, so they must run in the order of the text.
 */
#include "services/chat_storage_line_reader.h"

#include "signalr/json_scanner.h"

#include <cstring>
#include <limits>

namespace lv {

namespace {

// The values index the seen and values arrays, so FieldCount, which sizes them, must stay last.
enum Field {
    Id, AgentId, SenderType, Content, SentAt, IsDelivered, IsRead, ReadAt, ContentType, IsRecalled, EditedAt,
    MediaUrl, MediaBytes, MediaMime, MediaFileName, MediaItems, LocalPath, FieldCount
};

struct KeyName {
    const char* name;
    Field field;
};
// A key not listed here makes object() give up on the line, so unknown data goes to the general
// parser instead of being silently dropped.
constexpr KeyName kKeys[] = {
    {"id", Id}, {"agentId", AgentId}, {"senderType", SenderType}, {"content", Content}, {"sentAt", SentAt},
    {"isDelivered", IsDelivered}, {"isRead", IsRead}, {"readAt", ReadAt}, {"contentType", ContentType},
    {"isRecalled", IsRecalled}, {"editedAt", EditedAt}, {"mediaUrl", MediaUrl}, {"mediaBytes", MediaBytes},
    {"mediaMime", MediaMime}, {"mediaFileName", MediaFileName}, {"mediaItems", MediaItems}, {"localPath", LocalPath},
};

using Value = signalr::JsonScanner::Value;

class LineReader : private signalr::JsonScanner {
public:
    explicit LineReader(QByteArrayView line) : JsonScanner(line) {}

    // Consumes the line, so it can be called once per reader.
    std::optional<MessageModel> message()
    {
        bool seen[FieldCount] = {};
        Value values[FieldCount];
        std::optional<QList<MediaItemModel>> items;
        bool itemsSeen = false;
        if (!object([&](Field f) {
                // A repeated key is declined rather than letting the first or last value win.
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
        // Text after the closing brace means the line is not a single object.
        space();
        if (p != end)
            return std::nullopt;

        const auto str = [&](Field f) -> std::optional<QString> {
            return values[f].kind == Value::String ? std::optional<QString>(values[f].s) : std::nullopt;
        };
        // Tells a missing or null field from one of the wrong type: the first is accepted for
        // optional fields, the second declines the line.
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
        // These four must be present as strings; null is not enough, unlike for the optional
        // fields above.
        for (Field f : {Id, AgentId, Content, SentAt})
            if (!seen[f] || values[f].kind != Value::String)
                return std::nullopt;
        if (!seen[SenderType] || values[SenderType].kind != Value::Integer || !seen[IsDelivered] ||
            values[IsDelivered].kind != Value::Bool)
            return std::nullopt;
        // The scanner yields 64-bit integers, and a value such as 3000000000 would change when
        // narrowed to int, so the line is declined.
        const auto fitsInt = [](qint64 v) { return v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max(); };
        if (!fitsInt(values[SenderType].n) || (values[ContentType].kind == Value::Integer && !fitsInt(values[ContentType].n)))
            return std::nullopt;

        MessageModel m;
        m.id = std::move(values[Id].s);
        m.agentId = std::move(values[AgentId].s);
        m.senderType = int(values[SenderType].n);
        m.content = std::move(values[Content].s);
        // A field that is not a string leaves the output unset and counts as success, which suits
        // the optional dates; a string that does not parse declines the line. The microseconds are
        // kept beside the date because QDateTime holds only milliseconds.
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
        // Set for certain: SentAt was required to be a string above, and a date that did not parse
        // has already returned.
        m.sentAt = *sentAt;
        m.isDelivered = values[IsDelivered].b;
        // Absent and null both read as false here and for isRecalled, and as 0 for contentType.
        m.isRead = values[IsRead].kind == Value::Bool && values[IsRead].b;
        m.contentType = values[ContentType].kind == Value::Integer ? int(values[ContentType].n) : 0;
        m.isRecalled = values[IsRecalled].kind == Value::Bool && values[IsRecalled].b;
        m.mediaUrl = str(MediaUrl);
        if (values[MediaBytes].kind == Value::Integer)
            m.mediaBytes = values[MediaBytes].n;
        m.mediaMime = str(MediaMime);
        m.mediaFileName = str(MediaFileName);
        // Null and an empty array leave mediaItems unset, just as a missing key does.
        if (itemsSeen && items && !items->isEmpty())
            m.mediaItems = std::move(items);
        m.localPath = str(LocalPath);
        return m;
    }

private:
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
            // The key is compared as raw bytes. A backslash ends the scan and declines the line,
            // so a key written with escapes is left to the general parser.
            const char* k = ++p;
            while (p < end && *p != '"' && *p != '\\')
                ++p;
            if (p >= end || *p != '"')
                return false;
            const qsizetype len = p - k;
            ++p;
            std::optional<Field> field;
            // Lengths are compared first, which keeps memcmp() within both texts and stops "id"
            // from matching the start of a longer key.
            for (const auto& key : kKeys)
                if (qsizetype(std::strlen(key.name)) == len && std::memcmp(key.name, k, size_t(len)) == 0)
                    field = key.field;
            if (!field || !expect(':'))
                return false;
            space();
            if (!onKey(*field))
                return false;
            // After a comma the loop demands another quoted key, so a trailing comma as in
            // {"id":"a",} is declined.
            if (expect(','))
                continue;
            return expect('}');
        }
    }

    // Null leaves out unset and an empty array gives an empty list. The list is built locally and
    // handed over only when the closing bracket is reached, so a declined array leaves no partial
    // result.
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
            // Fresh for each item, so a key missing from one does not inherit the value of the
            // item before.
            bool seen[FieldCount] = {};
            Value values[FieldCount];
            if (!object([&](Field f) {
                    // Items share the key table with messages but allow only these five; "id",
                    // valid in a message, declines the line here.
                    if (seen[f] || (f != MediaUrl && f != MediaBytes && f != MediaMime && f != MediaFileName && f != LocalPath))
                        return false;
                    seen[f] = true;
                    if (!value(values[f]))
                        return false;
                    // Null is accepted for all five and leaves the member unset.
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
};

} // namespace

// None means only that the line is not in this form, not that it is corrupt.
std::optional<MessageModel> readCanonicalMessageLine(QByteArrayView line)
{
    return LineReader(line).message();
}

} // namespace lv
