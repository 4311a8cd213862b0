/*
 * Turns a recording session and its segments into meta.json text and back, and works out what
 * follows from the segment list: totals, offsets, the next sequence number and file names. Writing
 * joins ready pieces of JSON text, so the key order is the order of the calls. Reading goes from
 * bytes to a JSON object and then field by field through small typed readers, which default null
 * and missing values and throw on a wrong type. Segments are sorted by seq at the end of reading,
 * while their offsets stay as stored until recomputeOffsets() is called.
 */
#include "features/meeting_recording/models/recording_session.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <algorithm>
#include <cmath>

namespace lv {

namespace {

// Both values go in through one arg() call, so a %2 inside the key would stay plain text. A string
// under seq gives the message: 'seq' is not a number.
QString wrongType(const QString& key, const char* expected)
{
    return QStringLiteral("'%1' is not %2").arg(key, QString::fromLatin1(expected));
}

// A string or null; null and missing give none; any other type fails.
std::optional<QString> readString(const QJsonObject& o, const QString& key)
{
    const QJsonValue v = o.value(key);
    // A missing key reads as undefined and an explicit null as null; both are treated alike.
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isString())
        throw RecordingMetaError(wrongType(key, "a string").toStdString());
    return v.toString();
}

// Any number, truncated towards zero; null and missing give fallback.
qint64 readNumber(const QJsonObject& o, const QString& key, qint64 fallback)
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return fallback;
    if (!v.isDouble())
        throw RecordingMetaError(wrongType(key, "a number").toStdString());
    const double d = v.toDouble();
    if (!std::isfinite(d))
        return fallback;
    // 12.9 becomes 12 and -12.9 becomes -12.
    return qint64(std::trunc(d));
}

// Missing and null count as false. Nothing is converted: the number 1 or the string "true" throws.
bool readBool(const QJsonObject& o, const QString& key)
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return false;
    if (!v.isBool())
        throw RecordingMetaError(wrongType(key, "a boolean").toStdString());
    return v.toBool();
}

// A JSON string literal (quotes and escapes included).
QByteArray quoted(const QString& s)
{
    // A QJsonDocument holds an array or an object, so the string is wrapped in an array of one
    // element and the two brackets are cut off again: ["a"] becomes "a".
    QByteArray a = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
    return a.mid(1, a.size() - 2);
}

// None is written as a bare null and an empty string as "", so the two stay distinct when read
// back.
QByteArray stringOrNull(const std::optional<QString>& s)
{
    return s ? quoted(*s) : QByteArrayLiteral("null");
}

// The value must already be JSON text, and the name goes in unescaped, so it has to be a plain
// literal. The comma is put before a member, which is why the first call for an object passes
// first = true.
void key(QByteArray& out, const char* name, const QByteArray& value, bool first = false)
{
    if (!first)
        out += ',';
    out += '"';
    out += name;
    out += "\":";
    out += value;
}

} // namespace

QString recordingStatusName(RecordingSessionStatus status)
{
    switch (status) {
    case RecordingSessionStatus::recording:
        return QStringLiteral("recording");
    case RecordingSessionStatus::stopped:
        return QStringLiteral("stopped");
    case RecordingSessionStatus::sent:
        return QStringLiteral("sent");
    }
    // Reached only by a value outside the enumeration; the answer matches what
    // recordingStatusFromName() gives for an unknown name.
    return QStringLiteral("stopped");
}

RecordingSessionStatus recordingStatusFromName(const QString& name)
{
    if (name == QLatin1String("recording"))
        return RecordingSessionStatus::recording;
    if (name == QLatin1String("sent"))
        return RecordingSessionStatus::sent;
    return RecordingSessionStatus::stopped;
}

QString recordingTimeText(const QDateTime& time)
{
    // The conversion has to come first, because the Z in the format is only a letter and shifts
    // nothing: 14:05 at UTC+8 is written as 06:05.
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

std::optional<QDateTime> parseRecordingTime(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    // Text with a Z or an offset is placed by it; text with neither is taken as local time, which
    // the conversion below leaves unchanged.
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid())
        return std::nullopt;
    return t.toLocalTime();
}

// The name follows from seq alone, so two segments of one session with the same seq would share a
// file.
QString RecordingSegment::fileNameFor(int seq)
{
    return QStringLiteral("p%1.m4a").arg(seq, 2, 10, QLatin1Char('0'));
}

// An empty object is accepted and gives seq 1, an empty file name, zero numbers, uploaded false
// and no mediaUrl.
RecordingSegment RecordingSegment::fromJson(const QJsonObject& json)
{
    RecordingSegment s;
    s.seq = int(readNumber(json, QStringLiteral("seq"), 1));
    s.fileName = readString(json, QStringLiteral("fileName")).value_or(QString());
    s.durationMs = readNumber(json, QStringLiteral("durationMs"), 0);
    s.offsetMs = readNumber(json, QStringLiteral("offsetMs"), 0);
    s.bytes = readNumber(json, QStringLiteral("bytes"), 0);
    s.uploaded = readBool(json, QStringLiteral("uploaded"));
    s.mediaUrl = readString(json, QStringLiteral("mediaUrl"));
    return s;
}

QByteArray RecordingSegment::toJsonText() const
{
    QByteArray out = "{";
    key(out, "seq", QByteArray::number(seq), true);
    key(out, "fileName", quoted(fileName));
    key(out, "durationMs", QByteArray::number(durationMs));
    key(out, "offsetMs", QByteArray::number(offsetMs));
    key(out, "bytes", QByteArray::number(bytes));
    key(out, "uploaded", uploaded ? QByteArrayLiteral("true") : QByteArrayLiteral("false"));
    key(out, "mediaUrl", stringOrNull(mediaUrl));
    out += '}';
    return out;
}

qint64 RecordingSession::totalDurationMs() const
{
    qint64 total = 0;
    for (const RecordingSegment& s : segments)
        total += s.durationMs;
    return total;
}

// Goes by list order, not by seq. Durations of 5000, 3000 and 4000 give the offsets 0, 5000 and
// 8000.
void RecordingSession::recomputeOffsets()
{
    qint64 offset = 0;
    for (RecordingSegment& s : segments) {
        s.offsetMs = offset;
        offset += s.durationMs;
    }
}

qint64 RecordingSession::totalBytes() const
{
    qint64 total = 0;
    for (const RecordingSegment& s : segments)
        total += s.bytes;
    return total;
}

// One above the highest seq rather than the count, so gaps are not filled: 1, 2 and 4 give 5, and
// an empty list gives 1. Once the last segment is dropped, its number is given out again.
int RecordingSession::nextSeq() const
{
    int highest = 0;
    for (const RecordingSegment& s : segments)
        highest = std::max(highest, s.seq);
    return highest + 1;
}

QString RecordingSession::defaultTitle(const QDateTime& local)
{
    return QStringLiteral("会议录音 ") + local.toLocalTime().toString(QStringLiteral("MM-dd HH:mm"));
}

// Two times within the same millisecond give the same id.
QString RecordingSession::idFor(const QDateTime& time)
{
    return QStringLiteral("mrec_%1").arg(time.toMSecsSinceEpoch());
}

QByteArray RecordingSession::toMetaJson() const
{
    // A QJsonObject would give its keys back sorted by name, so the fixed order depends on
    // building the text here.
    QByteArray out = "{";
    key(out, "id", quoted(id), true);
    key(out, "title", quoted(title));
    key(out, "createdAt", quoted(recordingTimeText(createdAt)));
    key(out, "stoppedAt", stoppedAt ? quoted(recordingTimeText(*stoppedAt)) : QByteArrayLiteral("null"));
    key(out, "status", quoted(recordingStatusName(status)));
    key(out, "targetAgentId", stringOrNull(targetAgentId));
    key(out, "targetAgentName", stringOrNull(targetAgentName));
    key(out, "note", stringOrNull(note));
    QByteArray segs = "[";
    for (int i = 0; i < segments.size(); ++i) {
        if (i)
            segs += ',';
        segs += segments[i].toJsonText();
    }
    segs += ']';
    key(out, "segments", segs);
    out += '}';
    return out;
}

RecordingSession RecordingSession::fromJson(const QJsonObject& json, const QDateTime& now)
{
    RecordingSession s;
    s.id = readString(json, QStringLiteral("id")).value_or(QString());
    s.title = readString(json, QStringLiteral("title")).value_or(QString());
    const std::optional<QString> created = readString(json, QStringLiteral("createdAt"));
    s.createdAt = (created ? parseRecordingTime(*created) : std::nullopt).value_or(now.toLocalTime());
    const std::optional<QString> stopped = readString(json, QStringLiteral("stoppedAt"));
    // Unlike createdAt, an unparsable stop time becomes none and is not replaced by now.
    s.stoppedAt = stopped ? parseRecordingTime(*stopped) : std::nullopt;
    s.status = recordingStatusFromName(readString(json, QStringLiteral("status")).value_or(QString()));
    s.targetAgentId = readString(json, QStringLiteral("targetAgentId"));
    s.targetAgentName = readString(json, QStringLiteral("targetAgentName"));
    s.note = readString(json, QStringLiteral("note"));
    const QJsonValue segs = json.value(QStringLiteral("segments"));
    if (!segs.isUndefined() && !segs.isNull()) {
        if (!segs.isArray())
            throw RecordingMetaError(wrongType(QStringLiteral("segments"), "an array").toStdString());
        for (const QJsonValue& v : segs.toArray()) {
            // Entries that are not objects are skipped, but a wrong type inside an object still
            // throws and ends the whole read.
            if (v.isObject())
                s.segments.append(RecordingSegment::fromJson(v.toObject()));
        }
    }
    // Entries with equal seq, such as two without one that both got 1, keep their order from the
    // file.
    std::stable_sort(s.segments.begin(), s.segments.end(),
                     [](const RecordingSegment& a, const RecordingSegment& b) { return a.seq < b.seq; });
    return s;
}

std::optional<RecordingSession> RecordingSession::fromMetaJson(const QByteArray& bytes, const QDateTime& now)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw RecordingMetaError(QStringLiteral("invalid JSON at offset %1: %2")
                                     .arg(error.offset)
                                     .arg(error.errorString())
                                     .toStdString());
    // Valid JSON of another shape, such as [], gives none, while broken JSON has already thrown
    // above.
    if (!doc.isObject())
        return std::nullopt;
    return fromJson(doc.object(), now);
}

} // namespace lv
