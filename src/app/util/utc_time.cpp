/*
 * Converts between microsecond stamps and ISO-8601 text. QDateTime carries only milliseconds, so
 * both directions handle the finer digits apart from it and join them at the end.
 */
#include "app/util/utc_time.h"

#include <QtCore/QDateTime>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimeZone>

namespace tallyhorn {

QString UtcTime::toIso8601() const {
    const std::int64_t ms = millis();
    // millis() rounds down, so this stays within 0 to 999 before 1970 too: micros -1 gives ms -1
    // and 999 here.
    const int subMillis = static_cast<int>(micros - ms * 1000);
    QString text = QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toString("yyyy-MM-dd'T'HH:mm:ss.zzz");
    if (subMillis != 0) text += QString::number(subMillis).rightJustified(3, QLatin1Char('0'));
    return text + QLatin1Char('Z');
}

std::optional<UtcTime> UtcTime::parseIso8601(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4}-\d{2}-\d{2})[T ](\d{2}):(\d{2})(?::(\d{2}))?(?:[.,](\d+))?\s*(Z|z|[+-]\d{2}(?::?\d{2})?)?$)"));
    const auto m = pattern.match(text.trimmed());
    if (!m.hasMatch()) return std::nullopt;
    const QDate date = QDate::fromString(m.captured(1), Qt::ISODate);
    const int hours = m.captured(2).toInt();
    const int minutes = m.captured(3).toInt();
    const int seconds = m.captured(4).isEmpty() ? 0 : m.captured(4).toInt();
    // The pattern checks only digit counts; QDate and QTime reject values such as month 13 or hour
    // 25.
    const QTime time(hours, minutes, seconds);
    if (!date.isValid() || !time.isValid()) return std::nullopt;

    // Digits past the sixth are cut and short fractions padded on the right: "5" becomes 500000.
    QString fraction = m.captured(5).left(6);
    const int fractionMicros = fraction.isEmpty() ? 0 : fraction.leftJustified(6, QLatin1Char('0')).toInt();

    QDateTime dateTime;
    const QString zone = m.captured(6);
    if (zone.isEmpty()) {
        dateTime = QDateTime(date, time, Qt::LocalTime);
    } else if (zone.compare(QLatin1String("Z"), Qt::CaseInsensitive) == 0) {
        dateTime = QDateTime(date, time, QTimeZone::utc());
    } else {
        QString digits = zone.mid(1);
        digits.remove(QLatin1Char(':'));
        const int offsetHours = digits.left(2).toInt();
        const int offsetMinutes = digits.size() > 2 ? digits.mid(2, 2).toInt() : 0;
        int offset = offsetHours * 3600 + offsetMinutes * 60;
        // Negated after hours and minutes are summed, so the sign covers both: "-03:30" gives
        // -12600 seconds.
        if (zone.startsWith(QLatin1Char('-'))) offset = -offset;
        dateTime = QDateTime(date, time, QTimeZone(offset));
    }
    if (!dateTime.isValid()) return std::nullopt;
    // The QDateTime holds whole seconds, so the fraction is added in full, before 1970 as well.
    return UtcTime{dateTime.toMSecsSinceEpoch() * 1000 + fractionMicros};
}

}  // namespace tallyhorn
