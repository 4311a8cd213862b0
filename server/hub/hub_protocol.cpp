/*
 * Splits incoming hub text into records and builds the outgoing JSON ones. takeRecords cuts a
 * growing buffer at the separators and leaves parsing to its caller; the builder functions only
 * return objects, which become sendable text once frame serialises them. No state is kept here, so
 * the caller must hold one buffer per text stream and pass it in again with each chunk.
 */
#include "hub_protocol.h"

#include <QJsonDocument>

namespace lvs::hub {

QStringList takeRecords(QString& buffer, const QString& chunk)
{
    // The buffer before this chunk holds no separator (it was split last time): only the chunk
    // is searched, so a record that arrives in many small frames costs linear time.
    const qsizetype searched = buffer.size();
    buffer += chunk;
    QStringList records;
    qsizetype start = 0;
    for (qsizetype from = searched;;) {
        const qsizetype end = buffer.indexOf(QChar(kRecordSeparator), from);
        if (end < 0)
            break;
        // With "ab" buffered and a chunk of "c", separator, "d", the search starts at 2, finds the
        // end at 3, yields "abc" and leaves "d".
        records.append(buffer.mid(start, end - start));
        start = end + 1;
        from = start;
    }
    buffer.remove(0, start);
    return records;
}

QString frame(const QJsonObject& record)
{
    // JSON output escapes control characters inside strings, so the raw separator can only appear
    // at the end.
    QString s = QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact));
    s.append(QChar(kRecordSeparator));
    return s;
}

QJsonObject invocationRecord(const QString& target, const QJsonArray& arguments)
{
    return QJsonObject{{QStringLiteral("type"), Invocation},
                       {QStringLiteral("target"), target},
                       {QStringLiteral("arguments"), arguments}};
}

QJsonObject completionResult(const QString& invocationId, const QJsonValue& result)
{
    return QJsonObject{{QStringLiteral("type"), Completion},
                       {QStringLiteral("invocationId"), invocationId},
                       {QStringLiteral("result"), result}};
}

QJsonObject completionVoid(const QString& invocationId)
{
    // Leaving out "result" is what tells a void completion from one whose result is null.
    return QJsonObject{{QStringLiteral("type"), Completion}, {QStringLiteral("invocationId"), invocationId}};
}

QJsonObject completionError(const QString& invocationId, const QString& error)
{
    return QJsonObject{{QStringLiteral("type"), Completion},
                       {QStringLiteral("invocationId"), invocationId},
                       {QStringLiteral("error"), error}};
}

QJsonObject pingRecord()
{
    return QJsonObject{{QStringLiteral("type"), Ping}};
}

QJsonObject closeRecord(const QString& error, bool allowReconnect)
{
    QJsonObject o{{QStringLiteral("type"), Close}};
    if (!error.isEmpty())
        o.insert(QStringLiteral("error"), error);
    if (allowReconnect)
        o.insert(QStringLiteral("allowReconnect"), true);
    return o;
}

} // namespace lvs::hub
