// Bytes sent to the overlay's loopback listener by any page or program on the machine, of any
// length, arriving in pieces: they are read through the listener's own head-reading loop, and
// each complete head is read. The loop ends on every input, never holds a head past its limit
// and never takes a byte past a head; a head reads as a request or as nothing (answered 400);
// the body length it gives is never negative, so the listener's bound on bodies holds.

#include "app/overlay/overlay_request_head.h"
#include "fuzz_support.h"

#include <QtCore/QBuffer>
#include <QtCore/QByteArray>

#include <algorithm>

namespace {

constexpr qint64 kOverlayMaxBody = 1024;
constexpr qsizetype kOverlayMaxHead = 16 * 1024;

// Reads one complete head; gives the body bytes that follow it, or -1 when the connection ends.
qint64 overlayHead(const QByteArray& head) {
    const auto read = tallyhorn::readOverlayRequestHead(head, kOverlayMaxBody);
    if (!read) return -1;  // answered 400
    if (read->contentLength < 0) tallyhorn::fuzz::broken("a request head gives a negative body length");
    (void)read->request.path.toUtf8();
    (void)read->request.query.toUtf8();
    if (read->chunked || read->contentLength > kOverlayMaxBody) return -1;  // answered 413
    return read->close ? -1 : read->contentLength;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tallyhorn;
    fuzz::silenceLog();
    if (size == 0) return 0;
    // The first byte chooses the size of the pieces the bytes arrive in.
    const qsizetype piece = 64 + static_cast<qsizetype>(data[0]) * 64;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    // Short inputs are also repeated, so that heads far past the limit are met.
    const QByteArray stream = bytes.size() < 512 && data[0] % 2 ? bytes.repeated(64) : bytes;

    QByteArray pending;  // arrived and not yet read, as in the socket's buffer
    QByteArray head;
    qint64 bodyToDrop = 0;
    for (qsizetype start = 0; start < stream.size(); start += piece) {
        pending += stream.mid(start, piece);
        QBuffer in(&pending);
        in.open(QIODevice::ReadOnly);
        while (true) {
            if (bodyToDrop > 0) {
                bodyToDrop -= in.read(bodyToDrop).size();
                if (bodyToDrop > 0) break;
            }
            const qint64 before = in.pos();
            const OverlayHeadProgress progress = readOverlayHeadLines(in, head, kOverlayMaxHead);
            if (head.size() > kOverlayMaxHead) fuzz::broken("the reading loop holds a head past its limit");
            if (progress == OverlayHeadProgress::tooLarge) return 0;  // answered 431, closed
            if (progress == OverlayHeadProgress::waiting) break;
            if (in.pos() == before) fuzz::broken("a complete head was read from no bytes");
            if (!head.endsWith('\n')) fuzz::broken("a complete head does not end its line");
            const qint64 body = overlayHead(head);
            head.clear();
            if (body < 0) return 0;
            bodyToDrop = body;
        }
        pending.remove(0, in.pos());
        if (pending.size() > 2 * kOverlayMaxHead + piece) fuzz::broken("bytes pile up unread");
    }
    if (!head.trimmed().isEmpty()) (void)readOverlayRequestHead(head, kOverlayMaxBody);  // a head cut short
    return 0;
}
