#pragma once
// RecordingSession and RecordingSegment: one meeting recording, an ordered list of
// audio segments kept with a meta.json in one folder per session, and the enumerations of the
// session's status and of the recorder's phase. The meta.json format is owned here: written with
// its keys in the fixed order, read tolerantly (unknown keys ignored, numbers truncated, nulls
// defaulted), and a value of the wrong JSON type makes the whole description unreadable.

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>
#include <stdexcept>

namespace lv {

enum class RecordingSessionStatus { recording, stopped, sent };
enum class RecordingPhase { idle, recording, paused, stopped };

QString recordingStatusName(RecordingSessionStatus status);
// Any other name (or none) gives stopped.
RecordingSessionStatus recordingStatusFromName(const QString& name);

// A meta.json that cannot be read as a description (wrong JSON type of a value, invalid JSON).
class RecordingMetaError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct RecordingSegment {
    int seq = 1;
    QString fileName;
    qint64 durationMs = 0;
    qint64 offsetMs = 0;
    qint64 bytes = 0;
    bool uploaded = false;
    std::optional<QString> mediaUrl;

    // "p" + seq with at least two digits + ".m4a": p01.m4a, p10.m4a, p100.m4a.
    static QString fileNameFor(int seq);
    // Throws RecordingMetaError on a value of the wrong type.
    static RecordingSegment fromJson(const QJsonObject& json);
    // The compact JSON text with the keys in the fixed order.
    QByteArray toJsonText() const;
    bool operator==(const RecordingSegment&) const = default;
};

struct RecordingSession {
    QString id;
    QString title;
    QDateTime createdAt;                // local time
    std::optional<QDateTime> stoppedAt; // local time
    RecordingSessionStatus status = RecordingSessionStatus::recording;
    std::optional<QString> targetAgentId;
    std::optional<QString> targetAgentName;
    std::optional<QString> note;
    QList<RecordingSegment> segments; // ascending seq

    qint64 totalDurationMs() const;
    // Gives every segment the sum of the durations before it as its offset (after a segment was
    // dropped or its duration changed).
    void recomputeOffsets();
    qint64 totalBytes() const;
    int nextSeq() const;

    // "会议录音 MM-dd HH:mm" of the local time.
    static QString defaultTitle(const QDateTime& local);
    // "mrec_" + milliseconds since the epoch.
    static QString idFor(const QDateTime& time);

    // The meta.json text: compact, UTF-8, keys in the fixed order.
    QByteArray toMetaJson() const;
    // Reads a description object. now: the time of reading (a missing or unparsable createdAt).
    // Throws RecordingMetaError on a value of the wrong type.
    static RecordingSession fromJson(const QJsonObject& json, const QDateTime& now);
    // Reads meta.json bytes: none when the top level is not an object; throws RecordingMetaError on
    // invalid JSON or a value of the wrong type.
    static std::optional<RecordingSession> fromMetaJson(const QByteArray& bytes, const QDateTime& now);

    bool operator==(const RecordingSession&) const = default;
};

// ISO-8601 in UTC with "T", three digits of milliseconds and "Z".
QString recordingTimeText(const QDateTime& time);
// Parsed and converted to local time; none when unparsable.
std::optional<QDateTime> parseRecordingTime(const QString& text);

} // namespace lv
