/*
 * Turns colour texts into QColor values and back. The public parser wraps a private one that
 * throws on an unreadable number, so callers get white and a log entry instead of an exception.
 * The hex, rgba and rgb forms all meet in one helper that masks each channel.
 */
#include "ui/settings/overlay_colors.h"

#include "core/util/log.h"

#include <QtCore/QRegularExpression>

#include <cmath>
#include <stdexcept>

namespace tallyhorn {
namespace {

const QColor white = QColor::fromRgba(0xFFFFFFFFu);

// Only the low 8 bits of a channel count, as the pages' own reader does.
int channel(long long value) { return static_cast<int>(value & 0xFF); }

// The patterns let through digits of any count, so a run too long for a long long still arrives
// here and throws; parseColor turns that into white.
long long decimal(const QString& digits) {
    bool ok = false;
    const long long value = digits.toLongLong(&ok);
    if (!ok) throw std::invalid_argument("not a number: " + digits.toStdString());
    return value;
}

QColor argb(long long a, long long r, long long g, long long b) {
    return QColor(channel(r), channel(g), channel(b), channel(a));
}

QColor parse(const QString& text) {
    if (text.startsWith(QLatin1Char('#'))) {
        QString hex = text;
        hex.remove(QLatin1Char('#'));
        if (hex.size() == 6 || hex.size() == 8) {
            bool ok = true;
            // Checked by hand because the number reader on its own could also take a prefix or
            // sign.
            for (const QChar c : hex) ok = ok && (c.isDigit() || (c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')));
            const unsigned long long value = ok ? hex.toULongLong(&ok, 16) : 0;
            if (!ok) throw std::invalid_argument("not a hexadecimal number: " + hex.toStdString());
            const long long alpha = hex.size() == 6 ? 0xFF : static_cast<long long>(value >> 24);
            // The shifted values still carry the higher channels, which argb masks off.
            // "#80FF0000" gives 0x80 as alpha; shifting by 16 leaves 0x80FF, whose low byte 0xFF
            // is red.
            return argb(alpha, static_cast<long long>(value >> 16), static_cast<long long>(value >> 8),
                        static_cast<long long>(value));
        }
    }
    if (text.startsWith(QLatin1String("rgba"))) {
        static const QRegularExpression rgba(QStringLiteral(R"(rgba\((\d+),\s*(\d+),\s*(\d+),\s*([\d.]+)\))"));
        if (const QRegularExpressionMatch m = rgba.match(text); m.hasMatch()) {
            bool ok = false;
            const double opacity = m.captured(4).toDouble(&ok);
            if (!ok) throw std::invalid_argument("not a decimal number: " + m.captured(4).toStdString());
            // std::llround rounds halves away from zero: 0.5 gives 128.
            return argb(std::llround(opacity * 255.0), decimal(m.captured(1)), decimal(m.captured(2)),
                        decimal(m.captured(3)));
        }
    }
    if (text.startsWith(QLatin1String("rgb"))) {
        static const QRegularExpression rgb(QStringLiteral(R"(rgb\((\d+),\s*(\d+),\s*(\d+)\))"));
        if (const QRegularExpressionMatch m = rgb.match(text); m.hasMatch())
            return argb(0xFF, decimal(m.captured(1)), decimal(m.captured(2)), decimal(m.captured(3)));
    }
    // Reached without an exception, so nothing is logged: an unknown form, or a '#' text with
    // neither 6 nor 8 digits.
    return white;
}

}  // namespace

QColor OverlayColors::parseColor(const QString& text) {
    try {
        return parse(text);
    } catch (const std::exception& e) {
        Log::error("Error parsing color: " + text.toStdString() + " - " + e.what());
        return white;
    }
}

// Two decimals are coarser than 255 alpha steps: 127 and 128 both give "0.50", which parseColor
// reads back as 128.
QString OverlayColors::colorToRgbaString(const QColor& colour) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(QString::number(colour.alpha() / 255.0, 'f', 2));
}

}  // namespace tallyhorn
