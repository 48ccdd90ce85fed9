/*
 * Shows a modal editor for one note and hands back the text or nothing. showHobbyNoteEditor opens
 * the dialog and returns at once; the answer comes later, when the dialog finishes and its saved
 * text is passed to the callback. Save alone fills that text, so a cancelled editor yields
 * nothing, while saving an emptied field yields an empty string that callers can tell apart.
 * Changes of the field run through limitLength, which holds the limit, the counter and the height
 * in step.
 */
#include "ui/hobby/hobby_note_editor.h"

#include "ui/theme/app_colors.h"
#include "ui/base/app_root.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/text_style.h"
#include "ui/widgets/dialog_fit.h"

#include <QtCore/QSignalBlocker>
#include <QtGui/QFontMetrics>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace tallyhorn {

QPushButton* hobbyDialogAction(const QString& text, const QColor& colour, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QStringLiteral("button:") + text);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    // The hobby dialogs stand on the dark background: the label reads there, in the colour of its
    // role in the palette of the moment (the muted text read 3.8:1, and a colour taken once
    // stayed the old palette's after a switch).
    AppTheme::styleWith(button, [role = AppTheme::inkRole(colour)] {
        return QStringLiteral("QPushButton { color: %1; border: none; padding: 6px 12px; font-weight: 600; }")
            .arg(AppTheme::css(AppTheme::readable(role(), AppColors::darkBackground())));
    });
    return button;
}

HobbyNoteEditorDialog::HobbyNoteEditorDialog(const QString& initialNotes, const QString& title, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("hobbyNoteEditor"));
    setWindowTitle(title);
    setModal(true);
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumWidth(360);
    AppTheme::styleWith(this, [] {
        return QStringLiteral("QDialog#hobbyNoteEditor { background: %1; } QDialog#hobbyNoteEditor QLabel { color: %2; }"
            " QPlainTextEdit { background: %3; color: %2; border: 1px solid %4; border-radius: 6px; padding: 4px; }")
            .arg(AppTheme::css(AppColors::darkBackground()), AppTheme::css(AppColors::primaryText()),
            AppTheme::css(AppColors::secondaryBackground()), AppTheme::css(AppColors::cardBorder()));
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 14);
    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    heading->setWordWrap(true);
    TextStyle::apply(heading, 16, QFont::DemiBold);
    layout->addWidget(heading);

    field_ = new QPlainTextEdit(this);
    field_->setObjectName(QStringLiteral("hobbyNoteField"));
    field_->setPlaceholderText(QStringLiteral("Paint recipes, basing, conversions, to-do"));
    field_->setPlainText(initialNotes.left(kMaxLength));
    layout->addWidget(field_);
    counter_ = new QLabel(this);
    counter_->setObjectName(QStringLiteral("hobbyNoteCounter"));
    counter_->setAlignment(Qt::AlignRight);
    AppTheme::styleWith(counter_, [] { return QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::mutedTextOnAny())); });
    layout->addWidget(counter_);
    // Connected after the first text is set, so the direct call below is what gives the counter
    // and the height their starting values.
    connect(field_, &QPlainTextEdit::textChanged, this, [this] { limitLength(); });
    limitLength();

    auto* row = new QHBoxLayout();
    row->addStretch(1);
    QPushButton* cancel = hobbyDialogAction(QStringLiteral("Cancel"), AppColors::mutedText(), this);
    QPushButton* save = hobbyDialogAction(QStringLiteral("Save"), AppColors::accentColor(), this);
    row->addWidget(cancel);
    row->addWidget(save);
    layout->addLayout(row);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The text must be stored before accept, as accepting emits finished and the callback reads
    // saved() there. Whitespace at the ends is dropped, so a note of blanks is saved as an empty
    // string.
    connect(save, &QPushButton::clicked, this, [this] {
        saved_ = field_->toPlainText().trimmed();
        accept();
    });
    keepDialogFitted(this);
}

void HobbyNoteEditorDialog::limitLength() {
    const QString text = field_->toPlainText();
    if (text.size() > kMaxLength) {
        // A paste past the limit keeps its first part, as a typed text would stop there.
        QSignalBlocker block(field_);
        // With the field's signals blocked, this setPlainText does not call limitLength again. The
        // cursor is then moved because setting the text puts it back at the start.
        field_->setPlainText(text.left(kMaxLength));
        field_->moveCursor(QTextCursor::End);
    }
    // The field is read again, since the text taken above may have just been cut: a paste of 4100
    // characters shows 4000/4000.
    counter_->setText(QStringLiteral("%1/%2").arg(field_->toPlainText().size()).arg(kMaxLength));
    // Six lines at first, growing with the text up to twelve.
    const int lines = std::clamp(field_->document()->lineCount(), 6, 12);
    // Two lines of text give the height for 6, nine that for 9 and thirty that for 12. At a line
    // spacing of 17, nine lines make 17 * 9 + 14 = 167 pixels.
    field_->setFixedHeight(QFontMetrics(field_->font()).lineSpacing() * lines + 14);
}

HobbyNoteEditorDialog* showHobbyNoteEditor(const QString& initialNotes, const QString& title,
                                           std::function<void(std::optional<QString>)> done) {
    AppRoot* root = AppRoot::current();
    QWidget* parent = root ? static_cast<QWidget*>(root) : QApplication::activeWindow();
    auto* dialog = new HobbyNoteEditorDialog(initialNotes, title, parent);
    // finished comes for Save and cancel alike, so the result code is ignored and the saved text
    // decides. The dialog deletes itself once closed, so the returned pointer is good only while
    // it is open.
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, done = std::move(done)](int) {
        if (done) done(dialog->saved());
    });
    if (root) root->addModal(dialog, false);
    dialog->open();
    dialog->field()->setFocus();
    dialog->field()->moveCursor(QTextCursor::End);
    return dialog;
}

}  // namespace tallyhorn
