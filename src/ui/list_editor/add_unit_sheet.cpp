/*
 * Lists candidates as clickable tiles with a search, a sort order and a points ceiling, and hands
 * the chosen one to the onAdd callback. Changes of the controls, the candidates or the add marks
 * lead to refresh, which settles the ceiling field and then has rebuildTiles compare the wanted
 * tiles with those in tiles_. Tiles that look the same are reused, so they find their candidate by
 * key and hold no pointer to it. An add may finish later, after the candidates were replaced or
 * the sheet was destroyed, so its completion holds copied values and a guarded pointer.
 */
#include "ui/list_editor/add_unit_sheet.h"

#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/text_style.h"
#include "ui/base/search_shortcut_target.h"
#include "ui/widgets/points_unit.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QIntValidator>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionFrame>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace tallyhorn {
namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// std::tolower needs a value in the range of unsigned char, and a plain char can be negative for
// bytes of UTF-8 text, hence the inner cast. Bytes are folded one at a time, not as whole
// multi-byte letters.
std::string lowerText(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A tile that reports a plain click.
class ClickTile : public QFrame {
public:
    using QFrame::QFrame;
    // Runs before the base class handles the release, so it must not delete the tile directly; the
    // sheet retires tiles with deleteLater.
    std::function<void()> onClick;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // A press that is dragged off the tile before the release does not count as a click.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick) onClick();
        QFrame::mouseReleaseEvent(event);
    }
};

// A field as wide as four digits in its own font, at any text size: a fixed width cut "1900"
// to "900" with large text.
class DigitsField : public QLineEdit {
public:
    DigitsField(int digits, QWidget* parent) : QLineEdit(parent), digits_(digits) { setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed); }
    QSize sizeHint() const override {
        // The style sheet's font is settled only by polishing; measured earlier, the width could
        // come from another font.
        ensurePolished();
        const QFontMetrics metrics(font());
        const QMargins margins = textMargins();
        QStyleOptionFrame option;
        initStyleOption(&option);
        // One digit more than the field holds leaves room for the cursor and the side bearings.
        const QSize text(metrics.horizontalAdvance(QString(digits_ + 1, QLatin1Char('9'))) + margins.left() + margins.right(),
                         metrics.height() + margins.top() + margins.bottom() + 2);
        // With digits_ at 4 the text measured is "99999"; the style then adds its own frame and
        // padding around it.
        return style()->sizeFromContents(QStyle::CT_LineEdit, &option, text, this);
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    int digits_;
};

}  // namespace

AddUnitSheet::AddUnitSheet(std::vector<AddUnitCandidate> candidates, Callbacks callbacks, bool docked, QWidget* header,
                           QWidget* parent)
    : QWidget(parent), candidates_(std::move(candidates)), callbacks_(std::move(callbacks)), docked_(docked) {
    setObjectName(QStringLiteral("addUnitSheet"));
    // One sheet for every tile: per-tile style sheets would be parsed on every redraw. Made again
    // on a palette switch, so an open sheet follows it.
    AppTheme::styleWith(this, [docked] {
        const QColor surface = docked ? AppColors::rosterEditorBackground() : AppColors::modalBackground();
        return QStringLiteral("QLabel#addUnitTitle { color: %1; } QLabel#addUnitTitle[blocked=\"true\"] { color: %2; }")
            .arg(AppTheme::css(AppColors::primaryText()), AppTheme::css(AppTheme::secondaryTextOn(surface)));
    });
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, docked ? 8 : 4, 12, 8);
    outer->setSpacing(6);
    if (!docked) {
        auto* handle = new QFrame(this);
        handle->setFixedSize(40, 4);
        AppTheme::styleWith(handle, [] { return QStringLiteral("background: %1; border-radius: 2px;").arg(AppColors::gray().name()); });
        outer->addWidget(handle, 0, Qt::AlignHCenter);
    }
    auto* titleRow = new QHBoxLayout();
    auto* title = new QLabel(QStringLiteral("Add unit"), this);
    TextStyle::apply(title, 16, QFont::Bold);
    titleRow->addWidget(title, 1);
    count_ = new QLabel(this);
    count_->setObjectName(QStringLiteral("addUnitCount"));
    titleRow->addWidget(count_);
    outer->addLayout(titleRow);
    // Adding the header to the layout makes it a child of the sheet, which then owns it. Null
    // leaves the row out.
    if (header) outer->addWidget(header);

    auto* searchRow = new QHBoxLayout();
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("addUnitSearch"));
    search_->setPlaceholderText(QStringLiteral("Search units..."));
    search_->setClearButtonEnabled(true);
    searchRow->addWidget(search_, 1);
    outer->addLayout(searchRow);
    SearchShortcutTarget::attach(search_);

    auto* sortRow = new QHBoxLayout();
    sortRow->addWidget(new QLabel(QStringLiteral("\u21C5"), this));
    sort_ = new QComboBox(this);
    sort_->setObjectName(QStringLiteral("addUnitSort"));
    // The item data is the key sortCandidates compares with, so the visible text plays no part in
    // the sorting. A key it does not know sorts by name.
    sort_->addItem(QStringLiteral("Name"), QStringLiteral("name"));
    sort_->addItem(QStringLiteral("Category"), QStringLiteral("category"));
    sort_->addItem(QStringLiteral("Points \u2191"), QStringLiteral("pointsAsc"));
    sort_->addItem(QStringLiteral("Points \u2193"), QStringLiteral("pointsDesc"));
    sortRow->addWidget(sort_);
    sortRow->addStretch(1);
    maxFilter_ = new QCheckBox(this);
    maxFilter_->setObjectName(QStringLiteral("addUnitMaxFilter"));
    maxFilter_->setToolTip(QStringLiteral("Filter by max points"));
    sortRow->addWidget(maxFilter_);
    maxPoints_ = new DigitsField(4, this);
    maxPoints_->setObjectName(QStringLiteral("addUnitMaxPoints"));
    maxPoints_->setMaxLength(4);
    // The same range as clampCeiling keeps, so the numbers refresh writes here fit the field too.
    maxPoints_->setValidator(new QIntValidator(0, 9999, maxPoints_));
    sortRow->addWidget(maxPoints_);
    sortRow->addWidget(new QLabel(pointsUnit(), this));
    reset_ = new QToolButton(this);
    reset_->setObjectName(QStringLiteral("addUnitResetCeiling"));
    reset_->setText(QStringLiteral("\u21BA"));
    reset_->setToolTip(QStringLiteral("Reset to points remaining"));
    sortRow->addWidget(reset_);
    outer->addLayout(sortRow);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    outer->addWidget(divider);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    listHost_ = new QWidget(scroll);
    list_ = new QVBoxLayout(listHost_);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(2);
    scroll->setWidget(listHost_);
    outer->addWidget(scroll, 1);

    // Connected only now: the first item added to the combo box changes its current index, which
    // would have called refresh before list_ existed.
    connect(search_, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(sort_, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
    connect(maxFilter_, &QCheckBox::toggled, this, [this] { refresh(); });
    // textEdited reports typing but not setText, so refresh can write the remaining points here
    // without marking the ceiling as edited or calling itself again.
    connect(maxPoints_, &QLineEdit::textEdited, this, [this] {
        ceilingEdited_ = true;
        refresh();
    });
    // With the flag cleared, refresh writes the remaining points over the typed ceiling, if they
    // are known.
    connect(reset_, &QToolButton::clicked, this, [this] {
        ceilingEdited_ = false;
        refresh();
    });
    refresh();
}

// Pointers that shown() or candidateFor() gave out before end here. The tiles hold keys, so those
// that are kept go on working.
void AddUnitSheet::setCandidates(std::vector<AddUnitCandidate> candidates) {
    candidates_ = std::move(candidates);
    refresh();
}

std::optional<std::int64_t> AddUnitSheet::clampCeiling(std::optional<std::int64_t> remaining) {
    // An unknown remainder stays unknown, which is not the same as 0. An overspent list at -35
    // gives 0, and 12000 gives 9999.
    if (!remaining) return std::nullopt;
    return std::clamp<std::int64_t>(*remaining, 0, 9999);
}

void AddUnitSheet::sortCandidates(std::vector<const AddUnitCandidate*>& items, const QString& key) {
    // Decides between equal categories or points; equal names then keep the candidates' order, as
    // the sorts are stable. By falling points, B at 90, A at 90 and C at 120 come out as C, A, B.
    auto byName = [](const AddUnitCandidate* a, const AddUnitCandidate* b) { return lowerText(a->entry.name) < lowerText(b->entry.name); };
    if (key == QLatin1String("category"))
        std::stable_sort(items.begin(), items.end(), [&](auto* a, auto* b) {
            return a->categoryIndex != b->categoryIndex ? a->categoryIndex < b->categoryIndex : byName(a, b);
        });
    else if (key == QLatin1String("pointsAsc"))
        std::stable_sort(items.begin(), items.end(),
                         [&](auto* a, auto* b) { return a->points != b->points ? a->points < b->points : byName(a, b); });
    else if (key == QLatin1String("pointsDesc"))
        std::stable_sort(items.begin(), items.end(),
                         [&](auto* a, auto* b) { return a->points != b->points ? a->points > b->points : byName(a, b); });
    else
        std::stable_sort(items.begin(), items.end(), byName);
}

// The pointers lead into candidates_ and hold until setCandidates replaces it.
std::vector<const AddUnitCandidate*> AddUnitSheet::shown() const {
    const std::string query = lowerText(search_->text().trimmed().toStdString());
    std::optional<std::int64_t> ceiling;
    // A field that is empty or holds no number sets no ceiling, and then even a ticked filter lets
    // everything through.
    bool ok = false;
    const qlonglong typed = maxPoints_->text().trimmed().toLongLong(&ok);
    if (ok) ceiling = typed;
    std::vector<const AddUnitCandidate*> out;
    for (const auto& c : candidates_) {
        if (!query.empty() && lowerText(c.entry.name).find(query) == std::string::npos) continue;
        // The ceiling itself is still allowed: at 100, an entry of 100 points stays and one of 105
        // goes.
        if (maxFilter_->isChecked() && ceiling && c.points > *ceiling) continue;
        out.push_back(&c);
    }
    sortCandidates(out, sort_->currentData().toString());
    return out;
}

void AddUnitSheet::refresh() {
    const auto dynamic = clampCeiling(callbacks_.pointsRemaining ? callbacks_.pointsRemaining() : std::nullopt);
    // Until a ceiling is typed, the field follows the points remaining. An equal number is not
    // written again, as setText would move the cursor.
    if (!ceilingEdited_ && dynamic && maxPoints_->text() != QString::number(*dynamic)) maxPoints_->setText(QString::number(*dynamic));
    // Offered only when there is a typed ceiling to drop and a known remainder to put in its
    // place.
    reset_->setVisible(ceilingEdited_ && dynamic.has_value());
    rebuildTiles();
}

QString AddUnitSheet::keyOf(const AddUnitCandidate& candidate) {
    // Several categories can offer the same entry, so the id alone would make them share one tile.
    // Id "a1" in "Infantry" gives "a1|Infantry".
    return q(candidate.entry.id) + QLatin1Char('|') + q(candidate.category);
}

const AddUnitCandidate* AddUnitSheet::candidateFor(const QString& key) const {
    for (const auto& c : candidates_)
        if (keyOf(c) == key) return &c;
    // The entry is no longer among the candidates; a click on its tile then does nothing.
    return nullptr;
}

QString AddUnitSheet::pointsUnit() const {
    return callbacks_.pointsUnit ? callbacks_.pointsUnit() : pointsUnitOf(nullptr);
}

QString AddUnitSheet::addMark(const QString& id) const {
    // Marks go by entry id, so an entry listed under two categories shows the tick on both tiles.
    return justAdded_.contains(id) ? QStringLiteral("\u2713") : QStringLiteral("+");
}

QWidget* AddUnitSheet::tileFor(const AddUnitCandidate& candidate, const std::optional<std::string>& reason) {
    const QString id = q(candidate.entry.id);
    auto* tile = new ClickTile(listHost_);
    tile->setObjectName(QStringLiteral("addUnitTile:") + q(candidate.entry.name));
    tile->setProperty("blocked", reason.has_value());
    auto* row = new QHBoxLayout(tile);
    row->setContentsMargins(8, 6, 8, 6);
    auto* texts = new QVBoxLayout();
    auto* title = new QLabel(q(candidate.entry.name), tile);
    title->setObjectName(QStringLiteral("addUnitTitle"));
    // Read by the sheet's selector for blocked titles. It is set while the tile is built and not
    // changed later: another reason changes the tile's look in rebuildTiles, which makes a new
    // tile.
    title->setProperty("blocked", reason.has_value());
    texts->addWidget(title);
    QStringList parts{q(candidate.category)};
    // An entry at 0 points shows no price, since 0 also stands for an unpriced one.
    if (candidate.points > 0) parts << QStringLiteral("%1 %2").arg(candidate.points).arg(pointsUnit());
    if (reason) parts << q(*reason);
    auto* subtitle = new QLabel(parts.join(QStringLiteral("  \u00B7  ")), tile);
    subtitle->setObjectName(QStringLiteral("addUnitSubtitle"));
    TextStyle::apply(subtitle, 12);
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);
    auto* addButton = new QToolButton(tile);
    // rebuildTiles finds the button by this name to renew the mark on a tile it keeps.
    addButton->setObjectName(QStringLiteral("addUnitButton"));
    addButton->setText(addMark(id));
    addButton->setEnabled(!reason);
    row->addWidget(addButton);
    // The candidates are replaced after every change, the tile may stay: it finds its own again.
    const QString key = keyOf(candidate);
    // The button passes false and the tile's body true: in a sheet that is not docked, the button
    // leaves it open for further adds, while the body asks to close it once the add has finished.
    connect(addButton, &QToolButton::clicked, this, [this, key] {
        if (const AddUnitCandidate* c = candidateFor(key)) add(*c, false);
    });
    // A blocked tile keeps an empty onClick, which ClickTile takes as nothing to do.
    if (!reason)
        tile->onClick = [this, key] {
            if (const AddUnitCandidate* c = candidateFor(key)) add(*c, true);
        };
    return tile;
}

void AddUnitSheet::rebuildTiles() {
    const auto items = shown();
    count_->setText(QString::number(items.size()));
    // A tile that shows the same name, category, points, reason and mark is kept as it is.
    std::vector<QWidget*> widgets;
    QHash<QString, Tile> next;
    for (const AddUnitCandidate* c : items) {
        const QString key = keyOf(*c);
        // One key can hold only one tile, so a second candidate with the same id and category is
        // skipped.
        if (next.contains(key)) continue;
        const auto reason = callbacks_.blockedReason ? callbacks_.blockedReason(*c) : std::nullopt;
        // The separator keeps name "A1" at 0 points apart from "A" at 10, which would otherwise
        // both read "A10". The category is already in the key, and the mark is left out because it
        // is renewed in place.
        const QString look = q(c->entry.name) + QChar(0x1f) + QString::number(c->points) + QChar(0x1f) + (reason ? q(*reason) : QString());
        // Taken out of the old table, so what is left there after the loop is the tiles no longer
        // wanted.
        Tile tile = tiles_.take(key);
        if (!tile.widget || tile.look != look) {
            if (tile.widget) {
                // Hidden at once but deleted only back in the event loop: a click on this very
                // tile may still be in progress.
                tile.widget->hide();
                tile.widget->deleteLater();
            }
            tile = {tileFor(*c, reason), look};
        } else if (auto* button = tile.widget->findChild<QToolButton*>(QStringLiteral("addUnitButton"))) {
            // Only the mark changes: the button stays, so a click of a quick burst on it is never
            // pressed on one button and released on its replacement.
            button->setText(addMark(q(c->entry.id)));
        }
        widgets.push_back(tile.widget);
        next.insert(key, tile);
    }
    for (const Tile& gone : std::as_const(tiles_))
        if (gone.widget) {
            gone.widget->hide();
            gone.widget->deleteLater();
        }
    tiles_ = std::move(next);
    if (items.empty()) {
        if (!none_) {
            auto* none = new QLabel(QStringLiteral("No units match"), listHost_);
            none->setObjectName(QStringLiteral("addUnitNone"));
            none->setAlignment(Qt::AlignCenter);
            none_ = none;
        }
        // The label goes through the same list as the tiles, so the comparison with the layout
        // below covers it too.
        widgets.push_back(none_);
    } else if (none_) {
        none_->hide();
        none_->deleteLater();
    }
    // The layout is touched only when the tiles or their order differ.
    std::vector<QWidget*> held;
    for (int i = 0; i < list_->count(); ++i)
        if (QWidget* w = list_->itemAt(i)->widget()) held.push_back(w);
    // The extra one is the stretch at the end, which has no widget and so is not in held: three
    // tiles make four items. Deleting a taken item frees only the layout's entry, and the kept
    // widgets live on.
    if (held != widgets || list_->count() != static_cast<int>(widgets.size()) + 1) {
        while (QLayoutItem* item = list_->takeAt(0)) delete item;
        for (QWidget* w : widgets) list_->addWidget(w);
        list_->addStretch(1);
    }
    // Shown now, not on the layout's later turn: the list never shows a frame without them.
    for (QWidget* w : widgets)
        if (w->isHidden()) w->show();
}

void AddUnitSheet::add(const AddUnitCandidate& candidate, bool fromTile) {
    // Asked again at the click, as the answer may have changed since the tile was drawn.
    if (callbacks_.blockedReason && callbacks_.blockedReason(candidate)) return;
    if (!callbacks_.onAdd) return;
    // The candidates may be replaced while the add runs: the add works on a copy.
    const QString id = q(candidate.entry.id);
    // Only the body of a tile in an undocked sheet goes without a tick, as that sheet asks to
    // close when the add is done.
    const bool mark = !fromTile || docked_;
    // Tells apart repeated adds of one entry. With serials 1 and 2 in quick succession, the timer
    // of add 1 finds 2 stored and leaves the tick, and the timer of add 2 removes it.
    const quint64 serial = ++adds_;
    if (mark) {
        justAdded_.insert(id, serial);
        // The tile is rebuilt later: the click that led here comes from it.
        QTimer::singleShot(0, this, [this] { refresh(); });
    }
    QPointer<AddUnitSheet> self(this);
    // Captures values only, neither this nor the candidate, as both may be gone when the add
    // finishes.
    auto finished = [self, id, mark, fromTile, serial] {
        if (!self) return;
        if (fromTile && !self->docked_) {
            emit self->closeRequested();
            return;
        }
        // Timers with the sheet as their context are dropped when it is destroyed, so their
        // functions use self without a test. The tick's second runs from the end of the add, not
        // from the click.
        QTimer::singleShot(0, self, [self] { self->refresh(); });
        if (mark)
            QTimer::singleShot(1000, self, [self, id, serial] {
                if (self->justAdded_.value(id) != serial) return;  // added again since: that add ends the mark
                self->justAdded_.remove(id);
                self->refresh();
            });
    };
    const AddUnitCandidate copy = candidate;
    Future<void> done = callbacks_.onAdd(copy);
    done.onFinished(finished);
}

}  // namespace tallyhorn
