// The messages.msg format: line splitting, record lines, sorting. No file access and no
// coroutines here, so that fuzzing builds can take this file alone.

#include "services/chat_storage_service.h"

#include "services/chat_storage_line_reader.h"

#include <QJsonDocument>
#include <algorithm>
#include <numeric>
#include <vector>

namespace lv {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// The length of the UTF-8 encoded white-space character that starts at p (at most n bytes
// available), or 0. Besides ASCII white space these are U+0085, U+00A0, U+1680, U+2000-U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000 and the byte order mark U+FEFF.
int spaceAt(const uchar* p, qsizetype n)
{
    if (n < 1)
        return 0;
    if (isSpace(char(p[0])))
        return 1;
    if (n >= 2 && p[0] == 0xC2 && (p[1] == 0x85 || p[1] == 0xA0))
        return 2;
    if (n < 3)
        return 0;
    switch (p[0]) {
    case 0xE1: return p[1] == 0x9A && p[2] == 0x80 ? 3 : 0;
    case 0xE2:
        if (p[1] == 0x80 && ((p[2] >= 0x80 && p[2] <= 0x8A) || p[2] == 0xA8 || p[2] == 0xA9 || p[2] == 0xAF))
            return 3;
        return p[1] == 0x81 && p[2] == 0x9F ? 3 : 0;
    case 0xE3: return p[1] == 0x80 && p[2] == 0x80 ? 3 : 0;
    case 0xEF: return p[1] == 0xBB && p[2] == 0xBF ? 3 : 0;
    default: return 0;
    }
}

// The line without white space (Unicode white space and byte order marks included) at either end.
QByteArrayView trimmed(QByteArrayView line)
{
    const auto* data = reinterpret_cast<const uchar*>(line.data());
    qsizetype b = 0, e = line.size();
    while (b < e) {
        const int n = spaceAt(data + b, e - b);
        if (n == 0)
            break;
        b += n;
    }
    while (e > b) {
        if (isSpace(char(data[e - 1]))) {
            --e;
            continue;
        }
        // A multi-byte white-space character ends with a continuation byte.
        if (data[e - 1] < 0x80 || e - b < 2)
            break;
        if (spaceAt(data + e - 2, 2) == 2) {
            e -= 2;
            continue;
        }
        if (e - b >= 3 && spaceAt(data + e - 3, 3) == 3) {
            e -= 3;
            continue;
        }
        break;
    }
    return line.sliced(b, e - b);
}

} // namespace

void ChatStorageService::forEachLine(const QByteArray& content, const std::function<void(QByteArrayView)>& fn)
{
    const char* data = content.constData();
    const qsizetype n = content.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i <= n; ++i) {
        if (i == n || data[i] == '\n' || data[i] == '\r') {
            if (i > start) {
                const QByteArrayView line = trimmed(QByteArrayView(data + start, i - start));
                if (!line.isEmpty())
                    fn(line);
            }
            start = i + 1;
        }
    }
}

// ---- format --------------------------------------------------------------------------------------

std::optional<MessageModel> ChatStorageService::parseLine(QByteArrayView line, QString* error)
{
    // The form the cache writes is read directly; anything else (and every error) the general way.
    if (auto m = readCanonicalMessageLine(line))
        return m;
    QJsonParseError perr{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromRawData(line.data(), line.size()), &perr);
    if (perr.error != QJsonParseError::NoError) {
        if (error)
            *error = QStringLiteral("%1 at offset %2").arg(perr.errorString()).arg(perr.offset);
        return std::nullopt;
    }
    if (!doc.isObject()) {
        if (error)
            *error = QStringLiteral("not a JSON object");
        return std::nullopt;
    }
    return MessageModel::tryFromJson(doc.object(), error);
}

ChatStorageService::ParseResult ChatStorageService::parseFileContent(const QByteArray& content)
{
    ParseResult r;
    QList<MessageModel> all;
    forEachLine(content, [&](QByteArrayView line) {
        QString error;
        auto m = parseLine(line, &error);
        if (!m) {
            r.corruptLineErrors.append(error);
            return;
        }
        if (m->contentType != int(MessageContentType::ToolCall))
            all.append(std::move(*m));
    });

    // Sort by instant, then id; the keys are computed once.
    std::vector<qint64> keys(size_t(all.size()));
    for (qsizetype i = 0; i < all.size(); ++i)
        keys[size_t(i)] = all[i].sentAtMicros();
    std::vector<qsizetype> order(size_t(all.size()));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        if (keys[size_t(a)] != keys[size_t(b)])
            return keys[size_t(a)] < keys[size_t(b)];
        return all[a].id < all[b].id;
    });
    r.messages.reserve(all.size());
    for (qsizetype i : order)
        r.messages.append(std::move(all[i]));
    return r;
}

QByteArray ChatStorageService::encodeFileContent(const QList<MessageModel>& messages)
{
    QByteArray out;
    out.reserve(messages.size() * 400 + 1);
    for (const auto& m : messages) {
        if (m.contentType == int(MessageContentType::ToolCall))
            continue;
        m.appendJsonLine(out);
        out.append('\n');
    }
    if (out.isEmpty())
        out.append('\n');
    return out;
}

} // namespace lv
