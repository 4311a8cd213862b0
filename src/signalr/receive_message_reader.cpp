/*
 * Reads a ReceiveMessage invocation straight into a MessageModel without building a JSON tree.
 * message() walks the top-level object, arguments() stores the values by position, and build()
 * checks their kinds and moves them into the model. No result means that the record does not fit
 * this narrow form, not that it is invalid, so the caller still has to give it to the general
 * parser.
 */
#include "signalr/receive_message_reader.h"

#include "signalr/json_scanner.h"

#include <limits>

namespace lv::signalr {

namespace {

using Value = JsonScanner::Value;

// Positions with a meaning; the rest (9, 13 and up) are read and left aside.
constexpr qsizetype kKnownArguments = 13;

class ReceiveMessageReader : private JsonScanner {
public:
    explicit ReceiveMessageReader(QByteArrayView record) : JsonScanner(record) {}

    // Accepts the three keys in any order but each just once. Another key ends the attempt, so an
    // invocation with an invocationId is not read here.
    std::optional<MessageModel> message()
    {
        bool typeSeen = false;
        bool targetSeen = false;
        bool argsSeen = false;
        if (!expect('{'))
            return std::nullopt;
        for (;;) {
            QByteArrayView key;
            if (!plainKey(key) || !expect(':'))
                return std::nullopt;
            space();
            if (key == "type") {
                Value v;
                if (typeSeen || !value(v) || v.kind != Value::Integer || v.n != 1)
                    return std::nullopt;
                typeSeen = true;
            } else if (key == "target") {
                // Compares raw bytes with both quotes, 14 letters plus 2, so a target spelled with
                // escapes does not match.
                if (targetSeen || !literal("\"ReceiveMessage\"", 16))
                    return std::nullopt;
                targetSeen = true;
            } else if (key == "arguments") {
                if (argsSeen || !arguments())
                    return std::nullopt;
                argsSeen = true;
            } else {
                return std::nullopt;
            }
            if (expect(','))
                continue;
            if (!expect('}') || !atEnd())
                return std::nullopt;
            break;
        }
        // build() reads positions 0 to 4 without asking whether they were sent.
        if (!typeSeen || !targetSeen || !argsSeen || m_count < 5)
            return std::nullopt;
        return build();
    }

private:
    bool arguments()
    {
        if (!expect('['))
            return false;
        if (expect(']'))
            return true;
        for (;;) {
            space();
            Value scratch;
            // Arguments from position 13 on are still parsed and counted, but into a scratch
            // value: with 15 arguments the last two are dropped. A nested array or object fails at
            // whatever position it stands.
            Value& v = m_count < kKnownArguments ? m_args[m_count] : scratch;
            if (!value(v))
                return false;
            ++m_count;
            if (expect(','))
                continue;
            return expect(']');
        }
    }

    // Treats a position that was not sent like an explicit null.
    bool present(qsizetype pos) const { return pos < m_count && m_args[pos].kind != Value::Null; }

    // Can run once per reader, as it moves the strings out of m_args.
    std::optional<MessageModel> build()
    {
        for (qsizetype pos : {0, 1, 3, 4})
            if (m_args[pos].kind != Value::String)
                return std::nullopt;
        // The scanner takes integers of up to 15 characters, more than an int holds; unchecked,
        // 4294967297 would typically turn into 1.
        const auto fitsInt = [](qint64 v) { return v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max(); };
        if (m_args[2].kind != Value::Integer || !fitsInt(m_args[2].n))
            return std::nullopt;
        int contentType = 0;
        if (present(5)) {
            if (m_args[5].kind != Value::Integer || !fitsInt(m_args[5].n))
                return std::nullopt;
            contentType = int(m_args[5].n);
        }
        if (contentType == int(MessageContentType::ToolCall))
            return std::nullopt;
        for (qsizetype pos : {6, 8, 10})
            if (present(pos) && m_args[pos].kind != Value::String)
                return std::nullopt;
        // No int range check, because mediaBytes takes the 64-bit value as it is.
        if (present(7) && m_args[7].kind != Value::Integer)
            return std::nullopt;
        for (qsizetype pos : {11, 12})
            if (present(pos) && m_args[pos].kind != Value::Bool)
                return std::nullopt;
        const std::optional<IsoDateTime> sentAt = parseIsoDateTimePrecise(m_args[4].s);
        if (!sentAt)
            return std::nullopt;

        // Null gives none but "" gives an empty string. Each position may be asked for once, since
        // its text is moved out.
        const auto optString = [&](qsizetype pos) {
            return present(pos) ? std::optional<QString>(std::move(m_args[pos].s)) : std::nullopt;
        };
        MessageModel m;
        m.id = std::move(m_args[0].s);
        m.agentId = std::move(m_args[1].s);
        m.senderType = int(m_args[2].n);
        m.content = std::move(m_args[3].s);
        m.sentAt = sentAt->at;
        m.micros.sentAt = qint16(sentAt->micros);
        m.contentType = contentType;
        m.mediaUrl = optString(6);
        if (present(7))
            m.mediaBytes = m_args[7].n;
        m.mediaMime = optString(8);
        m.mediaFileName = optString(10);
        m.isDelivered = present(11) && m_args[11].b;
        m.isRead = present(12) && m_args[12].b;
        m.isRecalled = false;
        return m;
    }

    Value m_args[kKnownArguments];
    qsizetype m_count = 0;
};

} // namespace

std::optional<MessageModel> readReceiveMessageRecord(QByteArrayView record)
{
    return ReceiveMessageReader(record).message();
}

} // namespace lv::signalr
