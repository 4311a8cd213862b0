// Feeds arbitrary bytes to the WebSocket frame reader as server frames: the first byte chooses
// how the input is cut into reads and the message size limit. Nothing may crash or hang, and the
// reader's promises must hold: a text message is valid UTF-8, no message exceeds the limit, a
// ping payload fits a control frame, and after an error the reader keeps reporting it.
#include "signalr/utf8_validator.h"
#include "signalr/websocket_frame_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

using lv::signalr::Utf8Validator;
using lv::signalr::WebSocketFrameReader;

namespace {
void require(bool condition)
{
    if (!condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const qsizetype chunk = 1 + (data[0] & 0x3F);
    const qsizetype limit = (data[0] & 0x40) ? 64 : 1 << 16;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    WebSocketFrameReader reader(limit);
    for (qsizetype pos = 0; pos < bytes.size(); pos += chunk) {
        reader.append(bytes.sliced(pos, std::min(chunk, bytes.size() - pos)));
        for (;;) {
            const WebSocketFrameReader::Event e = reader.next();
            if (e.kind == WebSocketFrameReader::Event::NeedMore)
                break;
            switch (e.kind) {
            case WebSocketFrameReader::Event::Message:
                require(e.data.size() <= limit);
                require(e.opcode == WebSocketFrameReader::Text || e.opcode == WebSocketFrameReader::Binary);
                if (e.opcode == WebSocketFrameReader::Text) {
                    Utf8Validator v;
                    require(v.feed(e.data.constData(), e.data.size()) && v.complete());
                }
                break;
            case WebSocketFrameReader::Event::Ping:
                require(e.data.size() <= 125);
                break;
            case WebSocketFrameReader::Event::Closed:
                require(e.code == WebSocketFrameReader::NoStatus || WebSocketFrameReader::isValidCloseCode(e.code));
                break;
            case WebSocketFrameReader::Event::Error: {
                require(e.code == WebSocketFrameReader::ProtocolError || e.code == WebSocketFrameReader::InvalidPayload
                        || e.code == WebSocketFrameReader::TooBig);
                require(!e.reason.isEmpty());
                const WebSocketFrameReader::Event again = reader.next();
                require(again.kind == WebSocketFrameReader::Event::Error && again.code == e.code);
                return 0;
            }
            default:
                break;
            }
        }
    }
    return 0;
}
