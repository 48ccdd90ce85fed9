/*
 * A modal dialog asks whether lists should be deleted here too, and the answer comes back as a
 * future instead of a return value. The constructor only builds the widgets and ties the two
 * buttons to QDialog's accept and reject. askDruForceDeletes listens to the finished signal, turns
 * its result code into the boolean, and opens the dialog last, when all of that is in place.
 */
#include "ui/drumvale/force/dru_force_delete_dialog.h"

#include "ui/theme/app_colors.h"
#include "ui/base/app_root.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/text_style.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {

DruForceDeleteDialog::DruForceDeleteDialog(int count, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("druForceDeleteDialog"));
    setWindowTitle(QStringLiteral("Deleted in Drumvale"));
    setModal(true);
    setMinimumWidth(360);
    setMaximumWidth(480);
    // The colours are read inside the function, so each run of it takes the ones current at that
    // moment. The background rule names the dialog by its object name, which keeps it from
    // spreading to the child widgets.
    AppTheme::styleWith(this, [] {
        return QStringLiteral("QDialog#druForceDeleteDialog { background: %1; } QDialog#druForceDeleteDialog QLabel { color: %2; }")
            .arg(AppTheme::css(AppColors::modalBackground()), AppTheme::css(AppColors::primaryText()));
    });
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    auto* title = new QLabel(QStringLiteral("Deleted in Drumvale"), this);
    title->setObjectName(QStringLiteral("druForceDeleteTitle"));
    TextStyle::apply(title, 16, QFont::DemiBold);
    layout->addWidget(title);
    // arg() fills every %1 with the same number: with 3 the text says "3 of your forces" and
    // "Delete the 3 lists".
    const QString n = QString::number(count);
    auto* text = new QLabel(QStringLiteral("Drumvale says %1 of your forces were deleted. Delete the %1 lists here too? "
                                           "If you keep them, they go back to Drumvale.")
                                .arg(n),
                            this);
    text->setObjectName(QStringLiteral("druForceDeleteText"));
    text->setWordWrap(true);
    TextStyle::apply(text, 14);
    layout->addWidget(text);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    auto* keep = new QPushButton(QStringLiteral("Keep them"), this);
    keep->setObjectName(QStringLiteral("dialogButton:Keep them"));
    // Enter falls to the answer that deletes nothing, unless the focus has moved to the other
    // button.
    keep->setDefault(true);
    connect(keep, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(keep);
    auto* remove = new QPushButton(QStringLiteral("Delete"), this);
    remove->setObjectName(QStringLiteral("dialogButton:Delete"));
    connect(remove, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(remove);
    // The theme's focus border takes room of its own: the labels keep theirs.
    for (QPushButton* button : {keep, remove}) button->setMinimumWidth(button->fontMetrics().horizontalAdvance(button->text()) + 40);
    layout->addLayout(row);
}

Future<bool> askDruForceDeletes(int count, QWidget* parent) {
    auto* dialog = new DruForceDeleteDialog(count, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    Promise<bool> answered;
    Future<bool> answer = answered.future();
    // The captured copy of the promise keeps the answer deliverable after this function has
    // returned. Escape ends in Rejected like "Keep them", so only the Delete button gives true.
    QObject::connect(dialog, &QDialog::finished, dialog, [answered](int result) mutable { answered.setValue(result == QDialog::Accepted); });
    if (AppRoot* root = AppRoot::current()) root->addModal(dialog, false);
    dialog->open();
    return answer;
}

}  // namespace tallyhorn
