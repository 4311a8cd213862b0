#pragma once
// RecordingSender: hands a finished recording to an agent through the chat REST
// operations: one instruction text, then one voice message per segment, in order. Resumable: a
// segment's mediaUrl (uploaded) and uploaded flag (its voice message went out) are saved after
// every step, so a retry never uploads a file or posts a segment twice.

#include "features/meeting_recording/models/recording_session.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <optional>
#include <stdexcept>

namespace lv {

class ApiService;

struct RecordingSendProgress {
    double fraction = 0; // 0..1 of the whole send
    QString message;
    bool operator==(const RecordingSendProgress&) const = default;
};

// The sender's own failures: what() is "Bad state: " followed by the message.
class RecordingStateError : public std::runtime_error {
public:
    explicit RecordingStateError(const QString& message);
    QString message() const { return m_message; }

private:
    QString m_message;
};

class RecordingSender {
public:
    using ProgressFn = std::function<void(const RecordingSendProgress&)>;

    static constexpr const char* kLastTargetIdKey = "recording_last_target_agent_id";
    static constexpr const char* kLastTargetNameKey = "recording_last_target_agent_name";

    // api is not owned and must outlive the send.
    explicit RecordingSender(ApiService* api) : m_api(api) {}

    // Sends session (the caller's copy, updated and saved as the send goes) to agentId.
    QCoro::Task<> send(RecordingSession& session, QString agentId, std::optional<QString> agentName,
                       ProgressFn onProgress);

    static QString buildInstructionText(const RecordingSession& session);
    // "mm:ss" under one hour, "h:mm:ss" from one hour on.
    static QString offsetText(qint64 offsetMs);
    // "第 {position}/{n} 段".
    static QString label(int position, int n);

private:
    ApiService* m_api;
};

} // namespace lv
