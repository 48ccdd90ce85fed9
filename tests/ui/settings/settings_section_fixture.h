#pragma once

// A shown application root (for messages and navigation) with an in-memory preference store,
// and a settings screen state whose sections the tests build and show on their own.
#include "app/settings/preference_store.h"
#include "ui/theme/role_widgets.h"
#include "app/base/service_registry.h"
#include "ui/settings/settings_screen_state.h"
#include "ui/support/ui_async.h"
#include "ui/support/ui_test_support.h"
#include "ui/widgets/collapsible_card.h"

#include <QtCore/QDir>
#include <QtCore/QString>
#include <QtGui/QTextDocumentFragment>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <memory>

namespace tallyhorn::test {

class SettingsSectionFixture : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        ServiceRegistry::shared().put<PreferenceStore>(prefs);
        clearSnackbars();
    }
    void TearDown() override {
        host.reset();
        ShellFixture::TearDown();
    }

    // Shows `content` in a card of its own, as the screen would, `width` pixels wide.
    QWidget* show(QWidget* content, const QString& title, int width = 800) {
        host = std::make_unique<QScrollArea>();
        host->setWidgetResizable(true);
        auto* page = new PageSurface;
        page->setProperty("tallyhornPage", true);
        auto* column = new QVBoxLayout(page);
        auto* card = new CollapsibleCard(title, true, page);
        card->body()->addWidget(content);
        column->addWidget(card);
        column->addStretch(1);
        host->setWidget(page);
        host->resize(width, 900);
        host->show();
        processEvents();
        return content;
    }

    // Saves a picture of the shown card into the session's shot folder, when it exists.
    void shot(const QString& name) {
        const QString folder = qEnvironmentVariable("TALLYHORN_SCREENSHOT_DIR");
        if (folder.isEmpty() || !host) return;
        QDir().mkpath(folder);
        host->widget()->grab().save(folder + "/" + name + ".png");
    }

    // The text of a label as the user reads it (help lines are rich text).
    static QString plainText(const QLabel* label) {
        return label->textFormat() == Qt::PlainText ? label->text() : QTextDocumentFragment::fromHtml(label->text()).toPlainText();
    }

    std::shared_ptr<PreferenceStore> prefs{PreferenceStore::memory()};
    SettingsScreenState state;
    std::unique_ptr<QScrollArea> host;
};

}  // namespace tallyhorn::test
