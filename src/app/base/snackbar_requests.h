#pragma once

#include <QtCore/QMetaType>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <chrono>
#include <optional>

namespace tallyhorn {

// A message that a service or the controller wants shown to the user as a snackbar. The
// services have no window; the user interface subscribes and shows each request.
struct SnackbarRequest {
    enum class Kind {
        show,   // an ordinary message
        error,  // drawn in the error colours
    };
    enum class Position { defaultPosition, bottom };

    Kind kind = Kind::show;
    QString title;
    QString message;
    std::optional<std::chrono::milliseconds> duration;  // absent: the snackbar's own default
    Position position = Position::defaultPosition;

    friend bool operator==(const SnackbarRequest&, const SnackbarRequest&) = default;
};

// The queue head of snackbar requests: every request is emitted once through `requested` and
// kept as `last` (for screens that connect late and for tests).
class SnackbarRequests : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void request(SnackbarRequest request);
    void show(const QString& title, const QString& message, std::optional<std::chrono::milliseconds> duration = {},
              SnackbarRequest::Position position = SnackbarRequest::Position::defaultPosition);
    void error(const QString& title, const QString& message, std::optional<std::chrono::milliseconds> duration = {},
               SnackbarRequest::Position position = SnackbarRequest::Position::defaultPosition);

    const std::optional<SnackbarRequest>& last() const { return last_; }
    int count() const { return count_; }

signals:
    void requested(const tallyhorn::SnackbarRequest& request);

private:
    std::optional<SnackbarRequest> last_;
    int count_ = 0;
};

}  // namespace tallyhorn

Q_DECLARE_METATYPE(tallyhorn::SnackbarRequest)
