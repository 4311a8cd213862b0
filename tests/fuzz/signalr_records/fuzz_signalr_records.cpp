// Feeds arbitrary bytes through the hub's receive path: the first byte chooses how the input is
// cut into WebSocket messages, every complete record goes through the record and handshake
// parsers, and the whole input through the negotiate parser. Nothing may crash or hang.
#include "signalr/hub_exception.h"
#include "signalr/hub_protocol.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

using namespace lv::signalr;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const qsizetype chunk = 1 + data[0] % 64;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    RecordReader reader(1 << 16);
    bool first = true;
    for (qsizetype pos = 0; pos < bytes.size(); pos += chunk) {
        reader.append(QByteArrayView(bytes).sliced(pos, std::min(chunk, bytes.size() - pos)));
        while (const auto record = reader.next()) {
            if (first) {
                (void)parseHandshakeResponse(*record);
                first = false;
            }
            const ParsedRecord parsed = parseRecord(*record);
            if (parsed.ok()) {
                const HubMessage& m = *parsed.message;
                if (m.type == int(MessageType::Invocation))
                    (void)writeInvocation(m.invocationId, m.target, m.arguments);
            }
        }
        if (reader.overflowed())
            break;
    }
    try {
        (void)parseNegotiateResponse(bytes);
    } catch (const HubException&) {
    }
    return 0;
}
