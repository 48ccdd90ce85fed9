/*
 * After an import, a modal dialog shows one wrapped line of text for each note, in a column that
 * scrolls when it grows too long. The constructor copies the notes into labels and picks a
 * starting height from their number. showDruForceImportNotes opens it without blocking and
 * completes its future on the finished signal, whatever the result code was.
 */
#include "ui/drumvale/force/dru_force_import_dialog.h"

#include "ui/theme/app_colors.h"
#include "ui/base/app_root.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/text_style.h"

#include <QtCore/QPointer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {

// An empty list of notes still gives a dialog with title and button. The starting height is 120
// plus 30 for each note, up to 480: 3 notes give 210, and from 12 notes on it stays at 480 and the
// rest scrolls.
DruForceImportDialog::DruForceImportDialog(const std::vector<std::string>& notes, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("druForceImportNotes"));
    setWindowTitle(QStringLiteral("Imported With Changes"));
    setModal(true);
    setMinimumWidth(360);
    AppTheme::styleWith(this, [] {
        return QStringLiteral("QDialog#druForceImportNotes { background: %1; } QDialog#druForceImportNotes QLabel { color: %2; }")
            .arg(AppTheme::css(AppColors::darkBackground()), AppTheme::css(AppColors::primaryText()));
    });
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Imported With Changes"), this);
    title->setObjectName(QStringLiteral("druForceImportNotesTitle"));
    TextStyle::apply(title, 16, QFont::DemiBold);
    layout->addWidget(title);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("druForceImportNotesScroll"));
    // The body follows the viewport's width. With the horizontal bar off, that is what makes long
    // notes wrap instead of running out of view.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The theme draws a frame around scroll areas; the notes sit on the dialog's own background.
    scroll->setStyleSheet(QStringLiteral("QScrollArea#druForceImportNotesScroll { border: none; background: transparent; }"));
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("druForceImportNotesBody"));
    body->setStyleSheet(QStringLiteral("QWidget#druForceImportNotesBody { background: transparent; }"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    for (const std::string& note : notes) {
        auto* line = new QLabel(QString::fromStdString(note), body);
        line->setObjectName(QStringLiteral("druForceImportNote"));
        line->setWordWrap(true);
        TextStyle::apply(line, 13);
        column->addWidget(line);
    }
    // The stretch takes up the spare height, so a few notes stay together at the top.
    column->addStretch(1);
    scroll->setWidget(body);
    // A viewport that filled itself would cover the dialog's background behind the transparent
    // body.
    scroll->viewport()->setAutoFillBackground(false);
    layout->addWidget(scroll, 1);

    auto* row = new QHBoxLayout();
    row->addStretch(1);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("dialogButton:OK"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(ok);
    layout->addLayout(row);
    // Tall enough for a few notes at a glance; more scroll.
    resize(420, std::min(480, 120 + static_cast<int>(notes.size()) * 30));
}

Future<void> showDruForceImportNotes(QWidget* parent, std::vector<std::string> notes) {
    auto* dialog = new DruForceImportDialog(notes, parent);
    // The dialog deletes itself on closing; the caller holds only the future.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    Promise<void> closed;
    Future<void> done = closed.future();
    QObject::connect(dialog, &QDialog::finished, dialog, [closed]() mutable { closed.setValue(); });
    if (AppRoot* root = AppRoot::current()) root->addModal(dialog, false);
    dialog->open();
    return done;
}

}  // namespace tallyhorn
