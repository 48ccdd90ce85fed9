#pragma once

// Shared helpers of the profile screen tests: a signed-in user's token for the maker's stand-in,
// a recording link opener, the open dialogs and the screenshots.

#include "app/account/id_token_source.h"
#include "app/export/link_opener.h"
#include "ui/support/ui_async.h"
#include "ui/widgets/message_dialog.h"

#include <QtCore/QDir>
#include <QtWidgets/QApplication>

#include <optional>
#include <string>
#include <vector>

namespace tallyhorn::test {

// An unsigned token the stand-in reads the user from.
class SocialUserToken : public IdTokenSource {
public:
    explicit SocialUserToken(const std::string& uid) {
        const auto part = [](const QByteArray& json) { return json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals); };
        token = (part(R"({"alg":"none"})") + "." + part(QByteArray::fromStdString(R"({"user_id":")" + uid + R"(","exp":4102444800})")) + ".sig")
                    .toStdString();
    }
    std::optional<std::string> token;
    Future<std::optional<std::string>> getIdToken() override { return Future<std::optional<std::string>>::ready(token); }
};

// Remembers the links it was asked to open.
class RecordingLinkOpener : public LinkOpener {
public:
    bool canLaunch(const QUrl& url) override { return url.scheme() == "https" || url.scheme() == "http"; }
    bool openExternal(const QUrl& url) override {
        opened.push_back(url.toString());
        return true;
    }
    bool openPlatformDefault(const QUrl& url) override { return openExternal(url); }
    std::vector<QString> opened;
};

// The visible message dialog, if any.
inline MessageDialog* openMessageDialog() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* d = qobject_cast<MessageDialog*>(top); d && d->isVisible()) return d;
        for (auto* d : top->findChildren<MessageDialog*>())
            if (d->isVisible()) return d;
    }
    return nullptr;
}

// A visible top-level or child widget of that object name.
template <class T = QWidget>
T* openWidget(const QString& name) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() == name && top->isVisible())
            if (auto* t = qobject_cast<T*>(top)) return t;
        for (auto* t : top->findChildren<T*>(name))
            if (t->isVisible()) return t;
    }
    return nullptr;
}

// With TALLYHORN_SCREENSHOT_DIR set, saves a picture of the widget there.
inline void shootSocial(QWidget* widget, const QString& name) {
    const QString folder = qEnvironmentVariable("TALLYHORN_SCREENSHOT_DIR");
    if (folder.isEmpty() || !QDir().mkpath(folder)) return;
    processEvents(80);
    widget->grab().save(folder + "/" + name + ".png");
}

}  // namespace tallyhorn::test
