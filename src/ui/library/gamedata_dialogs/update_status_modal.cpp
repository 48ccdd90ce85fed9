/*
 * Builds a modal report from an update's sections, once, in the constructor; the widgets do not
 * follow later changes. Callers use hasEntries to decide whether a report is worth showing, then
 * open, which creates the dialog over the application root and shows it.
 */
#include "ui/library/gamedata_dialogs/update_status_modal.h"

#include "ui/theme/app_colors.h"
#include "ui/base/app_root.h"
#include "ui/theme/app_theme.h"
#include "ui/base/navigation_service.h"
#include "ui/theme/text_style.h"
#include "ui/widgets/game_system_title.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {

UpdateStatusModal::UpdateStatusModal(UpdateResultSections result, QWidget* parent) : QDialog(parent), result_(std::move(result)) {
    setObjectName(QStringLiteral("updateStatusDialog"));
    setWindowTitle(QStringLiteral("Update Status"));
    setModal(true);
    // The dialog deletes itself when closed, so the pointer that open returns must not be kept
    // beyond that.
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumWidth(360);
    AppTheme::styleWith(this, [] {
        return QStringLiteral("QDialog#updateStatusDialog { background: %1; } QLabel { color: %2; }")
            .arg(AppTheme::css(AppColors::modalBackground()), AppTheme::css(AppColors::primaryText()));
    });
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Update Status"), this);
    TextStyle::apply(title, 18, QFont::DemiBold);
    layout->addWidget(title);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMaximumHeight(400);
    // Created without a parent because the scroll area takes ownership in setWidget below.
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    // Reads the member, since the parameter has been moved from. "Updated" with two entries and an
    // empty "Removed Branches" give one heading and two lines.
    for (const auto& [section, entries] : result_) {
        if (entries.empty()) continue;
        auto* heading = new QLabel(QString::fromStdString(section), content);
        heading->setObjectName(QStringLiteral("updateSection"));
        TextStyle::apply(heading, 15, QFont::Bold);
        column->addWidget(heading);
        for (const std::string& entry : entries) {
            // Entries name game systems by their folders ("wh40k-10e_main"): shown by name.
            auto* line = new QLabel(gameSystemTitle(entry), content);
            line->setObjectName(QStringLiteral("updateEntry"));
            AppTheme::styleWith(line, [] {
                return QStringLiteral("QLabel { border: 1px solid %1; border-radius: 4px; padding: 6px; }")
                    .arg(AppTheme::css(AppColors::cardBorder()));
            });
            column->addWidget(line);
        }
    }
    // Takes up the spare height, so a short report stays at the top instead of spreading out.
    column->addStretch(1);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("dialogButton:Close"));
    // Also any dialog still open beneath this one.
    connect(close, &QPushButton::clicked, this, [] { NavigationService::closeDialog(); });
    row->addWidget(close);
    layout->addLayout(row);
}

UpdateStatusModal* UpdateStatusModal::open(UpdateResultSections result) {
    AppRoot* root = AppRoot::current();
    auto* dialog = new UpdateStatusModal(std::move(result), root);
    // Without a root the dialog has no parent and is not registered as a modal, but it still
    // opens.
    if (root) root->addModal(dialog, false);
    // Qualified because the static open of this class hides the one inherited from QDialog.
    dialog->QDialog::open();
    return dialog;
}

// Titles alone do not count: a result holding only an empty "Updated" gives false, as does a
// result without sections.
bool UpdateStatusModal::hasEntries(const UpdateResultSections& result) {
    for (const auto& section : result)
        if (!section.second.empty()) return true;
    return false;
}

}  // namespace tallyhorn
