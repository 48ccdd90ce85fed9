/*
 * Provides two input widgets for match forms: a labelled check box that reports toggles to a
 * callback, and a notes editor with a length limit and a counter. The notes editor creates either
 * line_ or lines_ in its constructor and leaves the other null; its methods choose by that
 * pointer. Edits in either field reach updateCounter() through textChanged.
 */
#include "ui/games/match_controls.h"

#include <QtGui/QFontMetrics>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QVBoxLayout>

#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/text_style.h"

namespace tallyhorn {

PublicMatchSwitch::PublicMatchSwitch(bool isPublic, std::function<void(bool)> onChanged, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("publicMatchSwitch"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    box_ = new QCheckBox(QStringLiteral("Public match"), this);
    box_->setObjectName(QStringLiteral("publicMatchBox"));
    box_->setChecked(isPublic);
    column->addWidget(box_);
    auto* subtitle = new QLabel(QStringLiteral("Counts toward the win rate shown on your public profile"), this);
    subtitle->setWordWrap(true);
    TextStyle::apply(subtitle, 12);
    AppTheme::styleWith(subtitle, [] { return QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::secondaryTextOnAny())); });
    column->addWidget(subtitle);
    // Connected after setChecked(), so the starting value is not reported as a change. An empty
    // callback is allowed.
    connect(box_, &QCheckBox::toggled, this, [onChanged](bool on) {
        if (onChanged) onChanged(on);
    });
}

MatchNotesField::MatchNotesField(const QString& text, int minLines, int maxLines, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("matchNotesField"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    if (maxLines <= 1) {
        line_ = new QLineEdit(this);
        line_->setPlaceholderText(QStringLiteral("Notes"));
        // Set before the text, so that a longer starting text is cut too.
        line_->setMaxLength(maxLength);
        line_->setText(text);
        column->addWidget(line_);
        // Connected only after setText(): counter_ does not exist yet, and updateCounter() uses
        // it.
        connect(line_, &QLineEdit::textChanged, this, [this] { updateCounter(); });
    } else {
        lines_ = new QPlainTextEdit(this);
        lines_->setPlaceholderText(QStringLiteral("Notes"));
        lines_->setPlainText(text.left(maxLength));
        const int lineHeight = QFontMetrics(lines_->font()).lineSpacing();
        // With a line spacing of 16 and minLines 3, the minimum height is 3 * 16 + 12 = 60.
        lines_->setMinimumHeight(lineHeight * minLines + 12);
        lines_->setMaximumHeight(lineHeight * maxLines + 12);
        column->addWidget(lines_);
        // The multi-line field has no length limit of its own: cut what goes past it.
        connect(lines_, &QPlainTextEdit::textChanged, this, [this] {
            const QString t = lines_->toPlainText();
            if (t.size() > maxLength) {
                // Blocks the signal so that setPlainText() does not call this handler again. A
                // paste that makes 2005 characters is cut to 2000, and the cursor, which
                // setPlainText() resets, goes to the end.
                const QSignalBlocker block(lines_);
                lines_->setPlainText(t.left(maxLength));
                lines_->moveCursor(QTextCursor::End);
            }
            updateCounter();
        });
    }
    counter_ = new QLabel(this);
    counter_->setAlignment(Qt::AlignRight);
    TextStyle::apply(counter_, 11);
    column->addWidget(counter_);
    updateCounter();
}

QString MatchNotesField::text() const { return line_ ? line_->text() : lines_->toPlainText(); }

// The field's textChanged signal updates the counter, so no call is needed here.
void MatchNotesField::setText(const QString& text) {
    if (line_) line_->setText(text);
    else lines_->setPlainText(text.left(maxLength));
}

// Counts UTF-16 units, as the limit does: "abc" gives "3/2000".
void MatchNotesField::updateCounter() { counter_->setText(QStringLiteral("%1/%2").arg(text().size()).arg(maxLength)); }

}  // namespace tallyhorn
