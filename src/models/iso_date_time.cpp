#include "models/iso_date_time.h"

#include <QRegularExpression>

namespace lv {

namespace {

constexpr qint64 kJulianDayOfEpoch = 2440588; // 1970-01-01
constexpr qint64 kMsPerDay = 86'400'000;

// Reads exactly n decimal digits at pos.
bool digits(QStringView s, qsizetype pos, int n, int& out)
{
    if (pos + n > s.size())
        return false;
    int v = 0;
    for (int i = 0; i < n; ++i) {
        const char16_t c = s[pos + i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        v = v * 10 + int(c - u'0');
    }
    out = v;
    return true;
}

// A fraction of a second from its digits (any number of them): milliseconds and the microseconds
// below them; later digits are dropped.
struct Fraction {
    int msec = 0;
    int micros = 0;
};

Fraction fractionOf(QStringView digitsText)
{
    int value = 0;
    for (qsizetype i = 0; i < 6; ++i)
        value = value * 10 + (i < digitsText.size() ? int(digitsText[i].unicode() - u'0') : 0);
    return Fraction{value / 1000, value % 1000};
}

// Whether the UTC year of an instant has at most six digits: a date near the end of the year
// 999999 with a negative offset (or in local time) would otherwise be written as a year of seven
// digits, which is not read back.
bool writableYear(qint64 msSinceEpoch)
{
    qint64 days = msSinceEpoch / kMsPerDay;
    if (msSinceEpoch % kMsPerDay < 0)
        --days;
    const int y = QDate::fromJulianDay(days + kJulianDayOfEpoch).year();
    return y >= -999999 && y <= 999999;
}

// The instant of validated date and time fields; none when they name an impossible date or time.
std::optional<IsoDateTime> makeDateTime(int year, int month, int day, int hour, int minute, int second,
                                        Fraction fraction, std::optional<int> offsetMinutes, Qt::TimeSpec zonelessAs)
{
    if (month < 1 || month > 12 || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    const QDate date(year, month, day);
    if (!date.isValid())
        return std::nullopt;
    const qint64 msOfDay = ((qint64(hour) * 60 + minute) * 60 + second) * 1000 + fraction.msec;
    if (offsetMinutes || zonelessAs == Qt::UTC) {
        const qint64 ms = (date.toJulianDay() - kJulianDayOfEpoch) * kMsPerDay + msOfDay
                          - qint64(offsetMinutes.value_or(0)) * 60'000;
        if (!writableYear(ms))
            return std::nullopt;
        return IsoDateTime{QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC), fraction.micros};
    }
    QDateTime local(date, QTime::fromMSecsSinceStartOfDay(int(msOfDay)), zonelessAs);
    if (!local.isValid() || !writableYear(local.toMSecsSinceEpoch()))
        return std::nullopt;
    return IsoDateTime{local, fraction.micros};
}

// Every other ISO 8601 form the records accept: the basic format without separators
// ("20240305T102030Z"), reduced precision ("2024-03-05T10"), a space before the zone, a signed or
// six-digit year. The separators are captured so that a text mixing the two formats is refused.
std::optional<IsoDateTime> parseIsoDateTimeGeneral(QStringView s, Qt::TimeSpec zonelessAs)
{
    static const QRegularExpression re(QStringLiteral(
        "^(?<y>[+-]?[0-9]{4,6})(?<ds1>-?)(?<mo>[0-9]{2})(?<ds2>-?)(?<d>[0-9]{2})"
        "(?:[ T](?<h>[0-9]{2})(?:(?<ts1>:?)(?<mi>[0-9]{2})(?:(?<ts2>:?)(?<s>[0-9]{2})(?:[.,](?<f>[0-9]+))?)?)?"
        "(?<zone> ?[zZ]| ?(?<sign>[-+])(?<oh>[0-9]{2})(?::?(?<om>[0-9]{2}))?)?)?\\z"));
    const QRegularExpressionMatch m = re.match(s);
    if (!m.hasMatch())
        return std::nullopt;
    // Basic or extended throughout: the date's two separators, and the time's, are all there or
    // all absent, and the time follows the date's format.
    const bool extended = !m.capturedView(u"ds1").isEmpty();
    if (m.capturedView(u"ds2").isEmpty() == extended)
        return std::nullopt;
    if (m.capturedLength(u"mi") > 0 && m.capturedView(u"ts1").isEmpty() == extended)
        return std::nullopt;
    if (m.capturedLength(u"s") > 0 && m.capturedView(u"ts2").isEmpty() == extended)
        return std::nullopt;
    auto num = [&](QStringView group) {
        const QStringView v = m.capturedView(group);
        return v.isEmpty() ? 0 : v.toInt();
    };
    std::optional<int> offsetMinutes;
    if (m.capturedLength(u"zone") > 0) {
        if (m.capturedLength(u"sign") == 0) {
            offsetMinutes = 0;
        } else {
            const int oh = num(u"oh"), om = num(u"om");
            if (oh > 23 || om > 59)
                return std::nullopt;
            offsetMinutes = (oh * 60 + om) * (m.capturedView(u"sign") == u"-" ? -1 : 1);
        }
    }
    return makeDateTime(num(u"y"), num(u"mo"), num(u"d"), num(u"h"), num(u"mi"), num(u"s"),
                        fractionOf(m.capturedView(u"f")), offsetMinutes, zonelessAs);
}

// The extended form that servers and this program write ("2024-03-05T10:20:30.123Z"), read
// without a pattern because the cache holds several dates per message.
std::optional<IsoDateTime> parseIsoDateTimeExtended(QStringView s, Qt::TimeSpec zonelessAs)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    Fraction fraction;
    qsizetype p = 0;
    if (!digits(s, 0, 4, year) || s.size() < 10 || s[4] != u'-' || !digits(s, 5, 2, month) || s[7] != u'-'
        || !digits(s, 8, 2, day))
        return std::nullopt;
    p = 10;
    if (p < s.size() && (s[p] == u'T' || s[p] == u't' || s[p] == u' ')) {
        ++p;
        if (!digits(s, p, 2, hour) || p + 2 >= s.size() || s[p + 2] != u':' || !digits(s, p + 3, 2, minute))
            return std::nullopt;
        p += 5;
        if (p < s.size() && s[p] == u':') {
            if (!digits(s, p + 1, 2, second))
                return std::nullopt;
            p += 3;
            if (p < s.size() && (s[p] == u'.' || s[p] == u',')) {
                ++p;
                const qsizetype start = p;
                while (p < s.size() && s[p] >= u'0' && s[p] <= u'9')
                    ++p;
                if (p == start)
                    return std::nullopt;
                fraction = fractionOf(s.sliced(start, p - start));
            }
        }
    }
    // Zone designator.
    std::optional<int> offsetMinutes;
    if (p < s.size()) {
        if (p == 10) // a zone needs a time
            return std::nullopt;
        const char16_t c = s[p].unicode();
        if (c == u'Z' || c == u'z') {
            offsetMinutes = 0;
            ++p;
        } else if (c == u'+' || c == u'-') {
            int oh = 0, om = 0;
            if (!digits(s, p + 1, 2, oh))
                return std::nullopt;
            p += 3;
            if (p < s.size()) {
                if (s[p] == u':')
                    ++p;
                if (!digits(s, p, 2, om))
                    return std::nullopt;
                p += 2;
            }
            if (oh > 23 || om > 59)
                return std::nullopt;
            offsetMinutes = (oh * 60 + om) * (c == u'-' ? -1 : 1);
        } else {
            return std::nullopt;
        }
        if (p != s.size())
            return std::nullopt;
    }

    return makeDateTime(year, month, day, hour, minute, second, fraction, offsetMinutes, zonelessAs);
}

} // namespace

std::optional<IsoDateTime> parseIsoDateTimePrecise(QStringView s, Qt::TimeSpec zonelessAs)
{
    if (auto t = parseIsoDateTimeExtended(s, zonelessAs))
        return t;
    return parseIsoDateTimeGeneral(s, zonelessAs);
}

std::optional<QDateTime> parseIsoDateTime(QStringView s, Qt::TimeSpec zonelessAs)
{
    if (auto t = parseIsoDateTimePrecise(s, zonelessAs))
        return t->at;
    return std::nullopt;
}

QString formatIsoUtc(const QDateTime& dateTime, int micros)
{
    const qint64 ms = dateTime.toMSecsSinceEpoch();
    qint64 days = ms / kMsPerDay;
    qint64 rem = ms % kMsPerDay;
    if (rem < 0) {
        rem += kMsPerDay;
        --days;
    }
    const QDate date = QDate::fromJulianDay(days + kJulianDayOfEpoch);
    const int y = date.year();
    const bool withMicros = micros > 0 && micros < 1000;
    if (y < 1 || y > 9999) {
        // The expanded form the reader takes back: a sign and at least four digits of the year
        // as QDate counts it (no year 0: -1 is the year before 1).
        QString text = (y < 0 ? QStringLiteral("-") : QStringLiteral("+"))
                       + QStringLiteral("%1").arg(qAbs(qint64(y)), 4, 10, QLatin1Char('0'))
                       + QStringLiteral("-%1-%2T%3:%4:%5.%6")
                             .arg(date.month(), 2, 10, QLatin1Char('0'))
                             .arg(date.day(), 2, 10, QLatin1Char('0'))
                             .arg(rem / 3'600'000, 2, 10, QLatin1Char('0'))
                             .arg(rem / 60'000 % 60, 2, 10, QLatin1Char('0'))
                             .arg(rem / 1000 % 60, 2, 10, QLatin1Char('0'))
                             .arg(rem % 1000, 3, 10, QLatin1Char('0'));
        if (withMicros)
            text += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
        return text + u'Z';
    }
    char buf[27];
    auto put = [&](int pos, qint64 value, int width) {
        for (int i = width - 1; i >= 0; --i) {
            buf[pos + i] = char('0' + value % 10);
            value /= 10;
        }
    };
    put(0, y, 4);
    buf[4] = '-';
    put(5, date.month(), 2);
    buf[7] = '-';
    put(8, date.day(), 2);
    buf[10] = 'T';
    put(11, rem / 3'600'000, 2);
    buf[13] = ':';
    put(14, rem / 60'000 % 60, 2);
    buf[16] = ':';
    put(17, rem / 1000 % 60, 2);
    buf[19] = '.';
    put(20, rem % 1000, 3);
    if (!withMicros) {
        buf[23] = 'Z';
        return QString::fromLatin1(buf, 24);
    }
    put(23, micros, 3);
    buf[26] = 'Z';
    return QString::fromLatin1(buf, 27);
}

} // namespace lv
