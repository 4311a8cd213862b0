/*
 * Reads meeting rooms, participants and speeches from JSON and writes them back. Small helpers
 * look a key up, check its JSON type and throw on a mismatch, which keeps each reader a plain list
 * of fields. A room builds its participants and speeches through their own readers, so one bad
 * element fails the whole room. An index out of range becomes a default in the room form, but is
 * clamped to the nearest end in the message record form. Times go through parseServerTime, which
 * gives UTC and keeps the microseconds apart.
 */
#include "features/meeting/models/meeting_models.h"

#include "shared/clock.h"
#include "shared/json_util.h"

#include <QJsonArray>
#include <QRegularExpression>

namespace lv {

namespace {

using json::field;

// Does not return, so the readers below go on to use the value right after their check.
[[noreturn]] void fail(const QString& message) { throw ModelParseError(message); }

// Decodes as UTF-8 because kSystemSpeakerName is not ASCII; a Latin-1 conversion would garble it.
QString str(const char* s) { return QString::fromUtf8(s); }

// Treats an explicit null like an absent key. The type is left to the caller; record only names
// the model in the error text.
const QJsonValue present(const QJsonObject& obj, const QString& key, const char* record)
{
    const QJsonValue v = field(obj, key);
    if (v.isUndefined() || v.isNull())
        fail(QStringLiteral("%1: missing required key %2").arg(QLatin1String(record), key));
    return v;
}

QString requiredString(const QJsonObject& obj, const QString& key, const char* record)
{
    const QJsonValue v = present(obj, key, record);
    if (!v.isString())
        fail(QStringLiteral("%1: %2 is not a string").arg(QLatin1String(record), key));
    return v.toString();
}

// Only absence and null give none. A value of another type still throws, and an empty string is
// kept as an engaged value.
std::optional<QString> optionalString(const QJsonObject& obj, const QString& key, const char* record)
{
    const QJsonValue v = field(obj, key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isString())
        fail(QStringLiteral("%1: %2 is not a string").arg(QLatin1String(record), key));
    return v.toString();
}

std::optional<qint64> optionalInt(const QJsonObject& obj, const QString& key, const char* record)
{
    const QJsonValue v = field(obj, key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    // JSON numbers are doubles, so a whole number is recognised by a round trip: 3.0 becomes 3 and
    // equals itself, while 3.5 becomes 3 and is refused. A string such as "3" converts to 0 here
    // and would pass that comparison, which is why isDouble() is tested too.
    const double d = v.toDouble();
    if (!v.isDouble() || d != double(qint64(d)))
        fail(QStringLiteral("%1: %2 is not an integer").arg(QLatin1String(record), key));
    return qint64(d);
}

std::optional<bool> optionalBool(const QJsonObject& obj, const QString& key, const char* record)
{
    const QJsonValue v = field(obj, key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isBool())
        fail(QStringLiteral("%1: %2 is not a boolean").arg(QLatin1String(record), key));
    return v.toBool();
}

// An absent list is an empty one, so callers can loop over the result without a check.
QJsonArray optionalArray(const QJsonObject& obj, const QString& key, const char* record)
{
    const QJsonValue v = field(obj, key);
    if (v.isUndefined() || v.isNull())
        return {};
    if (!v.isArray())
        fail(QStringLiteral("%1: %2 is not an array").arg(QLatin1String(record), key));
    return v.toArray();
}

// For elements of an array; record is the name of the record that holds the array.
QJsonObject asObject(const QJsonValue& v, const char* record)
{
    if (!v.isObject())
        fail(QStringLiteral("%1: element is not an object").arg(QLatin1String(record)));
    return v.toObject();
}

// Lets the speech constructor treat an empty media text and an absent one alike, so later code has
// only one form of "none" to test.
std::optional<QString> nonEmpty(std::optional<QString> s)
{
    if (s && s->isEmpty())
        return std::nullopt;
    return s;
}

// None is written as an explicit null, so the key is present in the output and the readers turn it
// back into none.
QJsonValue orNull(const std::optional<QString>& s) { return s ? QJsonValue(*s) : QJsonValue(); }
// Goes through double, which is exact for whole numbers up to 2^53.
template <typename N>
QJsonValue orNullNum(const std::optional<N>& n) { return n ? QJsonValue(double(*n)) : QJsonValue(); }

} // namespace

// The range is tested on the 64-bit value before narrowing: 4294967296 would become 0 as a 32-bit
// int, but here it is out of range. The bound 2 is the last enumerator and has to grow with the
// enumeration.
MeetingStatus meetingStatusFromIndex(qint64 i)
{
    return (i >= 0 && i <= 2) ? MeetingStatus(int(i)) : MeetingStatus::Preparing;
}
ParticipantStatus participantStatusFromIndex(qint64 i)
{
    return (i >= 0 && i <= 2) ? ParticipantStatus(int(i)) : ParticipantStatus::NotReady;
}
// Index 7 gives Response here, whereas speechTypeClamped(7) gives System.
SpeechType speechTypeFromIndex(qint64 i)
{
    return (i >= 0 && i <= 3) ? SpeechType(int(i)) : SpeechType::Response;
}
// Keeps the nearest end: -1 gives Preparing and 5 gives Ended, where meetingStatusFromIndex(5)
// gives Preparing.
MeetingStatus meetingStatusClamped(qint64 i) { return MeetingStatus(int(std::clamp<qint64>(i, 0, 2))); }
ParticipantStatus participantStatusClamped(qint64 i) { return ParticipantStatus(int(std::clamp<qint64>(i, 0, 2))); }
SpeechType speechTypeClamped(qint64 i) { return SpeechType(int(std::clamp<qint64>(i, 0, 3))); }

QString participantStatusName(ParticipantStatus status)
{
    switch (status) {
    case ParticipantStatus::NotReady:
        return QStringLiteral("notReady");
    case ParticipantStatus::Standby:
        return QStringLiteral("standby");
    case ParticipantStatus::Processing:
        return QStringLiteral("processing");
    }
    // Reached only by a value that is none of the enumerators; the name is then a null string.
    return {};
}

bool hasTimeZoneMarker(const QString& text)
{
    if (text.endsWith(u'Z') || text.endsWith(u'z'))
        return true;
    // The sign must be followed by four digits at the end, with or without a colon. The date
    // "2025-03-01" therefore has no marker: its last sign has only two digits after it.
    static const QRegularExpression offset(QStringLiteral("[+-]\\d{2}:?\\d{2}$"));
    return offset.match(text.trimmed()).hasMatch();
}

IsoDateTime parseServerTime(const QString& text)
{
    // A text without a zone marker is a UTC wall-clock time; with one, the parser applies it.
    QString normalised = text;
    if (normalised.endsWith(u'z'))
        normalised.back() = u'Z';
    // Qt::UTC is the zone for a text that names none. "2025-03-01T08:00:00+08:00" names one and
    // ends up as 00:00 UTC.
    const std::optional<IsoDateTime> parsed = parseIsoDateTimePrecise(normalised, Qt::UTC);
    if (!parsed)
        fail(QStringLiteral("not an ISO 8601 date-time: %1").arg(text));
    // Only the QDateTime is converted; the microseconds below the millisecond are the same in
    // every zone.
    IsoDateTime result = *parsed;
    result.at = result.at.toUTC();
    return result;
}

// ---- MeetingParticipant ----

MeetingParticipant MeetingParticipant::fromJson(const QJsonObject& json)
{
    static const char* r = "MeetingParticipant";
    MeetingParticipant p;
    p.agentId = requiredString(json, QStringLiteral("agentId"), r);
    p.agentName = requiredString(json, QStringLiteral("agentName"), r);
    p.avatarBase64 = optionalString(json, QStringLiteral("avatarBase64"), r);
    // An absent status counts as index 0, NotReady. activityLabel is not read and stays none.
    p.status = participantStatusFromIndex(optionalInt(json, QStringLiteral("status"), r).value_or(0));
    p.roleDescription = optionalString(json, QStringLiteral("roleDescription"), r);
    p.hasConfirmedCharter = optionalBool(json, QStringLiteral("hasConfirmedCharter"), r).value_or(false);
    p.isOnline = optionalBool(json, QStringLiteral("isOnline"), r).value_or(false);
    return p;
}

// A participant written and read again comes back offline and without a label, so a restored room
// needs both from elsewhere.
QJsonObject MeetingParticipant::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("agentId"), agentId);
    o.insert(QStringLiteral("agentName"), agentName);
    o.insert(QStringLiteral("avatarBase64"), orNull(avatarBase64));
    o.insert(QStringLiteral("status"), int(status));
    o.insert(QStringLiteral("roleDescription"), orNull(roleDescription));
    o.insert(QStringLiteral("hasConfirmedCharter"), hasConfirmedCharter);
    return o;
}

// An argument left out keeps the current value, so passing false for newIsOnline is a real change
// and not the same as omitting it.
MeetingParticipant MeetingParticipant::copyWith(std::optional<ParticipantStatus> newStatus,
                                                std::optional<bool> newIsOnline,
                                                std::optional<std::optional<QString>> newLabel) const
{
    MeetingParticipant p = *this;
    if (newStatus)
        p.status = *newStatus;
    if (newIsOnline)
        p.isOnline = *newIsOnline;
    if (newLabel)
        p.activityLabel = *newLabel;
    return p;
}

// ---- MeetingSpeech ----

MeetingSpeech::MeetingSpeech(QString id_, QString speakerId_, QString speakerName_, QString content_,
                             IsoDateTime timestamp_, SpeechType type_, std::optional<int> contentType_,
                             std::optional<QString> mediaUrl_, std::optional<qint64> mediaBytes_,
                             std::optional<QString> mediaMime_, std::optional<QString> mediaFileName_)
    : id(std::move(id_))
    , speakerId(std::move(speakerId_))
    , speakerName(std::move(speakerName_))
    , content(std::move(content_))
    , timestamp(timestamp_.at.toUTC())
    , timestampMicros(timestamp_.micros)
    , type(type_)
    , contentType(contentType_)
    , mediaUrl(nonEmpty(std::move(mediaUrl_)))
    , mediaBytes(mediaUrl ? mediaBytes_ : std::nullopt)
    , mediaMime(nonEmpty(std::move(mediaMime_)))
    , mediaFileName(nonEmpty(std::move(mediaFileName_)))
{
}

MeetingSpeech MeetingSpeech::fromJson(const QJsonObject& json)
{
    static const char* r = "MeetingSpeech";
    // Read apart from the other fields so that an absent content type stays none instead of
    // becoming 0.
    const auto contentType = optionalInt(json, QStringLiteral("contentType"), r);
    // The order in which arguments are evaluated is not fixed, so with several bad keys any of
    // them may be the one reported. The constructor decides mediaBytes from the already normalised
    // mediaUrl, so mediaUrl must stay declared before mediaBytes in the class.
    return MeetingSpeech(requiredString(json, QStringLiteral("id"), r),
                         requiredString(json, QStringLiteral("speakerId"), r),
                         requiredString(json, QStringLiteral("speakerName"), r),
                         requiredString(json, QStringLiteral("content"), r),
                         parseServerTime(requiredString(json, QStringLiteral("timestamp"), r)),
                         speechTypeFromIndex(optionalInt(json, QStringLiteral("type"), r).value_or(1)),
                         contentType ? std::optional<int>(int(*contentType)) : std::nullopt,
                         optionalString(json, QStringLiteral("mediaUrl"), r),
                         optionalInt(json, QStringLiteral("mediaBytes"), r),
                         optionalString(json, QStringLiteral("mediaMime"), r),
                         optionalString(json, QStringLiteral("mediaFileName"), r));
}

MeetingSpeech MeetingSpeech::fromMessageRecord(const QJsonObject& json)
{
    static const char* r = "MeetingMessage";
    const std::optional<QString> sentAt = optionalString(json, QStringLiteral("sentAt"), r);
    // Without sentAt the time is that of parsing, so the same record read twice can give two
    // unequal speeches with different places in the order.
    const IsoDateTime at = sentAt ? parseServerTime(*sentAt) : IsoDateTime{Clock::instance().now().toUTC(), 0};
    // Unlike the room form, contentType is always engaged here, with 0 for an absent key. The same
    // speech read through both forms can therefore compare unequal. An absent content becomes an
    // empty text instead of an error.
    return MeetingSpeech(requiredString(json, QStringLiteral("id"), r),
                         optionalString(json, QStringLiteral("agentId"), r).value_or(str(kSystemSpeakerId)),
                         optionalString(json, QStringLiteral("senderName"), r).value_or(str(kSystemSpeakerName)),
                         optionalString(json, QStringLiteral("content"), r).value_or(QString()), at,
                         speechTypeClamped(optionalInt(json, QStringLiteral("type"), r).value_or(1)),
                         int(optionalInt(json, QStringLiteral("contentType"), r).value_or(0)),
                         optionalString(json, QStringLiteral("mediaUrl"), r),
                         optionalInt(json, QStringLiteral("mediaBytes"), r),
                         optionalString(json, QStringLiteral("mediaMime"), r),
                         optionalString(json, QStringLiteral("mediaFileName"), r));
}

// Writes the room form, whatever form the speech was read from, so the result is for fromJson and
// not for fromMessageRecord.
QJsonObject MeetingSpeech::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), id);
    o.insert(QStringLiteral("speakerId"), speakerId);
    o.insert(QStringLiteral("speakerName"), speakerName);
    o.insert(QStringLiteral("content"), content);
    // Joins the two stored parts of the time again, so the microseconds survive writing and
    // reading.
    o.insert(QStringLiteral("timestamp"), formatIsoUtc(timestamp, timestampMicros));
    o.insert(QStringLiteral("type"), int(type));
    o.insert(QStringLiteral("contentType"), orNullNum(contentType));
    o.insert(QStringLiteral("mediaUrl"), orNull(mediaUrl));
    o.insert(QStringLiteral("mediaBytes"), orNullNum(mediaBytes));
    o.insert(QStringLiteral("mediaMime"), orNull(mediaMime));
    o.insert(QStringLiteral("mediaFileName"), orNull(mediaFileName));
    return o;
}

bool MeetingSpeech::newerFirst(const MeetingSpeech& a, const MeetingSpeech& b)
{
    if (a.timestamp != b.timestamp)
        return a.timestamp > b.timestamp;
    // Two speeches in the same millisecond are told apart here: 250 microseconds comes before 100.
    if (a.timestampMicros != b.timestampMicros)
        return a.timestampMicros > b.timestampMicros;
    // Ids compare as text, so "9" comes before "10". Equal ids give false both ways, as a sort
    // comparator requires.
    return a.id > b.id;
}

// ---- MeetingRoom ----

MeetingRoom MeetingRoom::fromJson(const QJsonObject& json)
{
    static const char* r = "MeetingRoom";
    MeetingRoom room;
    room.id = requiredString(json, QStringLiteral("id"), r);
    room.topic = requiredString(json, QStringLiteral("topic"), r);
    room.objective = optionalString(json, QStringLiteral("objective"), r);
    // The mode is kept as received, without a range check, so a value other than the two constants
    // can occur.
    room.mode = int(optionalInt(json, QStringLiteral("mode"), r).value_or(kMeetingModeNominate));
    for (const QJsonValue& v : optionalArray(json, QStringLiteral("participants"), r))
        room.participants.append(MeetingParticipant::fromJson(asObject(v, r)));
    room.status = meetingStatusFromIndex(optionalInt(json, QStringLiteral("status"), r).value_or(0));
    const IsoDateTime created = parseServerTime(requiredString(json, QStringLiteral("createdAt"), r));
    room.createdAt = created.at;
    room.createdAtMicros = created.micros;
    // The end time has no microsecond field beside it, so it is kept to the millisecond, unlike
    // createdAt.
    if (const auto ended = optionalString(json, QStringLiteral("endedAt"), r))
        room.endedAt = parseServerTime(*ended).at;
    room.currentTopicText = optionalString(json, QStringLiteral("currentTopicText"), r);
    for (const QJsonValue& v : optionalArray(json, QStringLiteral("speeches"), r))
        room.speeches.append(MeetingSpeech::fromJson(asObject(v, r)));
    return room;
}

QJsonObject MeetingRoom::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), id);
    o.insert(QStringLiteral("topic"), topic);
    o.insert(QStringLiteral("objective"), orNull(objective));
    o.insert(QStringLiteral("mode"), mode);
    QJsonArray ps;
    for (const auto& p : participants)
        ps.append(p.toJson());
    o.insert(QStringLiteral("participants"), ps);
    o.insert(QStringLiteral("status"), int(status));
    o.insert(QStringLiteral("createdAt"), formatIsoUtc(createdAt, createdAtMicros));
    // None means the meeting has no recorded end and is written as null, which fromJson skips.
    o.insert(QStringLiteral("endedAt"), endedAt ? QJsonValue(formatIsoUtc(*endedAt)) : QJsonValue());
    o.insert(QStringLiteral("currentTopicText"), orNull(currentTopicText));
    QJsonArray ss;
    for (const auto& s : speeches)
        ss.append(s.toJson());
    o.insert(QStringLiteral("speeches"), ss);
    return o;
}

// None means "keep", so endedAt and the topic text can be replaced through this call but not
// cleared. An empty list is an engaged value and does empty the participants or speeches.
MeetingRoom MeetingRoom::copyWith(std::optional<MeetingStatus> newStatus, std::optional<QDateTime> newEndedAt,
                                  std::optional<QString> newTopicText,
                                  std::optional<QList<MeetingParticipant>> newParticipants,
                                  std::optional<QList<MeetingSpeech>> newSpeeches) const
{
    MeetingRoom room = *this;
    if (newStatus)
        room.status = *newStatus;
    if (newEndedAt)
        room.endedAt = newEndedAt;
    if (newTopicText)
        room.currentTopicText = newTopicText;
    // The parameters are this call's own copies, so the lists can be moved out of them.
    if (newParticipants)
        room.participants = std::move(*newParticipants);
    if (newSpeeches)
        room.speeches = std::move(*newSpeeches);
    return room;
}

// Points into this room's list: the result is valid only while the room lives and its participants
// are unchanged. The first match wins if an id occurs twice; callers must handle null for an
// unknown id.
const MeetingParticipant* MeetingRoom::participant(const QString& agentId) const
{
    for (const auto& p : participants)
        if (p.agentId == agentId)
            return &p;
    return nullptr;
}

} // namespace lv
