/*
 * Turns a text into a QR symbol and paints that symbol into the bytes of a PNG. The text becomes a
 * grid of dark and light modules through libqrencode, the dark ones are painted black into a white
 * RGBA buffer, and the buffer is packed with zlib and wrapped in PNG chunks. Nothing is kept
 * between calls. Inner steps report failure by throwing, and the future-returning function at the
 * end turns whatever was thrown into a failed future.
 */
#include "app/export/qr_png.h"

#include <qrencode.h>
#include <zlib.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tallyhorn {
namespace {

struct QrSymbol {
    int width = 0;
    std::vector<bool> dark;  // row by row
};

QrSymbol encode(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    // The encoder gives its reason through errno, so an older value is cleared first, and the new
    // one is copied below before building the message can change it.
    errno = 0;
    // Version 0: the smallest that holds the data at level M; 8-bit (byte) mode.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(bytes.size(), reinterpret_cast<const unsigned char*>(bytes.constData()), 0, QR_ECLEVEL_M), &QRcode_free);
    if (!code) {
        const int err = errno;
        throw std::runtime_error(err == ERANGE ? "Input data too long for a QR code" : std::string("QR encoding failed: ") + std::strerror(err));
    }
    QrSymbol symbol;
    symbol.width = code->width;
    symbol.dark.resize(static_cast<std::size_t>(code->width) * code->width);
    // Each byte of the encoder's data carries several flags; the lowest bit says whether the
    // module is dark.
    for (int i = 0; i < code->width * code->width; ++i) symbol.dark[static_cast<std::size_t>(i)] = (code->data[i] & 1) != 0;
    return symbol;
}

// Most significant byte first, as PNG requires: 800 goes out as 00 00 03 20.
void putU32(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v >> 24));
    out.push_back(static_cast<char>(v >> 16));
    out.push_back(static_cast<char>(v >> 8));
    out.push_back(static_cast<char>(v));
}

void chunk(std::string& out, const char* type, const std::string& data) {
    // The length counts the data alone, while the checksum covers type and data but not the
    // length.
    putU32(out, static_cast<std::uint32_t>(data.size()));
    std::string body(type, 4);
    body += data;
    out += body;
    putU32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// A minimal RGBA PNG writer: one IDAT, filter 0 on every row.
QByteArray encodePng(const std::vector<unsigned char>& rgba, int width, int height) {
    std::string raw;
    raw.reserve(static_cast<std::size_t>(height) * (1 + width * 4));
    for (int y = 0; y < height; ++y) {
        raw.push_back('\0');
        raw.append(reinterpret_cast<const char*>(&rgba[static_cast<std::size_t>(y) * width * 4]), static_cast<std::size_t>(width) * 4);
    }
    // compressBound gives the worst case; compress2 then overwrites packedSize with the real size,
    // and the resize below cuts off the unused end.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
                  static_cast<uLong>(raw.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
        throw std::runtime_error("Failed to generate QR code image");
    packed.resize(packedSize);

    std::string out("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    putU32(header, static_cast<std::uint32_t>(width));
    putU32(header, static_cast<std::uint32_t>(height));
    header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no filter choice, no interlace
    chunk(out, "IHDR", header);
    chunk(out, "IDAT", packed);
    chunk(out, "IEND", std::string());
    return QByteArray(out.data(), static_cast<qsizetype>(out.size()));
}

}  // namespace

int QrPng::moduleCount(const QString& text) { return encode(text).width; }

QByteArray QrPng::render(const QString& text) {
    const QrSymbol symbol = encode(text);
    const int n = symbol.width;
    // For n = 21 the shift is 3200 / 29 = 110.34 and the side 579.31; 27.59 pixels a module round
    // to 27.5, which puts the origin at 111.25. The 3200 is four times imageSize, so the two must
    // change together.
    const double shift = 3200.0 / (n + 8);           // four module units of the quiet zone
    const double side = imageSize - 2 * shift;        // the square the symbol is painted into
    const double module = std::round(side / n * 2.0) / 2.0;  // to the nearest half pixel
    const double origin = shift + (side - module * n) / 2.0; // centred; the remainder split evenly

    std::vector<unsigned char> rgba(static_cast<std::size_t>(imageSize) * imageSize * 4, 0xFF);
    // Module edges on the pixel grid: neighbouring modules share an edge, so no gaps appear.
    std::vector<int> edge(static_cast<std::size_t>(n) + 1);
    // With origin 111.25 and module 27.5 the first edges are 111, 139 and 166: modules come out 28
    // or 27 pixels wide but still touch.
    for (int i = 0; i <= n; ++i) edge[static_cast<std::size_t>(i)] = static_cast<int>(std::lround(origin + i * module));
    for (int row = 0; row < n; ++row) {
        for (int col = 0; col < n; ++col) {
            if (!symbol.dark[static_cast<std::size_t>(row) * n + col]) continue;
            for (int y = edge[row]; y < edge[row + 1]; ++y) {
                unsigned char* p = &rgba[(static_cast<std::size_t>(y) * imageSize + edge[col]) * 4];
                // Only the colour bytes are cleared; alpha keeps the 0xFF of the fill, so the
                // module is opaque.
                for (int x = edge[col]; x < edge[col + 1]; ++x, p += 4) p[0] = p[1] = p[2] = 0;
            }
        }
    }
    return encodePng(rgba, imageSize, imageSize);
}

Future<QByteArray> renderQrPng(const QString& text) {
    try {
        return Future<QByteArray>::ready(QrPng::render(text));
    } catch (...) {
        return Future<QByteArray>::failed(std::current_exception());
    }
}

}  // namespace tallyhorn
