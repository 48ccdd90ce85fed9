#pragma once

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

// Qt headers first (moc reads this header in C++17 mode).
#include "app/overlay/overlay_model.h"
#include "app/util/future.h"

#include <functional>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace tallyhorn {

class OverlayService;
class SettingsScreenState;

// The "Video Overlay" section of the settings screen: the one switch of the stream overlay's
// local server, its port, the page addresses to add to streaming software and the look of the
// pages. The server lives for the whole program; this view only drives it, so closing the screen
// leaves a running server running.
class VideoOverlaySection : public QWidget {
    Q_OBJECT
public:
    explicit VideoOverlaySection(QWidget* parent = nullptr);

    // Finds (or makes and registers) the overlay service and shows its state; run once the
    // section is first shown.
    Future<void> initializeOverlayService();
    Future<void> loadOverlaySettings();
    // The enable switch turned to `on`: stores it, starts or stops the server and reports.
    Future<void> toggleOverlay(bool on);
    // Applies the port text (restarting a running server on the new port).
    Future<void> changePort();
    Future<void> saveOverlaySettings();

    // Opens and closes the port's edit form as its buttons do.
    void startEditingPort();
    void cancelEditingPort();

    bool isEnabled() const { return enabled_; }
    int port() const { return port_; }
    bool isEditingPort() const { return portEditing_; }
    QString portText() const { return portText_; }
    void setPortText(const QString& text);
    const OverlaySettings& overlaySettings() const { return settings_; }
    OverlayService* overlayService() const;
    // The base address of the pages: the service's, else one built from the port.
    QString baseUrl() const;

    // A copy of the settings with one change, then stored.
    void updateSettings(const std::function<void(OverlaySettings&)>& change);

private:
    void rebuildDetails();
    QWidget* buildDetails();
    QWidget* buildPortRow();
    QWidget* buildUrlItem(const QString& label, const QString& url, const QString& size);
    QWidget* buildSeparateSourceUrls(const QString& baseUrl);
    QWidget* buildOverlayCustomization();
    QWidget* buildColorPicker(const QString& label, const QString& colour, std::function<void(QString)> setter);
    QWidget* copyButton(const QString& url);
    void setEnabledFlag(bool on);

    static Future<void> runToggle(QPointer<VideoOverlaySection> self, bool on);
    static Future<void> runChangePort(QPointer<VideoOverlaySection> self);

    QPointer<OverlayService> service_;
    bool enabled_ = false;
    int port_ = 8080;
    QString portText_ = QStringLiteral("8080");
    bool portEditing_ = false;
    OverlaySettings settings_;

    QAbstractButton* switch_ = nullptr;
    QVBoxLayout* detailsHost_ = nullptr;
    QWidget* details_ = nullptr;
};

// The section's content for the settings screen.
QWidget* buildVideoOverlaySettings(SettingsScreenState& state, QWidget* parent);

}  // namespace tallyhorn
