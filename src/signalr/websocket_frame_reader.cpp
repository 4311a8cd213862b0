/*
 * Turns a server's byte stream into events, one for each call of next(): a whole message, a ping,
 * a pong, a close or an error. Bytes wait in m_in from m_inPos on, and a frame is consumed only
 * when all of it is there. Fragments gather in m_message while m_messageOpcode remembers the type,
 * with control frames allowed between them. The first error is kept and returned again until
 * reset().
 */
#include "signalr/websocket_frame_reader.h"

#include <QtEndian>
#include <utility>

namespace lv::signalr {

// Codes outside both sets are refused: 1005, 2999 and 5000 all give false.
bool WebSocketFrameReader::isValidCloseCode(int code)
{
    if (code >= 3000 && code <= 4999)
        return true;
    switch (code) {
    // The codes registered for use on the wire (1004-1006 and 1015 never are).
    case 1000: case 1001: case 1002: case 1003: case 1007: case 1008: case 1009: case 1010: case 1011:
    case 1012: case 1013: case 1014:
        return true;
    default:
        return false;
    }
}

void WebSocketFrameReader::reset()
{
    m_in.clear();
    m_inPos = 0;
    m_messageOpcode = 0;
    m_message.clear();
    m_utf8.reset();
    m_error = {};
}

// Drops the buffered data and stores the error, so that next() does not resume in the middle of a
// broken stream.
WebSocketFrameReader::Event WebSocketFrameReader::fail(int code, const QString& reason)
{
    m_in.clear();
    m_inPos = 0;
    m_message.clear();
    m_error.kind = Event::Error;
    m_error.code = code;
    m_error.reason = reason;
    return m_error;
}

// Removes the consumed bytes: with 10 in the buffer and m_inPos at 6, the last 4 move to the
// front. This invalidates any view into m_in, so a payload must be copied before the call.
void WebSocketFrameReader::compact()
{
    if (m_inPos >= m_in.size()) {
        m_in.clear();
        m_inPos = 0;
    } else if (m_inPos > 0) {
        m_in.remove(0, m_inPos);
        m_inPos = 0;
    }
}

WebSocketFrameReader::Event WebSocketFrameReader::next()
{
    if (m_error.kind == Event::Error)
        return m_error;
    for (;;) {
        // Each break below leaves m_inPos at the start of the frame, so an incomplete frame is
        // parsed again from its first byte once more data is there.
        const qsizetype avail = m_in.size() - m_inPos;
        if (avail < 2)
            break;
        const auto* h = reinterpret_cast<const unsigned char*>(m_in.constData() + m_inPos);
        const bool fin = h[0] & 0x80;
        const int opcode = h[0] & 0x0F;
        if (h[0] & 0x70)
            return fail(ProtocolError, QStringLiteral("reserved bits set without an extension"));
        if (h[1] & 0x80)
            return fail(ProtocolError, QStringLiteral("a masked frame from the server"));
        // Values up to 125 are the length itself; 126 means it follows in two bytes and 127 in
        // eight, both big-endian.
        quint64 len = h[1] & 0x7F;
        qsizetype header = 2;
        if (len == 126) {
            if (avail < 4)
                break;
            len = qFromBigEndian<quint16>(h + 2);
            header = 4;
        } else if (len == 127) {
            if (avail < 10)
                break;
            len = qFromBigEndian<quint64>(h + 2);
            header = 10;
            // Refusing the top bit also keeps the sum in the size check below from overflowing 64
            // bits.
            if (len >> 63)
                return fail(ProtocolError, QStringLiteral("invalid frame length"));
        }
        const bool control = opcode & 0x08;
        if (control && (len > 125 || !fin))
            return fail(ProtocolError, QStringLiteral("invalid control frame"));
        // Tested on the header alone, before the payload has arrived, so an oversized message is
        // refused without being buffered. With a limit of 100 and 60 bytes gathered, a frame of 40
        // passes and one of 41 fails.
        if (!control && quint64(m_message.size()) + len > quint64(m_maxMessage))
            return fail(TooBig, QStringLiteral("message too big"));
        if (quint64(avail - header) < len)
            break;
        const QByteArrayView payload(m_in.constData() + m_inPos + header, qsizetype(len));
        const qsizetype frameEnd = m_inPos + header + qsizetype(len);

        switch (opcode) {
        case Text:
        case Binary:
            // A nonzero m_messageOpcode means a fragmented message is still unfinished. The first
            // frame then falls through, as its payload is handled like that of a continuation.
            if (m_messageOpcode != 0)
                return fail(ProtocolError, QStringLiteral("a new message began before the last one ended"));
            m_messageOpcode = opcode;
            m_utf8.reset();
            [[fallthrough]];
        case Continuation: {
            if (m_messageOpcode == 0)
                return fail(ProtocolError, QStringLiteral("a continuation frame without a message"));
            // The validator keeps its state between fragments, so a character may be split across
            // two frames; complete() is asked only at the final one.
            if (m_messageOpcode == Text && !m_utf8.feed(payload.data(), payload.size()))
                return fail(InvalidPayload, QStringLiteral("invalid UTF-8 in a text message"));
            if (!fin) {
                m_message.append(payload);
                m_inPos = frameEnd;
                continue;
            }
            if (m_messageOpcode == Text && !m_utf8.complete())
                return fail(InvalidPayload, QStringLiteral("invalid UTF-8 in a text message"));
            Event e;
            e.kind = Event::Message;
            // A message in one frame is copied directly. Otherwise the last fragment joins the
            // gathered ones, "Hel" and "lo" giving "Hello", and m_message is left empty for the
            // next message.
            e.data = m_message.isEmpty() ? payload.toByteArray() : std::exchange(m_message, {}).append(payload);
            e.opcode = std::exchange(m_messageOpcode, 0);
            m_inPos = frameEnd;
            compact();
            return e;
        }
        // Leaves m_message, m_messageOpcode and m_utf8 alone, so a fragmented message goes on
        // after the ping.
        case Ping: {
            Event e;
            e.kind = Event::Ping;
            e.data = payload.toByteArray();
            m_inPos = frameEnd;
            compact();
            return e;
        }
        case Pong:
            m_inPos = frameEnd;
            compact();
            return Event{Event::Pong};
        case Close: {
            Event e;
            e.kind = Event::Closed;
            e.code = NoStatus;
            if (payload.size() == 1)
                return fail(ProtocolError, QStringLiteral("invalid close frame"));
            // The payload 03 E8 62 79 65 gives code 1000 and reason "bye"; an empty one keeps
            // NoStatus.
            if (payload.size() >= 2) {
                e.code = qFromBigEndian<quint16>(payload.data());
                if (!isValidCloseCode(e.code))
                    return fail(ProtocolError, QStringLiteral("invalid close code %1").arg(e.code));
                // A separate validator is used because m_utf8 belongs to the data messages.
                Utf8Validator v;
                if (!v.feed(payload.data() + 2, payload.size() - 2) || !v.complete())
                    return fail(InvalidPayload, QStringLiteral("invalid UTF-8 in the close reason"));
                e.reason = QString::fromUtf8(payload.sliced(2));
            }
            m_inPos = frameEnd;
            compact();
            return e;
        }
        default:
            return fail(ProtocolError, QStringLiteral("unknown opcode %1").arg(opcode));
        }
    }
    // Reached when no whole frame is left. Consumed fragments are removed here, and a partial
    // frame moves to the front of the buffer.
    compact();
    return {};
}

} // namespace lv::signalr
