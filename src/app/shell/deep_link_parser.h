#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <optional>

namespace tallyhorn {

// The rules that decide what a link of the "tallyhorn://" scheme or of the maker's web domain
// is and what it carries. Import texts that cannot be read throw FormatError with the message
// the user's log shows.
class DeepLinkParser {
public:
    static constexpr qsizetype maxForceCodeLength = 65536;
    static constexpr qsizetype maxPayloadLength = 65536;
    static constexpr qsizetype maxInflatedBytes = 524288;
    static constexpr qsizetype maxListNameLength = 200;
    static constexpr qsizetype maxJoinCodeLength = 32;

    // The maker's web domain (TALLYHORN_WEB_DOMAIN, else the deployed default).
    static QString webDomain();

    static bool isImportUri(const QUrl& uri);
    // The join code of a live-game link (1 to 32 characters after trimming), else nothing.
    static std::optional<QString> liveCodeFromUri(const QUrl& uri);
    // The import text of an import link; throws FormatError.
    static QString importTextFromUri(const QUrl& uri);
    // The list name (1 to 200 characters after trimming), else nothing.
    static std::optional<QString> listNameFromUri(const QUrl& uri);
    // The sending site, unchanged, else nothing.
    static std::optional<QString> sourceOf(const QUrl& uri);

    // The value of a query key after the usual form decoding (percent-escapes resolved, "+" read
    // as a blank); nothing when the key is absent.
    static std::optional<QString> queryValue(const QUrl& uri, const QString& key);
    // A companion-game force code occurs somewhere in `text`.
    static bool looksLikeDruForceCode(const QString& text);

    // Inflates zlib data, stopping as soon as the output passes `limit` bytes. Nothing when the
    // data is not a complete zlib stream; `tooLarge` is set when the limit stopped it.
    static std::optional<QByteArray> inflateLimited(const QByteArray& compressed, qsizetype limit, bool& tooLarge);

private:
    static bool addresses(const QUrl& uri, const QString& action);
};

}  // namespace tallyhorn
