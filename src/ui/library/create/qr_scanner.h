#pragma once

// Qt headers first (moc reads this header in C++17 mode).
#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtGui/QImage>
#include <QtWidgets/QDialog>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;

namespace tallyhorn {

// Why a camera gave no picture.
enum class CameraErrorKind { permissionDenied, unavailable };

// What the platform reports about a camera that failed, by code, never by message text.
struct CameraFailureFacts {
    // Qt's camera permission where the Qt version has the permission API (6.5 on), else none.
    std::optional<bool> permissionGranted;
    // The errno of opening the camera's video device node (0: it opened, or no device node).
    int deviceErrno = 0;
};
// A refused permission, or a device node that refuses access (EACCES, EPERM), is a denied
// permission; anything else leaves the camera unavailable.
CameraErrorKind classifyCameraFailure(const CameraFailureFacts& facts);
// The errno of opening a video device node such as "/dev/video0" for reading and writing, as a
// capture does (0 when it opens, or when `deviceId` names no device node).
int videoDeviceAccessError(const QByteArray& deviceId);

// A source of camera frames. The desktop one reads the system camera through Qt Multimedia;
// tests feed frames by hand.
class CameraFrameSource : public QObject {
    Q_OBJECT
public:
    // Starts delivering frames; false (after `failed`) when the camera cannot start.
    virtual bool start() = 0;
    virtual void stop() = 0;

signals:
    void frame(const QImage& image);
    // `code` names the error ("CameraError", ...).
    void failed(CameraErrorKind kind, const QString& code);

protected:
    // Tells the failure, its kind told by the facts.
    void fail(const CameraFailureFacts& facts, const QString& code);
};

// The system's default camera. A refused camera is a denied camera permission (where Qt has the
// permission API) or an access error on the video device.
class QtCameraFrameSource : public CameraFrameSource {
    Q_OBJECT
public:
    QtCameraFrameSource();
    ~QtCameraFrameSource() override;
    bool start() override;
    void stop() override;

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

// The texts of the QR codes in a picture, in the order found (raw values may be empty).
std::vector<std::string> decodeQrCodes(const QImage& image);

// The scanner: the live picture 400 pixels high on black, a close button and the caption
// "Point camera at QR code". The first non-empty code read closes it with that text.
class QrScannerDialog : public QDialog {
    Q_OBJECT
public:
    QrScannerDialog(CameraFrameSource& source, QWidget* parent = nullptr);

    // The kept text, or nothing (closed by hand, or no code read yet).
    const std::optional<QString>& result() const { return result_; }
    QLabel* errorLabel() const { return error_; }
    // One detection: the first non-empty raw value is kept and the dialog closes.
    void onDetection(const std::vector<std::string>& values);

private:
    void onFrame(const QImage& image);
    void onFailed(CameraErrorKind kind, const QString& code);

    QLabel* picture_;
    QLabel* error_;
    std::optional<QString> result_;
};

// The camera error texts shown in place of the picture.
QString cameraErrorText(CameraErrorKind kind, const QString& code);

}  // namespace tallyhorn
