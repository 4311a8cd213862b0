#pragma once
// The SignalR JSON hub protocol as the service speaks it: records are JSON objects each followed
// by the record separator 0x1E; several may share one WebSocket message and one may be split
// across messages.

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace lvs::hub {

inline constexpr char16_t kRecordSeparator = 0x1E;

enum MessageType {
    Invocation = 1,
    StreamItem = 2,
    Completion = 3,
    StreamInvocation = 4,
    CancelInvocation = 5,
    Ping = 6,
    Close = 7,
    Ack = 8,
    Sequence = 9,
};

// Appends chunk to buffer and moves every complete record (without its separator) out of it;
// the unfinished tail stays in buffer.
QStringList takeRecords(QString& buffer, const QString& chunk);

// One record with its separator.
QString frame(const QJsonObject& record);

QJsonObject invocationRecord(const QString& target, const QJsonArray& arguments);
QJsonObject completionResult(const QString& invocationId, const QJsonValue& result);
QJsonObject completionVoid(const QString& invocationId);
QJsonObject completionError(const QString& invocationId, const QString& error);
QJsonObject pingRecord();
QJsonObject closeRecord(const QString& error, bool allowReconnect);

} // namespace lvs::hub
