#pragma once
// The receiving half of the WebSocket framing (RFC 6455) without any I/O: server frames in, whole
// messages, pings, pongs and the close frame out, or the protocol error that ends the connection.
// Text messages are checked as UTF-8 across their fragments (a character may be cut between two
// frames); a message larger than the limit, a masked or reserved-bit frame, a bad control frame,
// a fragment out of order or an invalid close frame are errors. Pure, so it can be fuzzed.

#include "signalr/utf8_validator.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace lv::signalr {

class WebSocketFrameReader {
public:
    enum Opcode { Continuation = 0, Text = 1, Binary = 2, Close = 8, Ping = 9, Pong = 10 };
    enum CloseCode { Normal = 1000, NoStatus = 1005, ProtocolError = 1002, InvalidPayload = 1007, TooBig = 1009 };

    struct Event {
        enum Kind {
            NeedMore, // no complete frame buffered
            Message,  // data: a whole message, opcode Text or Binary
            Ping,     // data: the payload to answer with a pong
            Pong,
            Closed,   // the server's close frame: code (NoStatus when it had none) and reason
            Error,    // a protocol error: code and reason for our close frame
        } kind = NeedMore;
        int opcode = 0;
        QByteArray data;
        int code = 0;
        QString reason;
    };

    explicit WebSocketFrameReader(qsizetype maxMessageBytes) : m_maxMessage(maxMessageBytes) {}

    void append(QByteArrayView bytes) { m_in.append(bytes); }
    // The next event. After an Error nothing more is read (every call gives the error again
    // until reset()).
    Event next();
    void reset();

    static bool isValidCloseCode(int code);

private:
    Event fail(int code, const QString& reason);
    void compact();

    QByteArray m_in;
    qsizetype m_inPos = 0;
    int m_messageOpcode = 0; // 0: no message in progress
    QByteArray m_message;
    Utf8Validator m_utf8;
    qsizetype m_maxMessage;
    Event m_error;
};

} // namespace lv::signalr
