/*
 * Provides stateless helpers for logging, time, random values and password hashing. Times are held
 * as epoch milliseconds and become text only through isoFromMs and msFromIso. The password pair
 * shares one text record: hashPassword writes into it all that verifyPassword needs to derive the
 * key again.
 */
#include "util.h"

#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QUuid>

#include <cstdio>

namespace lvs {

void logLine(const QString& line)
{
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

QString isoFromMs(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

QString nowIso()
{
    return isoFromMs(nowMs());
}

qint64 msFromIso(const QString& text)
{
    if (text.isEmpty())
        return -1;
    QDateTime dt = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!dt.isValid())
        dt = QDateTime::fromString(text, Qt::ISODate);
    if (!dt.isValid())
        return -1;
    // The search for an offset sign starts at index 10, past the date's own hyphens: in
    // "2024-05-01T10:00:00-03:00" it finds the minus at index 19.
    const bool hasZone = text.endsWith(QLatin1Char('Z')) || text.endsWith(QLatin1Char('z'))
        || QStringView(text).mid(10).contains(QLatin1Char('+'))
        || QStringView(text).mid(10).contains(QLatin1Char('-'));
    // Qt reads a text without a zone as local time. This keeps the clock digits and only relabels
    // them, so 10:00 becomes 10:00 UTC.
    if (!hasZone)
        dt.setTimeSpec(Qt::UTC);
    return dt.toMSecsSinceEpoch();
}

QString randomHex(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    // Each 32-bit draw fills four bytes; the inner bound cuts the last one short. For 6 bytes the
    // second draw supplies only two.
    for (int i = 0; i < bytes; i += 4) {
        const quint32 v = QRandomGenerator::system()->generate();
        for (int k = 0; k < 4 && i + k < bytes; ++k)
            raw[i + k] = char((v >> (8 * k)) & 0xFF);
    }
    return QString::fromLatin1(raw.toHex());
}

QString randomDigits(int count)
{
    QString s;
    for (int i = 0; i < count; ++i)
        s.append(QChar(u'0' + char16_t(QRandomGenerator::system()->bounded(10))));
    return s;
}

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QByteArray sha256Hex(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

bool constantTimeEquals(const QByteArray& a, const QByteArray& b)
{
    // Only the length can end the comparison early. After that every byte is visited, so the time
    // does not tell where the first difference lies.
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

QString hashPassword(const QString& password, int iterations)
{
    // 16 random bytes, taken through 32 hex characters and back.
    const QByteArray salt = QByteArray::fromHex(randomHex(16).toLatin1());
    const QByteArray key = QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(),
                                                              salt, iterations, 32);
    // The iteration count travels with the hash, so records made with another count still verify.
    return QStringLiteral("pbkdf2-sha256$%1$%2$%3")
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toHex()), QString::fromLatin1(key.toHex()));
}

bool verifyPassword(const QString& password, const QString& stored)
{
    const QStringList parts = stored.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts[0] != QLatin1String("pbkdf2-sha256"))
        return false;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    if (!ok || iterations <= 0)
        return false;
    const QByteArray salt = QByteArray::fromHex(parts[2].toLatin1());
    const QByteArray expected = QByteArray::fromHex(parts[3].toLatin1());
    // The derived length follows the stored hash, which makes the two sizes comparable.
    const QByteArray key = QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(),
                                                              salt, iterations, quint64(expected.size()));
    return constantTimeEquals(key, expected);
}

} // namespace lvs
