/*
 * Carries camera frames to a decoded QR text: the video sink's frames become images, the source
 * emits them, and the dialog shows and decodes them until the first non-empty text closes it.
 * Failures take a parallel path: the permission state and the error from opening the device are
 * classified, emitted and shown as a message in place of the picture. The dialog only listens;
 * starting and stopping the source is left to the caller.
 */
#include "ui/library/create/qr_scanner.h"

#include "core/util/log.h"

#include <QtCore/QMetaEnum>
#include <QtCore/QtGlobal>
#include <QtGui/QPixmap>
#include <QtMultimedia/QCamera>
#include <QtMultimedia/QMediaCaptureSession>
#include <QtMultimedia/QMediaDevices>
#include <QtMultimedia/QVideoFrame>
#include <QtMultimedia/QVideoSink>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
#include <QtCore/QPermissions>
#include <QtWidgets/QApplication>
#endif

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

// Decoded texts come back as UTF-8 std::string rather than the older wide string.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

namespace tallyhorn {

// Destroyed from the bottom up: the sink, then the session, then the camera, so the camera
// outlives the session it is attached to.
struct QtCameraFrameSource::Parts {
    std::unique_ptr<QCamera> camera;
    QMediaCaptureSession session;
    QVideoSink sink;
};

QtCameraFrameSource::QtCameraFrameSource() : parts_(std::make_unique<Parts>()) {
    QObject::connect(&parts_->sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& f) {
        const QImage image = f.toImage();
        if (!image.isNull()) emit frame(image);
    });
}

QtCameraFrameSource::~QtCameraFrameSource() { stop(); }

namespace {

// Only a definite denial gives false; a permission not yet decided counts as true. Empty means it
// cannot be told, on Qt before 6.5 or without an application object.
std::optional<bool> cameraPermissionGranted() {
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    if (auto* app = qApp) return app->checkPermission(QCameraPermission{}) != Qt::PermissionStatus::Denied;
#endif
    return std::nullopt;
}

}  // namespace

// An unknown permission is an empty optional, which does not equal false, so the device error then
// decides: EACCES gives permissionDenied, EBUSY or 0 gives unavailable.
CameraErrorKind classifyCameraFailure(const CameraFailureFacts& facts) {
    if (facts.permissionGranted == false) return CameraErrorKind::permissionDenied;
    if (facts.deviceErrno == EACCES || facts.deviceErrno == EPERM) return CameraErrorKind::permissionDenied;
    return CameraErrorKind::unavailable;
}

// Opens the device node briefly just to learn the error; 0 means it opened or the id is no /dev/
// path. Non-blocking mode keeps the open from waiting on the device.
int videoDeviceAccessError(const QByteArray& deviceId) {
    if (!deviceId.startsWith("/dev/")) return 0;
    const int fd = ::open(deviceId.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
}

void CameraFrameSource::fail(const CameraFailureFacts& facts, const QString& code) {
    const CameraErrorKind kind = classifyCameraFailure(facts);
    Log::warning("Camera failed: " + code.toStdString() + (kind == CameraErrorKind::permissionDenied ? " (access refused)" : ""));
    emit failed(kind, code);
}

// False means only that there is no default camera. Later trouble, such as a refused device,
// arrives through the failed signal although this returned true.
bool QtCameraFrameSource::start() {
    const QCameraDevice device = QMediaDevices::defaultVideoInput();
    if (device.isNull()) {
        fail({cameraPermissionGranted(), 0}, QStringLiteral("NoCamera"));
        return false;
    }
    parts_->camera = std::make_unique<QCamera>(device);
    const QByteArray id = device.id();
    QObject::connect(parts_->camera.get(), &QCamera::errorOccurred, this, [this, id](QCamera::Error error, const QString&) {
        // The error's name and the platform's codes decide; the message text is the backend's.
        const char* name = QMetaEnum::fromType<QCamera::Error>().valueToKey(error);
        // A value without a name in the enum gives a null key, hence the fallback code.
        fail({cameraPermissionGranted(), videoDeviceAccessError(id)}, QString::fromLatin1(name ? name : "CameraError"));
    });
    parts_->session.setCamera(parts_->camera.get());
    parts_->session.setVideoSink(&parts_->sink);
    // Started last, once the session links it to the sink.
    parts_->camera->start();
    return true;
}

void QtCameraFrameSource::stop() {
    // May run before any start and more than once: the destructor calls it again after the scanner
    // flow has.
    if (parts_ && parts_->camera) parts_->camera->stop();
}

std::vector<std::string> decodeQrCodes(const QImage& image) {
    if (image.isNull()) return {};
    const QImage rgbx = image.convertToFormat(QImage::Format_RGBX8888);
    // The view borrows the pixels, so the converted image must live until the reading is done; its
    // four bytes per pixel match the RGBX layout named here.
    const ZXing::ImageView view(rgbx.constBits(), rgbx.width(), rgbx.height(), ZXing::ImageFormat::RGBX,
                                static_cast<int>(rgbx.bytesPerLine()));
    std::vector<std::string> out;
    for (const auto& result : ZXing::ReadBarcodes(view, ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode)))
        if (result.isValid()) out.push_back(result.text());
    return out;
}

QString cameraErrorText(CameraErrorKind kind, const QString& code) {
    if (kind == CameraErrorKind::permissionDenied)
        return QStringLiteral("Camera permission denied. Allow camera access for Tallyhorn in your device settings, then try again.");
    return QStringLiteral("Camera unavailable (") + code + QStringLiteral("). Close this dialog and try again.");
}

QrScannerDialog::QrScannerDialog(CameraFrameSource& source, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("qrScannerDialog"));
    setModal(true);
    setStyleSheet(QStringLiteral("#qrScannerDialog { background: black; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* box = new QWidget(this);
    box->setFixedHeight(400);
    box->setMinimumWidth(320);
    auto* boxLayout = new QVBoxLayout(box);
    auto* close = new QPushButton(QStringLiteral("\u2715"), box);
    close->setObjectName(QStringLiteral("qrScannerClose"));
    close->setStyleSheet(QStringLiteral("color: white; background: transparent; border: none; font-size: 18px;"));
    boxLayout->addWidget(close, 0, Qt::AlignRight | Qt::AlignTop);
    picture_ = new QLabel(box);
    picture_->setObjectName(QStringLiteral("qrScannerPicture"));
    picture_->setAlignment(Qt::AlignCenter);
    boxLayout->addWidget(picture_, 1);
    error_ = new QLabel(box);
    error_->setObjectName(QStringLiteral("qrScannerError"));
    error_->setStyleSheet(QStringLiteral("color: white; font-size: 14pt; margin: 24px;"));
    error_->setWordWrap(true);
    error_->setAlignment(Qt::AlignCenter);
    error_->hide();
    boxLayout->addWidget(error_, 1);
    auto* caption = new QLabel(QStringLiteral("Point camera at QR code"), box);
    caption->setAlignment(Qt::AlignCenter);
    caption->setStyleSheet(QStringLiteral("color: white; font-size: 14pt; background: rgba(0,0,0,178); border-radius: 8px; padding: 12px;"));
    boxLayout->addWidget(caption);
    layout->addWidget(box);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(&source, &CameraFrameSource::frame, this, &QrScannerDialog::onFrame);
    connect(&source, &CameraFrameSource::failed, this, &QrScannerDialog::onFailed);
}

void QrScannerDialog::onFrame(const QImage& image) {
    if (result_) return;
    // Scaled to cover the label with the aspect kept: 640x480 for a 320x400 label becomes 533x400.
    // The decoding below uses the full frame instead.
    picture_->setPixmap(QPixmap::fromImage(image).scaled(picture_->size(), Qt::KeepAspectRatioByExpanding));
    onDetection(decodeQrCodes(image));
}

void QrScannerDialog::onDetection(const std::vector<std::string>& values) {
    if (result_) return;  // only the first text counts while the dialog closes
    for (const std::string& value : values) {
        if (value.empty()) continue;
        // Set before accept(), which emits finished and lets the waiting code read the result.
        // From "", "a" and "b" the text taken is "a".
        result_ = QString::fromStdString(value);
        // The first characters only: a share link carries its id.
        Log::info("QR code detected: " + std::to_string(value.size()) + " characters");
        accept();
        return;
    }
}

// The dialog stays open with the message until it is closed. Frames that still arrive are decoded,
// so a late code is accepted all the same.
void QrScannerDialog::onFailed(CameraErrorKind kind, const QString& code) {
    picture_->hide();
    error_->setText(cameraErrorText(kind, code));
    error_->show();
}

}  // namespace tallyhorn
