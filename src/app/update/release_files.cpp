#include "app/update/release_files.h"

#include <QtCore/QList>
#include <QtCore/QRegularExpression>
#include <QtCore/QStringDecoder>
#include <QtCore/QStringList>

#include <algorithm>
#include <stdexcept>

namespace tallyhorn {
namespace {

// The whole number a version part stands for, as its digits without leading zeros (so that long
// parts compare correctly without overflow); "" stands for 0.
QString releasePartNumber(const QString& part) {
    QString digits;
    for (QChar c : part)
        if (c >= '0' && c <= '9') digits += c;
    qsizetype start = 0;
    while (start < digits.size() && digits[start] == '0') ++start;
    return digits.mid(start);
}

QStringList releasePartNumbers(const QString& version) {
    QString text = version.trimmed();
    const qsizetype plus = text.indexOf('+');
    if (plus >= 0) text = text.left(plus);
    QStringList numbers;
    for (const QString& part : text.split('.')) numbers << releasePartNumber(part);
    return numbers;
}

int compareReleaseNumbers(const QString& a, const QString& b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

}  // namespace

QString readReleaseVersionFile(const QByteArray& body) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(body);
    if (decoder.hasError()) throw std::runtime_error("The release file is not valid UTF-8");
    return text.trimmed();
}

bool isNewerReleaseVersion(const QString& latest, const QString& current) {
    const QStringList a = releasePartNumbers(latest);
    const QStringList b = releasePartNumbers(current);
    const qsizetype length = std::max(a.size(), b.size());
    for (qsizetype i = 0; i < length; ++i) {
        const int order = compareReleaseNumbers(a.value(i), b.value(i));
        if (order != 0) return order > 0;
    }
    return false;
}

QString paddedReleaseVersion(const QString& version) {
    return version.split('.').size() == 3 ? version + QStringLiteral(".0") : version;
}

// The version comes from a file on an outside server and becomes part of an address and of file
// names: only the characters of a version may steer it.
QString checkedReleaseVersion(const QString& version) {
    static const QRegularExpression allowed(QStringLiteral("^[0-9A-Za-z][0-9A-Za-z._+-]{0,63}$"));
    if (!allowed.match(version).hasMatch() || version.contains(QStringLiteral("..")))
        throw std::invalid_argument("Not a release version: \"" + version.left(80).toStdString() + "\"");
    return version;
}

std::optional<QByteArray> readReleaseDigestFile(const QByteArray& text) {
    const QByteArray first = text.trimmed().split('\n').value(0).trimmed();
    const QByteArray token = first.simplified().split(' ').value(0).toLower();
    if (token.size() != 64) return std::nullopt;
    for (char c : token)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    return token;
}

}  // namespace tallyhorn
