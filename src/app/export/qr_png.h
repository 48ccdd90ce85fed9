#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include "app/util/future.h"

namespace tallyhorn {

// The QR code of a share or join link as an 800 by 800 RGBA PNG: byte mode, error correction
// level M, the smallest version that holds the text, black modules on white with a quiet zone
// of four modules. The same text always gives the same bytes.
class QrPng {
public:
    static constexpr int imageSize = 800;

    // The symbol's module count (4 x version + 17); throws with the encoder's error when the
    // text does not fit a version-40 symbol.
    static int moduleCount(const QString& text);
    // The PNG bytes; throws as moduleCount does, or "Failed to generate QR code image".
    static QByteArray render(const QString& text);
};

// The PNG bytes of the QR code of `text` (see QrPng), as a future that fails as QrPng::render.
Future<QByteArray> renderQrPng(const QString& text);

}  // namespace tallyhorn
