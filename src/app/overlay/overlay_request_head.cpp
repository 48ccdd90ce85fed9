#include "app/overlay/overlay_request_head.h"

#include <algorithm>

#include <QtCore/QIODevice>
#include <QtCore/QList>
#include <QtCore/QUrl>

namespace tallyhorn {

std::optional<OverlayRequestHead> readOverlayRequestHead(const QByteArray& head, qint64 maxBody) {
    const QList<QByteArray> lines = head.trimmed().split('\n');
    const QList<QByteArray> parts = lines.front().trimmed().split(' ');
    if (parts.size() != 3 || !parts[2].startsWith("HTTP/1.")) return std::nullopt;
    OverlayRequestHead out;
    OverlayRequest& request = out.request;
    request.method = parts[0];
    const QUrl target = QUrl::fromEncoded(parts[1]);
    request.path = target.path(QUrl::FullyDecoded);
    request.query = target.query(QUrl::FullyEncoded);
    out.close = parts[2] == "HTTP/1.0";
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray header = lines[i].trimmed();
        const qsizetype colon = header.indexOf(':');
        if (colon <= 0) continue;
        const QByteArray name = header.left(colon).trimmed().toLower();
        const QByteArray value = header.mid(colon + 1).trimmed();
        if (name == "host") request.host = value;
        else if (name == "origin") request.origin = value;
        else if (name == "content-length") {
            bool ok = false;
            out.contentLength = value.toLongLong(&ok);
            if (!ok || out.contentLength < 0) out.contentLength = maxBody + 1;
        } else if (name == "transfer-encoding") out.chunked = true;
        else if (name == "connection") out.close = out.close ? value.toLower() != "keep-alive" : value.toLower() == "close";
    }
    return out;
}

OverlayHeadProgress readOverlayHeadLines(QIODevice& in, QByteArray& head, qsizetype maxHeadBytes) {
    while (true) {
        if (!in.canReadLine())
            return in.bytesAvailable() + head.size() > maxHeadBytes ? OverlayHeadProgress::tooLarge : OverlayHeadProgress::waiting;
        // A whole line is waiting: with no room left it cannot fit. readLine(n) takes at most
        // n - 1 bytes, the room left, so a line read without its end did not fit either.
        const qsizetype room = maxHeadBytes - head.size();
        if (room <= 0) return OverlayHeadProgress::tooLarge;
        // The line's end is looked for in a window that doubles: reading with the whole room as
        // the bound would allocate the room for every line, a flood of blank lines included.
        qsizetype want = std::min<qsizetype>(room + 1, 256);
        qsizetype length = -1;
        while (true) {
            const QByteArray peeked = in.peek(want);
            if (const qsizetype end = peeked.indexOf('\n'); end >= 0) {
                length = end + 1;
                break;
            }
            if (want > room || peeked.size() < want) break;
            want = std::min<qsizetype>(want * 2, room + 1);
        }
        if (length < 0 || length > room) return OverlayHeadProgress::tooLarge;
        const QByteArray line = in.read(length);
        head += line;
        if (head.size() > maxHeadBytes || !line.endsWith('\n')) return OverlayHeadProgress::tooLarge;
        if (line != "\r\n" && line != "\n") continue;
        if (head.trimmed().isEmpty()) {
            head.clear();
            continue;
        }
        return OverlayHeadProgress::complete;
    }
}

}  // namespace tallyhorn
