#pragma once

// A host window for the homebrew forms, the dialogs they open, and pictures of both.
#include "ui/support/ui_test_support.h"
#include "ui/theme/role_widgets.h"

#include "ui/homebrew/homebrew_form_dialogs.h"
#include "ui/homebrew/homebrew_form_widgets.h"
#include "ui/homebrew/homebrew_route_args.h"
#include "ui/theme/app_theme.h"

#include <QtCore/QDir>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

#include <memory>

namespace tallyhorn::test {

// The shown dialog of that type, or null.
template <class T>
T* shownDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<T*>(w); t && t->isVisible()) return t;
    return nullptr;
}

// With TALLYHORN_SCREENSHOT_DIR set, saves a picture of the widget there.
inline void shootHomebrew(QWidget* widget, const QString& name) {
    const QString folder = qEnvironmentVariable("TALLYHORN_SCREENSHOT_DIR");
    if (folder.isEmpty() || !QDir().mkpath(folder)) return;
    processEvents(20);
    widget->grab().save(folder + "/" + name + ".png");
}

// The texts of every label under the widget that is shown.
inline QStringList shownLabels(const QWidget* root) {
    QStringList texts;
    for (const QLabel* label : root->findChildren<QLabel*>())
        if (label->isVisibleTo(root->window()) && !label->text().isEmpty()) texts << label->text();
    return texts;
}

class HomebrewUiTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetUiState();
        AppTheme::apply();
        host = std::make_unique<PageSurface>();
        host->setProperty("tallyhornPage", true);
        auto* layout = new QVBoxLayout(host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        host->resize(1280, 800);
        host->show();
        processEvents();
    }
    void TearDown() override {
        closeDialogs();
        host.reset();
        settleDeletes();
        WideLayoutPreference::setForTests(true);
        resetUiState();
    }

    void closeDialogs() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->reject();
        settleDeletes();
    }

    // Shows the widget alone in the host window, `width` wide.
    template <class W>
    W* place(W* widget, int width = 1280) {
        host->resize(width, 800);
        host->layout()->addWidget(widget);
        processEvents();
        return widget;
    }

    static std::shared_ptr<HomebrewPack> newPack() {
        auto pack = std::make_shared<HomebrewPack>();
        pack->name = "Waaagh Extras";
        pack->gameSystemId = "wh40k-10e";
        pack->baseCatalogueName = "Orks";
        return pack;
    }

    std::unique_ptr<QWidget> host;
};

}  // namespace tallyhorn::test
