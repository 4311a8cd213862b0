// The messages.msg format: line splitting, record lines, sorting. No file access and no
// coroutines here, so that fuzzing builds can take this file alone.

#include "services/chat_storage_service.h"

#include <QJsonDocument>
#include <algorithm>
#include <numeric>
#include <vector>

namespace lv {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

QByteArrayView trimmed(QByteArrayView line)
{
    qsizetype b = 0, e = line.size();
    // A byte order mark (normally only at the start of the file) counts as white space.
    if (e >= 3 && uchar(line[0]) == 0xEF && uchar(line[1]) == 0xBB && uchar(line[2]) == 0xBF)
        b = 3;
    while (b < e && isSpace(line[b]))
        ++b;
    while (e > b && isSpace(line[e - 1]))
        --e;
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
        keys[size_t(i)] = all[i].sentAt.toMSecsSinceEpoch();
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
