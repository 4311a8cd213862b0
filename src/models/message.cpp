/*
 * Turns chat messages and their media items into records and back to JSON. Parsing goes through
 * typed readers that look a key up in both spellings and throw ModelParseError through fail() at
 * the first bad value. There are two ways out: toJson() builds a QJsonObject, and appendJsonLine()
 * writes text directly through LineWriter. Both write the same keys, so a field added to one has
 * to be added to the other and to fromJson(). Dates travel as a QDateTime plus separate
 * microseconds, which must change together.
 */
#include "models/message.h"

#include "shared/json_util.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>
#include <limits>

namespace lv {

namespace {

// Being noreturn, it lets the readers below dereference an optional right after their check
// without a return statement.
[[noreturn]] void fail(const QString& message) { throw ModelParseError(message); }

bool isAbsent(const QJsonValue& v) { return v.isUndefined() || v.isNull(); }

// A key in its two spellings, without building strings at run time.
struct Key {
    QLatin1StringView camel;
    QLatin1StringView pascal;
    QString name() const { return QString(camel); }
};
// The views own nothing, so pass string literals, which live as long as the program.
#define LV_KEY(c, p) Key{QLatin1StringView(c), QLatin1StringView(p)}

// The value under the camel-case key, or under the Pascal-case one when that is absent or null.
QJsonValue field(const QJsonObject& json, const Key& key)
{
    // A null under the camel-case key does not end the search: {"id": null, "Id": "a"} gives "a".
    // The Pascal-case value is returned even if it is null, so callers test with isAbsent() and
    // not just for undefined.
    const auto it = json.constFind(key.camel);
    if (it != json.constEnd() && !it->isNull())
        return *it;
    const auto p = json.constFind(key.pascal);
    return p != json.constEnd() ? *p : QJsonValue(QJsonValue::Undefined);
}

// Only presence and type are checked; an empty string is accepted.
QString requiredString(const QJsonObject& json, const Key& key)
{
    const QJsonValue v = field(json, key);
    if (isAbsent(v))
        fail(QStringLiteral("missing required key '%1'").arg(key.name()));
    if (!v.isString())
        fail(QStringLiteral("'%1' must be a string").arg(key.name()));
    return v.toString();
}

std::optional<QString> optionalString(const QJsonObject& json, const Key& key)
{
    const QJsonValue v = field(json, key);
    if (isAbsent(v))
        return std::nullopt;
    if (!v.isString())
        fail(QStringLiteral("'%1' must be a string").arg(key.name()));
    return v.toString();
}

std::optional<qint64> integerValue(const QJsonValue& v, const Key& key)
{
    if (isAbsent(v))
        return std::nullopt;
    if (!v.isDouble())
        fail(QStringLiteral("'%1' must be an integer").arg(key.name()));
    const double d = v.toDouble();
    // 2^53 is the limit up to which a double holds every whole number exactly. 12.0 passes as 12,
    // while 12.5 and 1e300 fail.
    if (!std::isfinite(d) || std::floor(d) != d || std::fabs(d) > 9007199254740992.0)
        fail(QStringLiteral("'%1' must be an integer").arg(key.name()));
    return v.toInteger(qint64(d));
}

std::optional<qint64> optionalInteger(const QJsonObject& json, const Key& key) { return integerValue(field(json, key), key); }

std::optional<int> optionalInt(const QJsonObject& json, const Key& key)
{
    const auto v = optionalInteger(json, key);
    if (!v)
        return std::nullopt;
    // Checked before narrowing: 3000000000 is a valid qint64 but would not survive the cast to
    // int.
    if (*v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max())
        fail(QStringLiteral("'%1' is out of range").arg(key.name()));
    return int(*v);
}

int requiredInt(const QJsonObject& json, const Key& key)
{
    const auto v = optionalInt(json, key);
    if (!v)
        fail(QStringLiteral("missing required key '%1'").arg(key.name()));
    return *v;
}

std::optional<bool> optionalBool(const QJsonObject& json, const Key& key)
{
    const QJsonValue v = field(json, key);
    if (isAbsent(v))
        return std::nullopt;
    if (!v.isBool())
        fail(QStringLiteral("'%1' must be a boolean").arg(key.name()));
    return v.toBool();
}

std::optional<IsoDateTime> optionalDate(const QJsonObject& json, const Key& key)
{
    const auto text = optionalString(json, key);
    if (!text)
        return std::nullopt;
    // A text without a zone is taken as local time, the parser's default.
    auto parsed = parseIsoDateTimePrecise(*text);
    // The quoted text is cut to 64 characters to keep the error message short whatever was
    // received.
    if (!parsed)
        fail(QStringLiteral("'%1' is not an ISO 8601 date-time: %2").arg(key.name(), text->left(64)));
    return parsed;
}

QJsonValue orNull(const std::optional<QString>& v) { return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null); }
QJsonValue orNull(const std::optional<qint64>& v) { return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null); }
// The microseconds are ignored when there is no date.
QJsonValue orNull(const std::optional<QDateTime>& v, int micros)
{
    return v ? QJsonValue(formatIsoUtc(*v, micros)) : QJsonValue(QJsonValue::Null);
}

bool isAudioMime(const std::optional<QString>& mime)
{
    // MIME types are case-insensitive, so "Audio/MP4" counts too. An absent type is not audio.
    return mime && mime->startsWith(QLatin1String("audio/"), Qt::CaseInsensitive);
}

} // namespace

// ---- MediaItemModel ------------------------------------------------------------------------------

MediaItemModel MediaItemModel::fromJson(const QJsonObject& json)
{
    // No key is required, so an empty object gives an item with every field unset. A value of the
    // wrong type still throws, which makes the whole message fail when the item is part of one.
    MediaItemModel m;
    m.mediaUrl = optionalString(json, LV_KEY("mediaUrl", "MediaUrl"));
    m.mediaBytes = optionalInteger(json, LV_KEY("mediaBytes", "MediaBytes"));
    m.mediaMime = optionalString(json, LV_KEY("mediaMime", "MediaMime"));
    m.mediaFileName = optionalString(json, LV_KEY("mediaFileName", "MediaFileName"));
    m.localPath = optionalString(json, LV_KEY("localPath", "LocalPath"));
    return m;
}

QJsonObject MediaItemModel::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("mediaUrl"), orNull(mediaUrl));
    o.insert(QStringLiteral("mediaBytes"), orNull(mediaBytes));
    o.insert(QStringLiteral("mediaMime"), orNull(mediaMime));
    o.insert(QStringLiteral("mediaFileName"), orNull(mediaFileName));
    o.insert(QStringLiteral("localPath"), orNull(localPath));
    return o;
}

MediaItemModel MediaItemModel::copyWith(std::optional<QString> newLocalPath) const
{
    // An empty argument keeps the current path, so this method can replace a path but not remove
    // it.
    MediaItemModel m = *this;
    if (newLocalPath)
        m.localPath = std::move(newLocalPath);
    return m;
}

// ---- MessageModel --------------------------------------------------------------------------------

MessageModel MessageModel::fromJson(const QJsonObject& json)
{
    MessageModel m;
    m.id = requiredString(json, LV_KEY("id", "Id"));
    m.agentId = requiredString(json, LV_KEY("agentId", "AgentId"));
    m.senderType = requiredInt(json, LV_KEY("senderType", "SenderType"));
    m.content = requiredString(json, LV_KEY("content", "Content"));
    const auto sentAt = optionalDate(json, LV_KEY("sentAt", "SentAt"));
    // optionalDate() returns none for an absent or null key, which is an error only for this date;
    // readAt and editedAt may be missing.
    if (!sentAt)
        fail(QStringLiteral("missing required key 'sentAt'"));
    m.sentAt = sentAt->at;
    // The parser yields 0 to 999, which fits in a qint16.
    m.micros.sentAt = qint16(sentAt->micros);
    const auto delivered = optionalBool(json, LV_KEY("isDelivered", "IsDelivered"));
    if (!delivered)
        fail(QStringLiteral("missing required key 'isDelivered'"));
    m.isDelivered = *delivered;
    m.isRead = optionalBool(json, LV_KEY("isRead", "IsRead")).value_or(false);
    // isRead and readAt are read independently: a date does not set the flag, nor the flag a date.
    if (const auto readAt = optionalDate(json, LV_KEY("readAt", "ReadAt"))) {
        m.readAt = readAt->at;
        m.micros.readAt = qint16(readAt->micros);
    }
    m.contentType = optionalInt(json, LV_KEY("contentType", "ContentType")).value_or(0);
    m.isRecalled = optionalBool(json, LV_KEY("isRecalled", "IsRecalled")).value_or(false);
    if (const auto editedAt = optionalDate(json, LV_KEY("editedAt", "EditedAt"))) {
        m.editedAt = editedAt->at;
        m.micros.editedAt = qint16(editedAt->micros);
    }
    m.mediaUrl = optionalString(json, LV_KEY("mediaUrl", "MediaUrl"));
    m.mediaBytes = optionalInteger(json, LV_KEY("mediaBytes", "MediaBytes"));
    m.mediaMime = optionalString(json, LV_KEY("mediaMime", "MediaMime"));
    m.mediaFileName = optionalString(json, LV_KEY("mediaFileName", "MediaFileName"));

    // More lenient than the other fields: a value that is not an array is ignored, and elements
    // that are not objects are skipped. [1, {}] gives a list of one item.
    const QJsonValue items = field(json, LV_KEY("mediaItems", "MediaItems"));
    if (items.isArray()) {
        QList<MediaItemModel> list;
        const QJsonArray arr = items.toArray();
        for (const QJsonValue& e : arr) {
            if (e.isObject())
                list.append(MediaItemModel::fromJson(e.toObject()));
        }
        // An empty list is stored as no list, so a parsed message never holds an empty one and
        // writes null for it.
        if (!list.isEmpty())
            m.mediaItems = std::move(list);
    }

    m.localPath = optionalString(json, LV_KEY("localPath", "LocalPath"));
    return m;
}

std::optional<MessageModel> MessageModel::tryFromJson(const QJsonObject& json, QString* error)
{
    // Only parse errors become an empty result; other exceptions pass through. The error text is
    // left untouched on success.
    try {
        return fromJson(json);
    } catch (const ModelParseError& e) {
        if (error)
            *error = e.message();
        return std::nullopt;
    }
}

QJsonObject MessageModel::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), id);
    o.insert(QStringLiteral("agentId"), agentId);
    o.insert(QStringLiteral("senderType"), senderType);
    o.insert(QStringLiteral("content"), content);
    // The microseconds go back in beside the date, so a time read as .123456 is not shortened to
    // .123.
    o.insert(QStringLiteral("sentAt"), formatIsoUtc(sentAt, micros.sentAt));
    o.insert(QStringLiteral("isDelivered"), isDelivered);
    o.insert(QStringLiteral("isRead"), isRead);
    o.insert(QStringLiteral("readAt"), orNull(readAt, micros.readAt));
    o.insert(QStringLiteral("contentType"), contentType);
    o.insert(QStringLiteral("isRecalled"), isRecalled);
    o.insert(QStringLiteral("editedAt"), orNull(editedAt, micros.editedAt));
    o.insert(QStringLiteral("mediaUrl"), orNull(mediaUrl));
    o.insert(QStringLiteral("mediaBytes"), orNull(mediaBytes));
    o.insert(QStringLiteral("mediaMime"), orNull(mediaMime));
    o.insert(QStringLiteral("mediaFileName"), orNull(mediaFileName));
    if (mediaItems) {
        QJsonArray arr;
        for (const auto& item : *mediaItems)
            arr.append(item.toJson());
        o.insert(QStringLiteral("mediaItems"), arr);
    } else {
        o.insert(QStringLiteral("mediaItems"), QJsonValue(QJsonValue::Null));
    }
    o.insert(QStringLiteral("localPath"), orNull(localPath));
    return o;
}

namespace {

// A small writer of compact JSON that keeps the keys in the order they are written (QJsonObject
// sorts them) and escapes strings the usual way: quote, backslash and control characters only,
// everything else as UTF-8.
class LineWriter {
public:
    // Holds a reference to the caller's buffer, which must outlive the writer, and only appends to
    // it.
    explicit LineWriter(QByteArray& out) : m_out(out) {}

    // m_first decides whether key() puts a comma in front. It is true right after an opening brace
    // and false after a closing one, since whatever follows a finished object is not the first
    // entry.
    void beginObject() { m_out.append('{'); m_first = true; }
    void endObject() { m_out.append('}'); m_first = false; }
    void key(const char* k)
    {
        if (!m_first)
            m_out.append(',');
        m_first = false;
        // The key is written as it is, without escaping, so it must contain no quote, backslash or
        // control character. Exactly one value has to follow each key; the writer does not check
        // this.
        m_out.append('"').append(k).append("\":");
    }
    void null() { m_out.append("null"); }
    void boolean(bool b) { m_out.append(b ? "true" : "false"); }
    void integer(qint64 v) { m_out.append(QByteArray::number(v)); }
    void string(const QString& s)
    {
        // Must come before toUtf8(), which cannot represent an unpaired surrogate and would put a
        // replacement character in its place.
        if (hasLoneSurrogate(s)) {
            stringWithLoneSurrogates(s);
            return;
        }
        m_out.append('"');
        const QByteArray utf8 = s.toUtf8();
        static const char hex[] = "0123456789abcdef";
        // Bytes that need no escape are copied in runs. For a"b the loop stops at index 1, appends
        // a, then the escaped quote, and sets runStart to 2; the append after the loop adds b.
        qsizetype runStart = 0;
        for (qsizetype i = 0; i < utf8.size(); ++i) {
            // The unsigned type matters: as a signed char, the bytes of non-ASCII characters would
            // be negative and fall below 0x20.
            const unsigned char c = uchar(utf8[i]);
            if (c >= 0x20 && c != '"' && c != '\\')
                continue;
            m_out.append(utf8.constData() + runStart, i - runStart);
            runStart = i + 1;
            switch (c) {
            case '"': m_out.append("\\\""); break;
            case '\\': m_out.append("\\\\"); break;
            case '\b': m_out.append("\\b"); break;
            case '\f': m_out.append("\\f"); break;
            case '\n': m_out.append("\\n"); break;
            case '\r': m_out.append("\\r"); break;
            case '\t': m_out.append("\\t"); break;
            default: {
                const char esc[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
                m_out.append(esc, 6);
            }
            }
        }
        m_out.append(utf8.constData() + runStart, utf8.size() - runStart);
        m_out.append('"');
    }
    void string(const std::optional<QString>& s) { s ? string(*s) : null(); }

    static bool hasLoneSurrogate(const QString& s)
    {
        const qsizetype n = s.size();
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t c = s[i].unicode();
            if (c < 0xD800 || c > 0xDFFF)
                continue;
            // A high surrogate followed by a low one is a valid pair, and both are skipped. A high
            // one without a low one after it, or a low one met on its own, makes the text need the
            // slower path.
            if (c <= 0xDBFF && i + 1 < n && s[i + 1].unicode() >= 0xDC00 && s[i + 1].unicode() <= 0xDFFF) {
                ++i;
                continue;
            }
            return true;
        }
        return false;
    }

    // A text holding unpaired UTF-16 surrogates (possible from "\ud800" in received JSON): those
    // are written as \u escapes so that the text reads back unchanged.
    void stringWithLoneSurrogates(const QString& s)
    {
        const qsizetype n = s.size();
        qsizetype runStart = 0;
        m_out.append('"');
        // Appends the ordinary text from runStart up to end. runStart is captured by reference, so
        // each call sees its current value.
        auto flush = [&](qsizetype end) {
            const QString part = s.mid(runStart, end - runStart);
            // Escape the ordinary characters of the run through the usual path, without quotes.
            const qsizetype before = m_out.size();
            // This calls back into string() but cannot recurse further: runs are cut at each
            // unpaired surrogate and keep pairs whole, so the part contains none. An empty part
            // adds just two quotes, which the next two lines take away again.
            string(part);
            m_out.remove(before, 1);   // opening quote
            m_out.chop(1);             // closing quote
        };
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t c = s[i].unicode();
            if (c < 0xD800 || c > 0xDFFF)
                continue;
            if (c <= 0xDBFF && i + 1 < n && s[i + 1].unicode() >= 0xDC00 && s[i + 1].unicode() <= 0xDFFF) {
                ++i;
                continue;
            }
            flush(i);
            static const char hex[] = "0123456789abcdef";
            const char esc[] = {'\\', 'u', hex[(c >> 12) & 0xF], hex[(c >> 8) & 0xF], hex[(c >> 4) & 0xF], hex[c & 0xF]};
            m_out.append(esc, 6);
            runStart = i + 1;
        }
        flush(n);
        m_out.append('"');
    }
    void integer(const std::optional<qint64>& v) { v ? integer(*v) : null(); }
    void date(const std::optional<QDateTime>& d, int micros) { d ? string(formatIsoUtc(*d, micros)) : null(); }
    void raw(char c) { m_out.append(c); }

private:
    QByteArray& m_out;
    bool m_first = true;
};

// Writes the same five keys as MediaItemModel::toJson(), in the same order as its inserts.
void writeMediaItem(LineWriter& w, const MediaItemModel& m)
{
    w.beginObject();
    w.key("mediaUrl");
    w.string(m.mediaUrl);
    w.key("mediaBytes");
    w.integer(m.mediaBytes);
    w.key("mediaMime");
    w.string(m.mediaMime);
    w.key("mediaFileName");
    w.string(m.mediaFileName);
    w.key("localPath");
    w.string(m.localPath);
    w.endObject();
}

} // namespace

// Appends one object to out, keeping what is already there, and adds no line break, so a caller
// that wants separate lines adds its own.
void MessageModel::appendJsonLine(QByteArray& out) const
{
    LineWriter w(out);
    w.beginObject();
    w.key("id");
    w.string(id);
    w.key("agentId");
    w.string(agentId);
    w.key("senderType");
    w.integer(senderType);
    w.key("content");
    w.string(content);
    w.key("sentAt");
    w.string(formatIsoUtc(sentAt, micros.sentAt));
    w.key("isDelivered");
    w.boolean(isDelivered);
    w.key("isRead");
    w.boolean(isRead);
    w.key("readAt");
    w.date(readAt, micros.readAt);
    w.key("contentType");
    w.integer(contentType);
    w.key("isRecalled");
    w.boolean(isRecalled);
    w.key("editedAt");
    w.date(editedAt, micros.editedAt);
    w.key("mediaUrl");
    w.string(mediaUrl);
    w.key("mediaBytes");
    w.integer(mediaBytes);
    w.key("mediaMime");
    w.string(mediaMime);
    w.key("mediaFileName");
    w.string(mediaFileName);
    w.key("mediaItems");
    if (mediaItems) {
        w.raw('[');
        bool first = true;
        for (const auto& item : *mediaItems) {
            if (!first)
                w.raw(',');
            first = false;
            // A fresh writer on the same buffer starts each item with its own comma state and
            // leaves that of w alone. The commas between items come from the loop, as LineWriter
            // tracks only those between keys.
            LineWriter inner(out);
            writeMediaItem(inner, item);
        }
        w.raw(']');
    } else {
        w.null();
    }
    // w still has its first flag cleared from the earlier keys, so the comma after the array is
    // written here.
    w.key("localPath");
    w.string(localPath);
    w.endObject();
}

QByteArray MessageModel::toJsonLine() const
{
    QByteArray out;
    // Only a starting capacity to save reallocations; longer messages grow the buffer.
    out.reserve(384);
    appendJsonLine(out);
    return out;
}

// Starts from a full copy and overwrites what is set in c. An unset field means keep, so no
// optional field can be cleared this way.
MessageModel MessageModel::copyWith(const MessageChanges& c) const
{
    MessageModel m = *this;
    if (c.content)
        m.content = *c.content;
    if (c.contentType)
        m.contentType = *c.contentType;
    if (c.editedAt) {
        m.editedAt = c.editedAt;
        // The new date has no microseconds of its own. Keeping the old ones would mix two
        // instants: .123456 changed to .500 would be written as .500456.
        m.micros.editedAt = 0;
    }
    if (c.isDelivered)
        m.isDelivered = *c.isDelivered;
    if (c.isRead)
        m.isRead = *c.isRead;
    if (c.isRecalled)
        m.isRecalled = *c.isRecalled;
    if (c.localPath)
        m.localPath = c.localPath;
    if (c.mediaItems && !c.mediaItems->isEmpty()) // the list is never empty
        m.mediaItems = c.mediaItems;
    if (c.readAt) {
        m.readAt = c.readAt;
        // Reset for the same reason as with editedAt.
        m.micros.readAt = 0;
    }
    return m;
}

// A message of type File with an audio MIME type is treated as voice. isFile() excludes exactly
// that case, so the two are never both true.
bool MessageModel::isVoice() const
{
    return contentType == int(MessageContentType::Voice)
           || (contentType == int(MessageContentType::File) && isAudioMime(mediaMime));
}

bool MessageModel::isFile() const { return contentType == int(MessageContentType::File) && !isAudioMime(mediaMime); }

QList<MediaItemModel> MessageModel::attachmentItems() const
{
    // The list takes precedence over the message's single media fields. Those are used only when
    // there is no list or it is empty, so callers can handle both forms as a list.
    if (mediaItems && !mediaItems->isEmpty())
        return *mediaItems;
    // The values fill the item by position, so they must follow the order of MediaItemModel's
    // members. Without a URL there is no item, even if localPath is set.
    if (mediaUrl && !mediaUrl->isEmpty())
        return {MediaItemModel{mediaUrl, mediaBytes, mediaMime, mediaFileName, localPath}};
    return {};
}

qint64 MessageModel::voiceDurationFromContent(const QString& content)
{
    if (content.size() <= 6)
        return 0;
    bool ok = false;
    // The first six characters are skipped whatever they are, and the trimmed rest must be a whole
    // number: "abcdef 12" gives 12, while "abcdef 12s" gives 0. A result of 0 can therefore also
    // mean that no duration was readable.
    const qint64 v = QStringView(content).mid(6).trimmed().toLongLong(&ok);
    return ok ? v : 0;
}

} // namespace lv
