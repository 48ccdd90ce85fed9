// Request heads sent to the overlay's loopback listener by any page or program on the machine:
// the bytes are cut into heads at their blank lines, as the listener reads them, and each head
// is read. A head reads as a request or as nothing (answered 400); the body length it gives is
// never negative, so the listener's bound on bodies holds.

#include "app/overlay/overlay_request_head.h"
#include "fuzz_support.h"

#include <QtCore/QByteArray>

namespace {

constexpr qint64 kOverlayMaxBody = 1024;
constexpr qsizetype kOverlayMaxHead = 16 * 1024;

void overlayHead(const QByteArray& head) {
    const auto read = tallyhorn::readOverlayRequestHead(head, kOverlayMaxBody);
    if (!read) return;
    if (read->contentLength < 0) tallyhorn::fuzz::broken("a request head gives a negative body length");
    (void)read->request.path.toUtf8();
    (void)read->request.query.toUtf8();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tallyhorn;
    fuzz::silenceLog();
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QByteArray head;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        end = end < 0 ? bytes.size() : end + 1;
        const QByteArray line = bytes.mid(start, end - start);
        start = end;
        head += line;
        if (head.size() > kOverlayMaxHead) return 0;  // answered 431
        if (line != "\r\n" && line != "\n") continue;
        if (head.trimmed().isEmpty()) {
            head.clear();
            continue;
        }
        overlayHead(head);
        head.clear();
    }
    if (!head.trimmed().isEmpty()) overlayHead(head);  // a head cut short, read as it stands
    return 0;
}
