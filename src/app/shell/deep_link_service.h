#pragma once

#include "app/base/rx_value_cell.h"

#include <QtCore/QMetaObject>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <functional>
#include <optional>

namespace tallyhorn {

class SingleInstance;
class UrlSchemeRegistration;

// Receives every link handed to the program and stages what it carries for the screen that acts
// on it: the import text and list name for the home screen, the join code for the tab shell.
class DeepLinkService : public QObject {
    Q_OBJECT
public:
    DeepLinkService();
    ~DeepLinkService() override;

    // The import text staged by the last import link and not yet consumed.
    RxValueCell<std::optional<QString>> pendingImportText;
    // The list name staged with it.
    RxValueCell<std::optional<QString>> pendingImportListName;

    // Start hook: registers the "tallyhorn://" scheme (without waiting) and listens to the links
    // that `delivery` receives. Either may be null.
    void onInit(UrlSchemeRegistration* registration, SingleInstance* delivery);
    void onClose();

    // One incoming link as text; empty texts are dropped.
    void receiveLink(const QString& text);
    void handleUri(const QUrl& uri);

    std::optional<QString> consumePendingImportText();
    std::optional<QString> consumePendingImportListName();

    // Where a live-game join code goes (the live-game service's pending code); unset: nowhere.
    void setJoinCodeSink(std::function<void(const QString&)> sink) { joinCodeSink_ = std::move(sink); }
    // How a rejected import link is shown to the user (the error snackbar).
    void setErrorNotice(std::function<void(const QString& title, const QString& message)> notice) {
        errorNotice_ = std::move(notice);
    }

private:
    QMetaObject::Connection linkSubscription_;
    std::function<void(const QString&)> joinCodeSink_;
    std::function<void(const QString&, const QString&)> errorNotice_;
};

}  // namespace tallyhorn
