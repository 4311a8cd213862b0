#pragma once
// Small helpers of the reference service: log lines, time stamps, random values, hashing.

#include <QByteArray>
#include <QDateTime>
#include <QJsonValue>
#include <QString>

namespace lvs {

// One line on standard output, flushed at once (scripts and tests read it while the service runs).
void logLine(const QString& line);

// Milliseconds since the epoch (UTC) and the ISO 8601 text with milliseconds and "Z".
qint64 nowMs();
QString isoFromMs(qint64 ms);
QString nowIso();
// Parses an ISO 8601 text; a text without a zone designator is taken as UTC. -1 when invalid.
qint64 msFromIso(const QString& text);

// Cryptographically secure random bytes as lower-case hex (2 characters per byte).
QString randomHex(int bytes);
// Six random decimal digits.
QString randomDigits(int count);
QString newId();

QByteArray sha256Hex(const QByteArray& data);
bool constantTimeEquals(const QByteArray& a, const QByteArray& b);

// Salted PBKDF2-HMAC-SHA256, stored as "pbkdf2-sha256$iterations$saltHex$hashHex".
QString hashPassword(const QString& password, int iterations);
bool verifyPassword(const QString& password, const QString& stored);

} // namespace lvs
