#pragma once
// ISO 8601 date-times as the records read and write them.
//
// Reading: "yyyy-MM-dd", optionally followed by "T" (or a space) and "HH", ":mm", ":ss" and a
// fraction of a second of any length, optionally followed by "Z", "+HH:mm", "+HHmm" or "+HH" (or
// "-"), with or without a space before it. The basic format without "-" and ":" separators
// ("20240305T102030Z") and a signed or six-digit year are read as well, but one text is in one of
// the two formats throughout: a date or time that mixes them ("2025-0301", "19:1816") is refused.
// A text without a zone designator is read in zonelessAs (local time for messages). None when the
// text is not such a date-time or names an impossible date or time (month 13, February 30, hour 24).
//
// QDateTime holds milliseconds; the next three digits of the fraction (the microseconds below the
// millisecond, 0 to 999) are given beside it, and digits after those are dropped.

#include <QDateTime>
#include <QString>
#include <QStringView>
#include <optional>

namespace lv {

struct IsoDateTime {
    QDateTime at;   // to the millisecond
    int micros = 0; // 0..999: the microseconds below the millisecond
};

std::optional<IsoDateTime> parseIsoDateTimePrecise(QStringView text, Qt::TimeSpec zonelessAs = Qt::LocalTime);
// parseIsoDateTimePrecise() without the microseconds.
std::optional<QDateTime> parseIsoDateTime(QStringView text, Qt::TimeSpec zonelessAs = Qt::LocalTime);

// UTC ISO 8601 with milliseconds and a trailing "Z": "2026-01-02T03:04:05.006Z"; with micros
// (0..999) not zero, three more digits follow the milliseconds: "2026-01-02T03:04:05.006250Z".
QString formatIsoUtc(const QDateTime& dateTime, int micros = 0);

} // namespace lv
