/*
 * Keeps an ordered list of tags and shows it as removable chips above an input line, with matching
 * known tags offered below. The constructor, addFrom and remove change the list, and the latter
 * two finish in commit, which stores it, redraws and then tells the owner through the callback.
 * Typing changes no tag: it only runs rebuild, which recreates both chip rows from tags_, known_
 * and the current input text.
 */
#include "ui/games/tag_editor.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <set>

#include "core/games/game_score_state.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/text_style.h"
#include "ui/widgets/flow_layout.h"

namespace tallyhorn {
namespace {

std::string lowerCase(std::string s) {
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // bytes of non-ASCII UTF-8 text have where char is signed.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string trimmed(const QString& text) { return text.trimmed().toStdString(); }

// Empties the layout but deletes the widgets later, because rebuild often runs inside the clicked
// signal of one of these chips. takeAt hands over the layout item, so that is deleted here.
void clearTagLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
}

}  // namespace

TagEditor::TagEditor(const Tags& initialTags, Tags knownTags, std::function<void(const Tags&)> onTagsChanged, QWidget* parent)
    : QWidget(parent), tags_(GameScoreState::normalizeTags(initialTags)), known_(std::move(knownTags)),
      onTagsChanged_(std::move(onTagsChanged)) {
    setObjectName(QStringLiteral("tagEditor"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    chips_ = new QWidget(this);
    chipsLayout_ = new FlowLayout(chips_, 6, 6);
    column->addWidget(chips_);

    auto* row = new QHBoxLayout();
    input_ = new QLineEdit(this);
    input_->setObjectName(QStringLiteral("tagInput"));
    input_->setPlaceholderText(QStringLiteral("Add tag"));
    row->addWidget(input_, 1);
    add_ = new QToolButton(this);
    add_->setObjectName(QStringLiteral("tagAddButton"));
    add_->setText(QStringLiteral("+"));
    add_->setToolTip(QStringLiteral("Add tag"));
    row->addWidget(add_);
    column->addLayout(row);

    suggestions_ = new QWidget(this);
    suggestions_->setObjectName(QStringLiteral("tagSuggestions"));
    suggestionsLayout_ = new FlowLayout(suggestions_, 6, 6);
    column->addWidget(suggestions_);

    connect(input_, &QLineEdit::textChanged, this, [this] { rebuild(); });
    input_->installEventFilter(this);
    connect(add_, &QToolButton::clicked, this, [this] { addFrom(input_->text().toStdString()); });
    // Runs last because rebuild touches the button, the input and both layouts. It bypasses
    // commit, so the callback is not called for the initial tags.
    rebuild();
}

// Matching ignores ASCII case and accepts the query anywhere in a known tag; a blank query matches
// all. With the tag "team" set and "ea" typed, "Team" is skipped as taken, "League" is offered and
// "Solo" is not. The order of known_ decides which matches fit under maxSuggestions.
TagEditor::Tags TagEditor::filteredSuggestions() const {
    const std::string query = lowerCase(trimmed(input_->text()));
    std::set<std::string> taken;
    for (const auto& t : tags_) taken.insert(lowerCase(t));
    Tags out;
    for (const auto& known : known_) {
        const std::string l = lowerCase(known);
        if (taken.count(l)) continue;
        if (!query.empty() && l.find(query) == std::string::npos) continue;
        out.push_back(known);
        if (out.size() == maxSuggestions) break;
    }
    return out;
}

void TagEditor::addFrom(const std::string& text) {
    if (trimmed(QString::fromStdString(text)).empty()) return;
    // Clearing a non-empty input emits textChanged and so rebuilds the chips while text may still
    // refer to the string held by a clicked suggestion's handler. Deferred deletion keeps that
    // string alive for the push_back below.
    input_->clear();
    Tags next = tags_;
    next.push_back(text);
    commit(GameScoreState::normalizeTags(next));
}

void TagEditor::remove(const std::string& tag) {
    Tags next;
    // The comparison is exact, which suffices because each chip passes back the very string stored
    // in tags_.
    for (const auto& t : tags_)
        if (t != tag) next.push_back(t);
    commit(std::move(next));
}

bool TagEditor::eventFilter(QObject* watched, QEvent* event) {
    // Enter in a tag line holding text adds the tag and goes no further, so it does not also
    // press the dialog's default button; on a blank line Enter is left to the dialog.
    if (watched == input_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !trimmed(input_->text()).empty()) {
            addFrom(input_->text().toStdString());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// tags_ is replaced first, so both the redraw and the callback see the new list. The callback also
// runs when the list ends up unchanged, and it may be empty.
void TagEditor::commit(Tags tags) {
    tags_ = std::move(tags);
    rebuild();
    if (onTagsChanged_) onTagsChanged_(tags_);
}

void TagEditor::rebuild() {
    add_->setEnabled(!trimmed(input_->text()).empty());
    clearTagLayout(chipsLayout_);
    for (const auto& tag : tags_) {
        auto* chip = new QPushButton(QString::fromStdString(tag) + QStringLiteral("  \u2715"), chips_);
        chip->setObjectName(QStringLiteral("tagChip:") + QString::fromStdString(tag));
        chip->setToolTip(QStringLiteral("Remove ") + QString::fromStdString(tag));
        // Push buttons in a dialog are auto-default unless told otherwise, so a chip could take
        // the Enter meant for the dialog's default button.
        chip->setAutoDefault(false);
        TextStyle::apply(chip, 12);
        // The tag is captured by value, since the loop reference would not outlive the changes to
        // tags_.
        connect(chip, &QPushButton::clicked, this, [this, tag] { remove(tag); });
        chipsLayout_->addWidget(chip);
    }
    chips_->setVisible(!tags_.empty());
    clearTagLayout(suggestionsLayout_);
    const Tags offered = filteredSuggestions();
    for (const auto& s : offered) {
        auto* chip = new QPushButton(QString::fromStdString(s), suggestions_);
        chip->setObjectName(QStringLiteral("tagSuggestion:") + QString::fromStdString(s));
        chip->setAutoDefault(false);
        TextStyle::apply(chip, 12);
        // An outlined chip: its text and its background come from one place (a text colour alone
        // sat on the filled button's light background in the dark palettes).
        AppTheme::styleWith(chip, [] {
            // Focus thickens the border but shrinks the padding to match, 1+3 = 2+2 vertically and
            // 1+10 = 2+9 horizontally, so the chip keeps its size and the row does not reflow.
            return QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2; border-radius: 12px; padding: 3px 10px; }"
                                  "QPushButton:focus { border: 2px solid %3; padding: 2px 9px; }")
                .arg(AppTheme::css(AppColors::primaryText()), AppTheme::css(AppColors::secondaryTextWithOpacity30()),
                     AppTheme::css(AppTheme::focusRing()));
        });
        connect(chip, &QPushButton::clicked, this, [this, s] { addFrom(s); });
        suggestionsLayout_->addWidget(chip);
    }
    suggestions_->setVisible(!offered.empty());
}

}  // namespace tallyhorn
