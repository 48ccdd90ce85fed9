#pragma once

#include <QtCore/QString>

#include <string>
#include <string_view>

namespace tallyhorn {

// The one crossing between the core's UTF-8 strings and Qt's texts.
inline QString toQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
inline std::string toStdString(const QString& text) { return text.toStdString(); }

}  // namespace tallyhorn
