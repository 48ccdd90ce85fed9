#pragma once

#include <QtCore/QString>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

namespace tallyhorn {

// Shows the QR code of a text as a square image of the given logical size. Blank while the
// image is being made or when the text does not fit a QR code; a new text keeps the previous
// image on screen until its own is ready, and the same text is never rendered twice.
class QrCodeImage : public QWidget {
    Q_OBJECT
public:
    QrCodeImage(const QString& text, int size, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return text_; }
    // The PNG shown now (empty while blank).
    QByteArray png() const { return png_; }
    // How many renderings were started (tests).
    int renderCount() const { return renders_; }

    QSize sizeHint() const override { return {size_, size_}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void startRender();

    QString text_;
    int size_;
    QByteArray png_;
    QPixmap pixmap_;
    int renders_ = 0;
    int generation_ = 0;
};

}  // namespace tallyhorn
