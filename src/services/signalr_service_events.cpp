/*
 * Turns the positional JSON arguments of hub events into typed values and sends them on as Qt
 * signals. registerHandlers binds each event name to a lambda on the connection: short events are
 * read in the lambda, the others go to a method that catches and logs a failed read. The arg
 * helpers throw ArgumentError on a wrong type, and arguments are read before the emit, so a
 * malformed event does not give a half-filled signal. Ordinary received messages come in either as
 * a raw record or as a JSON array, and both ways end in emitReceived.
 */
#include "services/signalr_service.h"

// The readers of the twenty server events: positional arguments in, Qt signals out, and the
// direct way of ReceiveMessage records.

#include "services/signalr_service_text.h"
#include "shared/clock.h"
#include "shared/json_util.h"
#include "shared/logger.h"
#include "signalr/hub_connection.h"
#include "signalr/receive_message_reader.h"

#include <QStringBuilder>
#include <cmath>

namespace lv {

using signalr::HubConnection;
using namespace signalr_service_text;

namespace {

// A handler's failure to read its arguments.
class ArgumentError : public std::runtime_error {
public:
    // The text is stored as UTF-8, which is also how errorText reads what() back, so non-ASCII
    // input quoted in a message survives the round trip to the log.
    explicit ArgumentError(const QString& m) : std::runtime_error(m.toStdString()) {}
};

// A position past the end, a JSON null and an undefined value all count as absent, so a sender may
// shorten the list or fill a gap with null to the same effect.
bool isAbsent(const QJsonArray& args, qsizetype pos)
{
    return pos >= args.size() || args.at(pos).isNull() || args.at(pos).isUndefined();
}

// Whole numbers are written without a fraction or exponent: 42.0 gives "42", while 1.5 stays
// "1.5". This keeps numeric ids usable as text.
QString numberText(double d)
{
    // The bound lies just below 2^63 (about 9.22e18), so the cast to qint64 cannot overflow.
    // Infinity and NaN fail the first test and go to the general format.
    if (std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 9.2e18)
        return QString::number(qint64(d));
    // Seventeen significant digits are enough to tell any two doubles apart.
    return QString::number(d, 'g', 17);
}

// A string argument: a JSON string, or a number or boolean turned into its text.
QString argString(const QJsonArray& args, qsizetype pos)
{
    // A position past the end becomes Undefined, which fails each type test below and ends in the
    // throw, so a missing required argument is reported like one of a wrong type.
    const QJsonValue v = pos < args.size() ? args.at(pos) : QJsonValue(QJsonValue::Undefined);
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return numberText(v.toDouble());
    if (v.isBool())
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // Null, arrays and objects also end here; a caller that accepts null has to use argOptString.
    throw ArgumentError(QStringLiteral("argument %1 is not a string").arg(pos));
}

// Only absence gives nullopt. A value that is present but cannot become text, such as an object,
// still throws.
std::optional<QString> argOptString(const QJsonArray& args, qsizetype pos)
{
    if (isAbsent(args, pos))
        return std::nullopt;
    return argString(args, pos);
}

// A number argument: an integer, or a real number truncated to an integer.
qint64 argInt(const QJsonArray& args, qsizetype pos)
{
    // Unlike argString this does not convert between types: the string "5" is refused.
    const QJsonValue v = pos < args.size() ? args.at(pos) : QJsonValue(QJsonValue::Undefined);
    if (!v.isDouble() || !std::isfinite(v.toDouble()))
        throw ArgumentError(QStringLiteral("argument %1 is not a number").arg(pos));
    // Truncation goes towards zero, so 2.9 becomes 2 and -2.9 becomes -2.
    const double d = std::trunc(v.toDouble());
    // Below 2^53 (about 9.007e15) a double holds every integer exactly; the limit stays under
    // that, so the value returned is the one that was sent, and the cast is within range.
    if (std::fabs(d) > 9.0e15)
        throw ArgumentError(QStringLiteral("argument %1 is out of range").arg(pos));
    return qint64(d);
}

// An integer argument: a JSON number without a fractional part (a real number is a wrong type).
qint64 argInteger(const QJsonArray& args, qsizetype pos)
{
    const QJsonValue v = pos < args.size() ? args.at(pos) : QJsonValue(QJsonValue::Undefined);
    const double d = v.toDouble();
    if (!v.isDouble() || !std::isfinite(d) || std::floor(d) != d)
        throw ArgumentError(QStringLiteral("argument %1 is not an integer").arg(pos));
    // argInt repeats the type test and adds the range limit.
    return argInt(args, pos);
}

// Absent gives nullopt, so callers choose their own default with value_or; a present value of the
// wrong type throws.
std::optional<qint64> argOptInt(const QJsonArray& args, qsizetype pos)
{
    if (isAbsent(args, pos))
        return std::nullopt;
    return argInt(args, pos);
}

// Refuses what does not fit instead of letting it wrap: 2147483648 throws. pos serves only to name
// the argument in the error.
int toInt32(qint64 v, qsizetype pos)
{
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        throw ArgumentError(QStringLiteral("argument %1 is out of range").arg(pos));
    return int(v);
}

// Strict on purpose of type: 0, 1 and "true" are refused, although argString does turn a boolean
// into text.
bool argBool(const QJsonArray& args, qsizetype pos)
{
    const QJsonValue v = pos < args.size() ? args.at(pos) : QJsonValue(QJsonValue::Undefined);
    if (!v.isBool())
        throw ArgumentError(QStringLiteral("argument %1 is not a boolean").arg(pos));
    return v.toBool();
}

// Callers in this unit follow it with value_or(false), so an absent flag reads as not set.
std::optional<bool> argOptBool(const QJsonArray& args, qsizetype pos)
{
    if (isAbsent(args, pos))
        return std::nullopt;
    return argBool(args, pos);
}

// Absent values become an explicit JSON null, so the key stays in the object and readers need not
// test for its presence.
QJsonValue jsonOpt(const std::optional<QString>& s) { return s ? QJsonValue(*s) : QJsonValue(QJsonValue::Null); }
QJsonValue jsonOpt(const std::optional<qint64>& n) { return n ? QJsonValue(double(*n)) : QJsonValue(QJsonValue::Null); }

// What the log says of a message's text. The text is the user's conversation: by default only its
// length; with LUMENVALE_LOG_MESSAGE_TEXT=1 (for diagnosing a conversation) the first 80
// characters and "..." when longer (never splitting a surrogate pair).
QString preview(const QString& content)
{
    // The variable is read on each call. Unset or non-numeric text reads as 0, so the text stays
    // hidden unless the value is exactly 1.
    if (qEnvironmentVariableIntValue("LUMENVALE_LOG_MESSAGE_TEXT") != 1)
        return QStringLiteral("<%1 characters>").arg(content.size());
    if (content.size() <= 80)
        return content;
    qsizetype cut = 80;
    // A character outside the basic plane takes two UTF-16 units. If unit 79 is the first half of
    // such a pair, the cut moves to 79 so that the pair is left out whole.
    if (content.at(cut - 1).isHighSurrogate())
        --cut;
    return content.left(cut) + QStringLiteral("...");
}
} // namespace

// ---- event handlers -----------------------------------------------------------------------------

void SignalRService::registerHandlers(HubConnection* c)
{
    // The flag says that an argument list came with the event; onReceiveMessage uses it only to
    // tell a null list from a short one in its warning.
    c->on(QStringLiteral("ReceiveMessage"), [this](const QJsonArray& a) { onReceiveMessage(a, true); });
    // Gets the raw bytes of a record. True means that the message has been emitted; false asks the
    // connection to take the record through the ReceiveMessage handler above.
    c->setDirectReader([this](QByteArrayView record) { return takeReceiveMessageRecord(record); });
    // The lambdas here have no try block: too few arguments are ignored without a log line, but an
    // ArgumentError from a wrong type passes to the caller in the connection.
    c->on(QStringLiteral("MessageDelivered"), [this](const QJsonArray& a) {
        if (a.size() < 1)
            return;
        const QString id = argString(a, 0);
        _log->fine(QStringLiteral("Message delivered: %1").arg(id));
        emit messageDelivered(id);
    });
    c->on(QStringLiteral("AgentStatusChanged"), [this](const QJsonArray& a) { onAgentStatusChanged(a); });
    c->on(QStringLiteral("MessageRead"), [this](const QJsonArray& a) {
        if (a.size() >= 1)
            emit messageRead(argString(a, 0));
    });
    c->on(QStringLiteral("ChatRead"), [this](const QJsonArray& a) {
        if (a.size() >= 1)
            emit chatRead(argString(a, 0));
    });
    c->on(QStringLiteral("AgentGracePeriodStarted"), [this](const QJsonArray& a) {
        if (a.size() < 2)
            return;
        const QString agentId = argString(a, 0);
        // argInteger refuses a fractional number of seconds such as 2.5, where argInt would cut it
        // to 2. The last 1 is the argument's position for the error text, not a value.
        const int seconds = toInt32(argInteger(a, 1), 1);
        emit gracePeriodStarted(agentId, seconds);
    });
    c->on(QStringLiteral("AgentTyping"), [this](const QJsonArray& a) {
        if (a.size() < 2)
            return;
        // Both arguments are read into locals before the emit, so a bad second argument means that
        // no signal goes out.
        const QString agentId = argString(a, 0);
        const bool typing = argBool(a, 1);
        emit typingChanged(agentId, typing);
    });
    // This event is only logged; no signal follows from it.
    c->on(QStringLiteral("UserTyping"), [this](const QJsonArray& a) {
        // A JSON document can hold only an array or an object at its top, so a lone value is
        // wrapped in an array, printed, and stripped of the brackets: [5] becomes 5. Strings are
        // taken directly, which leaves out the quotes, and an empty list prints as null.
        const QString first = a.isEmpty() ? QStringLiteral("null")
                              : a.at(0).isString() ? a.at(0).toString()
                                                   : argsText(QJsonArray{a.at(0)}).mid(1).chopped(1);
        _log->fine(QStringLiteral("User typing: %1").arg(first));
    });
    c->on(QStringLiteral("MessageEdited"), [this](const QJsonArray& a) { onMessageEdited(a); });
    c->on(QStringLiteral("MessageRecalled"), [this](const QJsonArray& a) {
        if (a.size() >= 1)
            emit messageRecalled(argString(a, 0));
    });
    c->on(QStringLiteral("ReceiveAgentStatus"), [this](const QJsonArray& a) { onReceiveAgentStatus(a); });
    c->on(QStringLiteral("UnreadCountChanged"), [this](const QJsonArray& a) { onUnreadCountChanged(a); });
    c->on(QStringLiteral("AgentAvatarUpdated"), [this](const QJsonArray& a) { onAgentAvatarUpdated(a); });
    c->on(QStringLiteral("MeetingMessageReceived"), [this](const QJsonArray& a) { onMeetingMessageReceived(a); });
    c->on(QStringLiteral("MeetingStatusChanged"), [this](const QJsonArray& a) { onMeetingStatusChanged(a); });
    c->on(QStringLiteral("MeetingError"), [this](const QJsonArray& a) {
        if (a.size() >= 1)
            emit meetingError(argString(a, 0));
    });
    c->on(QStringLiteral("ParticipantStatusChanged"), [this](const QJsonArray& a) { onParticipantStatusChanged(a); });
    c->on(QStringLiteral("TodoChanged"), [this](const QJsonArray& a) { onTodoChanged(a); });
}

// Maps positions to fields and throws on the first one that does not fit. Positions 0 to 4 are
// required, those from 5 on may be missing or null, and position 9 is not read. The caller has to
// catch.
MessageModel SignalRService::messageFromReceiveArgs(const QJsonArray& args)
{
    if (args.size() < 5)
        throw ArgumentError(QStringLiteral("expected at least 5 arguments, got %1").arg(args.size()));
    MessageModel m;
    m.id = argString(args, 0);
    m.agentId = argString(args, 1);
    m.senderType = toInt32(argInt(args, 2), 2);
    m.content = argString(args, 3);
    const QString sentText = argString(args, 4);
    // The parsed time comes in two parts: at goes into the model's date-time and micros is kept
    // beside it in m.micros. Code that changes one has to change the other, or the stored time no
    // longer matches what was sent.
    const auto sentAt = parseIsoDateTimePrecise(sentText);
    if (!sentAt)
        throw ArgumentError(QStringLiteral("argument 4 is not an ISO 8601 date-time: %1").arg(sentText));
    m.sentAt = sentAt->at;
    m.micros.sentAt = qint16(sentAt->micros);
    // A five-argument event and a null at position 5 both give content type 0.
    m.contentType = args.size() >= 6 ? toInt32(argOptInt(args, 5).value_or(0), 5) : 0;
    m.mediaUrl = argOptString(args, 6);
    m.mediaBytes = argOptInt(args, 7);
    m.mediaMime = argOptString(args, 8);
    m.mediaFileName = argOptString(args, 10);
    m.isDelivered = argOptBool(args, 11).value_or(false);
    m.isRead = argOptBool(args, 12).value_or(false);
    m.isRecalled = false;
    return m;
}

// Handles the general way of a received message. Exceptions are caught and logged here, so a bad
// message is dropped and later events are still served.
void SignalRService::onReceiveMessage(const QJsonArray& args, bool hasArgs)
{
    if (!hasArgs || args.size() < 5) {
        _log->warning(QStringLiteral("ReceiveMessage ignored: unexpected args length=%1")
                          .arg(hasArgs ? QString::number(args.size()) : QStringLiteral("null")));
        return;
    }
    try {
        // The type, agent and content are read ahead of the full model because the tool call
        // branch needs nothing else.
        const int contentType = args.size() >= 6 ? toInt32(argOptInt(args, 5).value_or(0), 5) : 0;
        const QString agentId = argString(args, 1);
        const QString content = argString(args, 3);
        // Built by concatenation (one allocation each): these lines are printed for every event.
        console(u"[SignalR] ReceiveMessage: contentType=" % QString::number(contentType) % u", agentId=" % agentId %
                u", content=\"" % preview(content) % u'"');
        // A tool call leaves before messageFromReceiveArgs, so its id, sender type and time are
        // not checked: an unreadable date at position 4 does not stop it. Its content field
        // carries the tool's name, and messageReceived is not emitted for it.
        if (contentType == int(MessageContentType::ToolCall)) {
            console(u"[SignalR] 🔧 ToolCall received: agentId=" % agentId % u", tool=" % content);
            emit toolCallReceived(agentId, content);
            return;
        }
        const MessageModel m = messageFromReceiveArgs(args);
        emitReceived(m);
    } catch (const std::exception& e) {
        _log->severe(QStringLiteral("Error parsing message: %1").arg(errorText(e)));
        _log->severe(QStringLiteral("Args: %1").arg(argsText(args)));
        _log->severe(QStringLiteral("Stack: %1").arg(QString::fromLatin1(Q_FUNC_INFO)));
    }
}

// The common end of both ways in. The log line is written before the emit, so it stands ahead of
// whatever directly connected slots print.
void SignalRService::emitReceived(const MessageModel& m)
{
    console(u"[SignalR] ReceiveMessage: id=" % m.id % u", contentType=" % QString::number(m.contentType) %
            u", mediaUrl=" % optText(m.mediaUrl) % u", senderType=" % QString::number(m.senderType));
    emit messageReceived(m);
}

bool SignalRService::takeReceiveMessageRecord(QByteArrayView record)
{
    // Nothing is logged or emitted until the record has been read whole. That makes returning
    // false harmless: the general way can start afresh without a message being shown twice.
    const std::optional<MessageModel> m = signalr::readReceiveMessageRecord(record);
    if (!m)
        return false; // the general way reads it (and names what is wrong with it)
    // Prints the same line as onReceiveMessage does, so the log reads alike whichever way a
    // message took.
    console(u"[SignalR] ReceiveMessage: contentType=" % QString::number(m->contentType) % u", agentId=" % m->agentId %
            u", content=\"" % preview(m->content) % u'"');
    emitReceived(*m);
    return true;
}

// Builds a partial MessageModel: only the id, content, content type and optional edit time come
// from the event.
void SignalRService::onMessageEdited(const QJsonArray& args)
{
    if (args.size() < 3)
        return;
    try {
        MessageModel m;
        m.id = argString(args, 0);
        m.content = argString(args, 1);
        // Stricter than in a received message: a content type of 1.5 fails the edit, whereas
        // onReceiveMessage would truncate it to 1.
        m.contentType = toInt32(argInteger(args, 2), 2);
        // A missing or null edit time is accepted and leaves editedAt unset, but text that is not
        // a date fails the whole event.
        if (const auto text = argOptString(args, 3)) {
            const auto editedAt = parseIsoDateTimePrecise(*text);
            if (!editedAt)
                throw ArgumentError(QStringLiteral("argument 3 is not an ISO 8601 date-time: %1").arg(*text));
            m.editedAt = editedAt->at;
            m.micros.editedAt = qint16(editedAt->micros);
        }
        // From here on the fields are fillers, as the event carries no such data: an empty agent,
        // sender type -1 and the current time as sentAt. Slots must not copy them over the values
        // of the message they already hold.
        m.agentId = QStringLiteral("");
        m.senderType = -1;
        m.sentAt = Clock::instance().now().toLocalTime();
        m.isDelivered = true;
        m.isRead = false;
        m.isRecalled = false;
        emit messageEdited(m);
    } catch (const std::exception& e) {
        _log->severe(QStringLiteral("Error parsing edited message: %1").arg(errorText(e)));
    }
}

// Position 2 is optional, so a two-argument event means no grace period.
void SignalRService::onAgentStatusChanged(const QJsonArray& args)
{
    if (args.size() < 2)
        return;
    try {
        const QString agentId = argString(args, 0);
        const bool isOnline = argBool(args, 1);
        const bool isInGracePeriod = argOptBool(args, 2).value_or(false);
        _log->info(QStringLiteral("AgentStatusChanged: agentId=%1, isOnline=%2, isInGracePeriod=%3")
                       .arg(agentId, isOnline ? QStringLiteral("true") : QStringLiteral("false"),
                            isInGracePeriod ? QStringLiteral("true") : QStringLiteral("false")));
        // A grace period counts only while the agent is online: isOnline false with
        // isInGracePeriod true is emitted as false, false. The log line above shows the values as
        // received.
        emit agentOnlineStatusChanged(agentId, isOnline, isOnline && isInGracePeriod);
    } catch (const std::exception& e) {
        _log->severe(QStringLiteral("Error parsing AgentStatusChanged: %1, args=%2").arg(errorText(e), argsText(args)));
        _log->severe(QStringLiteral("Stack: %1").arg(QString::fromLatin1(Q_FUNC_INFO)));
    }
}

void SignalRService::onReceiveAgentStatus(const QJsonArray& args)
{
    if (args.size() < 1)
        return;
    try {
        // toObject would turn any other type into an empty object, so the type is tested first to
        // get an error instead of a blank status.
        if (!args.at(0).isObject())
            throw ArgumentError(QStringLiteral("argument 0 is not an object"));
        const AgentStatusUpdate update = AgentStatusUpdate::fromJson(args.at(0).toObject());
        _log->info(QStringLiteral("ReceiveAgentStatus: conversationId=%1, status=%2, label=%3")
                       .arg(update.conversationId, update.status, update.label));
        emit agentStatusReceived(update);
    } catch (const std::exception& e) {
        _log->severe(QStringLiteral("Error parsing ReceiveAgentStatus: %1, args=%2").arg(errorText(e), argsText(args)));
        _log->severe(QStringLiteral("Stack: %1").arg(QString::fromLatin1(Q_FUNC_INFO)));
    }
}

void SignalRService::onUnreadCountChanged(const QJsonArray& args)
{
    if (args.size() < 2)
        return;
    try {
        const QString agentId = argString(args, 0);
        // A fractional count is truncated, so 3.7 is reported as 3. Negative counts are passed on
        // as they come.
        const int count = toInt32(argInt(args, 1), 1);
        _log->info(QStringLiteral("UnreadCountChanged: agentId=%1, count=%2").arg(agentId, QString::number(count)));
        emit unreadCountChanged(agentId, count);
    } catch (const std::exception& e) {
        _log->severe(QStringLiteral("Error parsing UnreadCountChanged: %1, args=%2").arg(errorText(e), argsText(args)));
    }
}

// The signal carries the agent's id alone; the event brings no image data along.
void SignalRService::onAgentAvatarUpdated(const QJsonArray& args)
{
    if (args.size() < 1)
        return;
    try {
        const QString agentId = argString(args, 0);
        _log->info(QStringLiteral("AgentAvatarUpdated: agentId=%1").arg(agentId));
        emit agentAvatarUpdated(agentId);
    } catch (const std::exception& e) {
        _log->severe(QStringLiteral("Error parsing AgentAvatarUpdated: %1, args=%2").arg(errorText(e), argsText(args)));
    }
}

// Repacks positions as named JSON fields instead of a typed model. Nine arguments must be there,
// though positions 2, 5, 6 and 8 may be null; positions 9 to 11 may be missing altogether.
void SignalRService::onMeetingMessageReceived(const QJsonArray& args)
{
    if (args.size() < 9)
        return;
    try {
        QJsonObject m;
        m.insert(QStringLiteral("id"), argString(args, 0));
        m.insert(QStringLiteral("meetingRoomId"), argString(args, 1));
        m.insert(QStringLiteral("agentId"), jsonOpt(argOptString(args, 2)));
        m.insert(QStringLiteral("senderName"), argString(args, 3));
        m.insert(QStringLiteral("content"), argString(args, 4));
        // The defaults differ: an absent contentType becomes 0, an absent type becomes 1. Neither
        // is limited to the range of int here.
        m.insert(QStringLiteral("contentType"), double(argOptInt(args, 5).value_or(0)));
        m.insert(QStringLiteral("type"), double(argOptInt(args, 6).value_or(1)));
        // The time is passed on as text without being parsed, so an invalid date is not caught at
        // this point.
        m.insert(QStringLiteral("sentAt"), argString(args, 7));
        m.insert(QStringLiteral("mediaUrl"), jsonOpt(argOptString(args, 8)));
        m.insert(QStringLiteral("mediaBytes"), jsonOpt(argOptInt(args, 9)));
        m.insert(QStringLiteral("mediaMime"), jsonOpt(argOptString(args, 10)));
        m.insert(QStringLiteral("mediaFileName"), jsonOpt(argOptString(args, 11)));
        emit meetingMessageReceived(m);
    } catch (const std::exception& e) {
        _log->severe(QStringLiteral("Error parsing MeetingMessageReceived: %1").arg(errorText(e)));
    }
}

void SignalRService::onMeetingStatusChanged(const QJsonArray& args)
{
    if (args.size() < 2)
        return;
    try {
        const QString roomId = argString(args, 0);
        // Any number within int passes; whether the status is a known one is left to the slots.
        const int status = toInt32(argInt(args, 1), 1);
        emit meetingStatusChanged(roomId, status);
    } catch (const std::exception& e) {
        _log->severe(QStringLiteral("Error parsing MeetingStatusChanged: %1").arg(errorText(e)));
    }
}

void SignalRService::onParticipantStatusChanged(const QJsonArray& args)
{
    if (args.size() < 2)
        return;
    try {
        const QString roomId = argString(args, 0);
        // The second argument goes out as raw JSON with no type check, so slots have to be ready
        // for a number, string, object or null.
        emit participantStatusChanged(roomId, args.at(1));
    } catch (const std::exception& e) {
        _log->severe(QStringLiteral("Error parsing ParticipantStatusChanged: %1").arg(errorText(e)));
    }
}

// Accepts two shapes of the event: one object with the fields eventType and task, or the event
// type and the task as two separate arguments.
void SignalRService::onTodoChanged(const QJsonArray& args)
{
    if (args.size() < 1)
        return;
    try {
        std::optional<QString> eventType;
        // Starts as JSON null, which is not an object, so a shape that matches neither branch
        // falls into the warning below.
        QJsonValue task;
        if (args.size() == 1 && args.at(0).isObject()) {
            const QJsonObject payload = args.at(0).toObject();
            const QJsonValue type = json::field(payload, QStringLiteral("eventType"));
            if (type.isString())
                eventType = type.toString();
            task = json::field(payload, QStringLiteral("task"));
        } else if (args.size() >= 2) {
            // Wrong types are not thrown here but leave eventType empty, so one check covers both
            // shapes and logs the payload.
            if (args.at(0).isString())
                eventType = args.at(0).toString();
            task = args.at(1);
        }
        if (!eventType || !task.isObject()) {
            _log->warning(QStringLiteral("TodoChanged: unexpected payload args=%1").arg(argsText(args)));
            return;
        }
        emit todoChanged(*eventType, task.toObject());
    } catch (const std::exception& e) {
        _log->severe(QStringLiteral("Error parsing TodoChanged: %1").arg(errorText(e)));
    }
}

} // namespace lv
