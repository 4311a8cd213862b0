#pragma once
// The records of a meeting: the room, its participants and its speeches.
//
// Records are immutable values; a change is a new value (copyWith). Parsing is strict and THROWS
// lv::ModelParseError on a missing required key, a value of the wrong JSON type or an unreadable
// time. Keys are read in camel case first, Pascal case when the camel value is absent or null.
// Enumeration indexes out of range never fail: they fall back to a default (see each reader).
//
// Server times: a time without a zone designator is UTC (never local time). Times keep the
// microseconds below the millisecond beside the QDateTime, as the chat records do.

#include "models/iso_date_time.h"
#include "models/model_parse_error.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>
#include <optional>

namespace lv {

enum class MeetingStatus : int { Preparing = 0, Active = 1, Ended = 2 };
enum class ParticipantStatus : int { NotReady = 0, Standby = 1, Processing = 2 };
enum class SpeechType : int { Topic = 0, Response = 1, FollowUp = 2, System = 3 };

// Meeting modes (a plain integer on the wire).
inline constexpr int kMeetingModeNominate = 0;
inline constexpr int kMeetingModeFree = 1;

// The speaker id of server and client notices.
inline constexpr const char* kSystemSpeakerId = "__system__";
inline constexpr const char* kSystemSpeakerName = "系统";

// Index -> enumeration with the fall-backs of the room form: out of range gives the default.
MeetingStatus meetingStatusFromIndex(qint64 index);     // default Preparing
ParticipantStatus participantStatusFromIndex(qint64 index); // default NotReady
SpeechType speechTypeFromIndex(qint64 index);           // default Response
// Clamping into range (hub events and message records).
MeetingStatus meetingStatusClamped(qint64 index);
ParticipantStatus participantStatusClamped(qint64 index);
SpeechType speechTypeClamped(qint64 index);
QString participantStatusName(ParticipantStatus status); // "notReady", "standby", "processing"

// A server time: "2025-03-01T08:00:00" (no zone) is 08:00 UTC. Throws ModelParseError when the
// text is not an ISO 8601 date-time.
IsoDateTime parseServerTime(const QString& text);
// True when the text ends in "Z"/"z" or, trimmed, in a numeric offset ("+08:00", "-0530").
bool hasTimeZoneMarker(const QString& text);

struct MeetingParticipant {
    QString agentId;
    QString agentName;
    std::optional<QString> avatarBase64;
    ParticipantStatus status = ParticipantStatus::NotReady;
    std::optional<QString> roleDescription;
    bool hasConfirmedCharter = false;
    bool isOnline = false;
    std::optional<QString> activityLabel; // client-side only

    static MeetingParticipant fromJson(const QJsonObject& json);
    // isOnline and activityLabel are not written.
    QJsonObject toJson() const;
    // activityLabel: absent keeps the label; an engaged optional holding none clears it.
    MeetingParticipant copyWith(std::optional<ParticipantStatus> status = std::nullopt,
                                std::optional<bool> isOnline = std::nullopt,
                                std::optional<std::optional<QString>> activityLabel = std::nullopt) const;
    bool operator==(const MeetingParticipant&) const = default;
};

class MeetingSpeech {
public:
    // The media fields are normalised here: an empty text is none; the size is kept only with a
    // non-empty address.
    MeetingSpeech(QString id, QString speakerId, QString speakerName, QString content, IsoDateTime timestamp,
                  SpeechType type = SpeechType::Response, std::optional<int> contentType = std::nullopt,
                  std::optional<QString> mediaUrl = std::nullopt, std::optional<qint64> mediaBytes = std::nullopt,
                  std::optional<QString> mediaMime = std::nullopt,
                  std::optional<QString> mediaFileName = std::nullopt);
    MeetingSpeech() = default;

    QString id;
    QString speakerId;
    QString speakerName;
    QString content;
    QDateTime timestamp; // UTC, to the millisecond
    int timestampMicros = 0;
    SpeechType type = SpeechType::Response;
    std::optional<int> contentType;
    std::optional<QString> mediaUrl;
    std::optional<qint64> mediaBytes;
    std::optional<QString> mediaMime;
    std::optional<QString> mediaFileName;

    // The room form (speakerId / speakerName / timestamp; an out-of-range type is a response).
    static MeetingSpeech fromJson(const QJsonObject& json);
    // The message record form of the history and the hub (agentId / senderName / sentAt; an
    // out-of-range type is clamped; absent speaker: the system speaker; absent time: now).
    static MeetingSpeech fromMessageRecord(const QJsonObject& json);
    QJsonObject toJson() const;

    bool isSystemSpeaker() const { return speakerId == QLatin1String(kSystemSpeakerId); }
    // Newer first; ties broken by id so the order is total.
    static bool newerFirst(const MeetingSpeech& a, const MeetingSpeech& b);
    bool operator==(const MeetingSpeech&) const = default;
};

struct MeetingRoom {
    QString id;
    QString topic;
    std::optional<QString> objective;
    int mode = kMeetingModeNominate;
    QList<MeetingParticipant> participants;
    MeetingStatus status = MeetingStatus::Preparing;
    QDateTime createdAt;
    int createdAtMicros = 0;
    std::optional<QDateTime> endedAt;
    std::optional<QString> currentTopicText;
    QList<MeetingSpeech> speeches;

    static MeetingRoom fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    MeetingRoom copyWith(std::optional<MeetingStatus> status = std::nullopt,
                         std::optional<QDateTime> endedAt = std::nullopt,
                         std::optional<QString> currentTopicText = std::nullopt,
                         std::optional<QList<MeetingParticipant>> participants = std::nullopt,
                         std::optional<QList<MeetingSpeech>> speeches = std::nullopt) const;
    const MeetingParticipant* participant(const QString& agentId) const;
    bool operator==(const MeetingRoom&) const = default;
};

} // namespace lv

Q_DECLARE_METATYPE(lv::MeetingRoom)
Q_DECLARE_METATYPE(lv::MeetingSpeech)
