#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <optional>

class QIODevice;

namespace tallyhorn {

// One request to the overlay's listener, as its handler sees it.
struct OverlayRequest {
    QByteArray method;  // as sent
    QString path;       // decoded, without the query
    QString query;      // as sent (encoded)
    QByteArray host;
    QByteArray origin;
};

// A request head read: the request and what the listener must know of the rest.
struct OverlayRequestHead {
    OverlayRequest request;
    // The body's length; past `maxBody` for a length that is not a whole number or is negative.
    qint64 contentLength = 0;
    bool chunked = false;
    bool close = false;  // the connection ends after the answer
};

// Reads a complete request head: the request line and the header lines, as sent, without the
// blank line that ends it. Nothing when the request line is not "METHOD TARGET HTTP/1.x".
std::optional<OverlayRequestHead> readOverlayRequestHead(const QByteArray& head, qint64 maxBody);

// Where reading a request head from a connection stands.
enum class OverlayHeadProgress {
    waiting,   // the head is not complete yet: more bytes must arrive
    complete,  // `head` holds a whole head, its ending blank line included
    tooLarge,  // the head would pass `maxHeadBytes`: answered 431 and closed
};

// Reads the lines of a request head from `in` into `head`, a line at a time, so that nothing
// past the head is taken before it is judged. Blank lines before a request line are dropped.
// Every pass takes at least one byte or returns, so no head of any length can keep it turning.
OverlayHeadProgress readOverlayHeadLines(QIODevice& in, QByteArray& head, qsizetype maxHeadBytes);

}  // namespace tallyhorn
