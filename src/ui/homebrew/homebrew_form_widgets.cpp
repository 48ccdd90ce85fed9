/*
 * Builds the form pieces of the homebrew editor: small text and list helpers, a page body that
 * lays its items out in one or two columns, and labelled inputs, rows, sections and chips. The
 * inputs take a start value and a callback, and connect their signals after the start value is
 * set, so building a form reports nothing while a later edit hands the new value straight to the
 * callback. Their setters, such as setText, pick and toggle, end in that same callback. HbFormBody
 * owns the items and, driven by resize and show events, moves them into a new container whenever
 * the column count changes.
 */
#include "ui/homebrew/homebrew_form_widgets.h"

#include "app/util/qt_text.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/layout_utils.h"
#include "ui/base/navigation_service.h"
#include "ui/theme/text_style.h"
#include "ui/widgets/flow_layout.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>

#include <algorithm>

namespace tallyhorn {
namespace {

constexpr int kFormPadding = 12;
// Width handed to readableInsetsFor for the single column; the two-column arrangement keeps the
// plain kFormPadding margins.
constexpr int kReadableWidth = 760;

// Reads the palette at the time of the call, which is why the style callbacks below call it
// instead of keeping a string.
QString mutedCss() { return AppTheme::css(AppTheme::mutedTextOn(AppColors::cardBackground())); }

}  // namespace

// Blank parts are dropped and the rest trimmed: "a, ,b " gives {"a", "b"}, and empty text gives an
// empty list. Duplicates and order are kept. A name that itself contains a comma comes back as two
// after a trip through hbJoinCommaList and this function.
std::vector<std::string> hbSplitCommaList(const QString& text) {
    std::vector<std::string> parts;
    for (const QString& part : text.split(QLatin1Char(','))) {
        const QString trimmed = part.trimmed();
        if (!trimmed.isEmpty()) parts.push_back(toStdString(trimmed));
    }
    return parts;
}

QString hbJoinCommaList(const std::vector<std::string>& items) {
    QStringList texts;
    for (const std::string& item : items) texts << toQString(item);
    return texts.join(QStringLiteral(", "));
}

// Text that is not a whole decimal number in the 64-bit range gives 0: " 12 " is 12, while "",
// "-", "1.5" and "12a" are all 0. A caller can't tell such input from a typed 0.
std::int64_t hbParseIntField(const QString& text) {
    bool ok = false;
    const qlonglong value = text.trimmed().toLongLong(&ok);
    return ok ? static_cast<std::int64_t>(value) : 0;
}

// Needs the tag with its square brackets and exact case: "Foo [Legends]" matches, "Legends Foo"
// and "Foo [legends]" do not. The pattern is static so that it is built once and not for each name
// tested.
bool hbIsLegendsName(const QString& name) {
    static const QRegularExpression tag(QStringLiteral("\\[(Legends|Crucible)\\]"));
    return tag.match(name).hasMatch();
}

// Works on a copy and leaves the argument as it was. Switching on appends at the end unless the
// name is already there; switching off removes all copies of it. With {A, B}, C on gives {A, B,
// C}, A on changes nothing, and A off gives {B}.
std::vector<std::string> hbToggledSelection(const std::vector<std::string>& selection, const std::string& option, bool on) {
    std::vector<std::string> next = selection;
    if (on) {
        if (std::find(next.begin(), next.end(), option) == next.end()) next.push_back(option);
    } else {
        next.erase(std::remove(next.begin(), next.end(), option), next.end());
    }
    return next;
}

std::vector<std::string> hbSortedUnique(std::vector<std::string> names) {
    // Sorting must come first, as std::unique drops only equal neighbours. The order is by bytes,
    // so "Zeta" comes before "alpha".
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// A marker with no size and no picture: HbFormBody finds it by its type and splits the items there
// when it shows two columns.
HbColumnBreak::HbColumnBreak(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("hbColumnBreak"));
    setFixedSize(0, 0);
    hide();
}

// Takes over the items by making itself their parent, so none may be null here. They are held as
// guarded pointers, so an item deleted elsewhere later reads as null and arrange() passes over it.
// The body starts in one column; follow() picks the real arrangement once it is shown or resized.
HbFormBody::HbFormBody(std::vector<QWidget*> items, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("hbFormBody"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The first break decides the split. Further breaks stay in the list but are not shown.
        if (breakIndex_ < 0 && qobject_cast<HbColumnBreak*>(items[i])) breakIndex_ = static_cast<int>(i);
        items_.emplace_back(items[i]);
        items[i]->setParent(this);
    }
    arrange(false);
}

// Wraps the content in a vertical scroll area that takes ownership of it. The area must be a
// direct child of current_ and keep this object name, since scrollAreas() finds the columns by
// both. Without a horizontal bar, the content is expected to fit the column's width.
QScrollArea* HbFormBody::column(QWidget* content) {
    auto* area = new QScrollArea(current_);
    area->setObjectName(QStringLiteral("hbFormColumn"));
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidget(content);
    return area;
}

// Builds a fresh container and moves the same item widgets into it, so typed text and other widget
// state survive a switch. Two columns need a valid breakIndex_, which follow() checks first. For
// {A, B, break, C} breakIndex_ is 2: A and B go left, C goes right.
void HbFormBody::arrange(bool twoColumns) {
    // Take the items out of the old arrangement before it goes.
    for (const QPointer<QWidget>& item : items_)
        if (item) item->setParent(this);
    // Deleting the container deletes whatever is still inside it, so the items have to be back
    // under this body by now.
    delete current_;
    // The old single column went with its container; clearing the pointer keeps fitSingleColumn()
    // from using it, and in two columns it stays null.
    singleContent_ = nullptr;
    current_ = new QWidget(this);
    current_->setObjectName(twoColumns ? QStringLiteral("hbFormTwoColumns") : QStringLiteral("hbFormOneColumn"));
    layout()->addWidget(current_);
    auto stack = [](QWidget* content) {
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(kFormPadding, kFormPadding, kFormPadding, kFormPadding);
        column->setSpacing(4);
        return column;
    };
    if (twoColumns) {
        auto* row = new QHBoxLayout(current_);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        auto* left = new QWidget;
        auto* right = new QWidget;
        QVBoxLayout* leftColumn = stack(left);
        QVBoxLayout* rightColumn = stack(right);
        for (int i = 0; i < static_cast<int>(items_.size()); ++i) {
            QWidget* item = items_[static_cast<std::size_t>(i)];
            // Skips items deleted since the body was built, and the break that marks the split.
            if (!item || i == breakIndex_) continue;
            (i < breakIndex_ ? leftColumn : rightColumn)->addWidget(item);
            // Changing a widget's parent hides it, so it has to be shown again. A second break
            // would reach this line and is kept hidden.
            item->setVisible(!qobject_cast<HbColumnBreak*>(item));
        }
        // The stretch takes up the spare height, so short content stays at the top instead of
        // spreading out.
        leftColumn->addStretch(1);
        rightColumn->addStretch(1);
        // The stretches 2 and 3 share the width: a body 1000 pixels wide gives about 400 to the
        // left column and 600 to the right, unless minimum widths demand otherwise.
        row->addWidget(column(left), 2);
        row->addWidget(column(right), 3);
    } else {
        auto* outer = new QVBoxLayout(current_);
        outer->setContentsMargins(0, 0, 0, 0);
        singleContent_ = new QWidget;
        QVBoxLayout* list = stack(singleContent_);
        for (const QPointer<QWidget>& item : items_) {
            if (!item || qobject_cast<HbColumnBreak*>(item)) continue;
            list->addWidget(item);
            item->show();
        }
        list->addStretch(1);
        outer->addWidget(column(singleContent_));
        // Replaces the margins set by stack() with those for the present width.
        fitSingleColumn();
    }
    twoColumns_ = twoColumns;
    // A child created after its parent is already on screen stays hidden until it is shown.
    current_->show();
}

// Does nothing in two columns, where singleContent_ is null. The insets depend on this body's
// width, so this has to run again after each change of width.
void HbFormBody::fitSingleColumn() {
    if (!singleContent_) return;
    const QMargins insets =
        readableInsetsFor(width(), kReadableWidth, QMargins(kFormPadding, kFormPadding, kFormPadding, kFormPadding));
    singleContent_->layout()->setContentsMargins(insets);
}

std::vector<QScrollArea*> HbFormBody::scrollAreas() const {
    std::vector<QScrollArea*> areas;
    // Looks at direct children only, so a scroll area inside an item is not taken for a column.
    // The left column is created first and so comes first.
    if (current_)
        for (QScrollArea* area : current_->findChildren<QScrollArea*>(QStringLiteral("hbFormColumn"), Qt::FindDirectChildrenOnly))
            areas.push_back(area);
    return areas;
}

// One value per column, left before right, in the form restoreScrollPositions() expects.
std::vector<int> HbFormBody::scrollPositions() const {
    std::vector<int> positions;
    for (QScrollArea* area : scrollAreas()) positions.push_back(area->verticalScrollBar()->value());
    return positions;
}

void HbFormBody::restoreScrollPositions(const std::vector<int>& positions) {
    const std::vector<QScrollArea*> areas = scrollAreas();
    // Positions saved with another number of columns do not fit this arrangement and are dropped.
    if (areas.size() != positions.size()) return;
    // The new content has its height only after the layout has run.
    QTimer::singleShot(0, this, [this, positions] {
        // The areas are fetched again because arrange() may have replaced them since the call;
        // pointers kept from before could be dangling. With this body as the timer's context, the
        // callback is dropped if the body is destroyed first.
        const std::vector<QScrollArea*> now = scrollAreas();
        for (std::size_t i = 0; i < now.size() && i < positions.size(); ++i) now[i]->verticalScrollBar()->setValue(positions[i]);
    });
}

// Rebuilds only when the column count has to change, since arrange() recreates the container and
// its scroll areas. A body without a break stays in one column at any width. The margins are
// refreshed either way.
void HbFormBody::follow() {
    const bool two = breakIndex_ >= 0 && isWideLayout(this);
    if (two != twoColumns_) arrange(two);
    fitSingleColumn();
}

void HbFormBody::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    follow();
}

void HbFormBody::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The split follows the window's width, which can change while this body keeps its own.
    if (window() != watchedWindow_) {
        // The body may have been moved to another window since it was last shown, so the filter
        // moves along with it.
        if (watchedWindow_) watchedWindow_->removeEventFilter(this);
        watchedWindow_ = window();
        watchedWindow_->installEventFilter(this);
    }
    follow();
}

bool HbFormBody::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watchedWindow_ && event->type() == QEvent::Resize) follow();
    // Passes the event on, so the window still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

HbFormBody* hbFormLayout(QWidget* context, std::vector<QWidget*> items) {
    auto* body = new HbFormBody(std::move(items), context);
    return body;
}

// An empty onBack falls back to NavigationService::back(). The action widgets become children of
// the bar's right-hand holder.
QWidget* hbAppBar(const QString& title, const std::vector<QWidget*>& actions, std::function<void()> onBack, QWidget* parent) {
    auto* bar = new QWidget(parent);
    bar->setObjectName(QStringLiteral("pageHeader"));
    bar->setAttribute(Qt::WA_StyledBackground);
    // At least the bar's usual height, taller when large text needs it (a fixed one cut its lines).
    bar->setMinimumHeight(52);
    bar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 8, 0);
    auto* back = new QToolButton(bar);
    back->setObjectName(QStringLiteral("hbBack"));
    back->setToolTip(QStringLiteral("Back"));
    back->setIconSize(QSize(22, 22));
    AppIcons::attach(back, QStringLiteral("arrow-left"), [] { return AppColors::primaryText(); }, QStringLiteral("\u2190"));
    QObject::connect(back, &QToolButton::clicked, bar, [onBack = std::move(onBack)] {
        if (onBack)
            onBack();
        else
            NavigationService::back();
    });
    // Equal room on both sides keeps the title centred over the page.
    auto* right = new QWidget(bar);
    auto* rightRow = new QHBoxLayout(right);
    rightRow->setContentsMargins(0, 0, 0, 0);
    rightRow->addStretch(1);
    for (QWidget* action : actions) rightRow->addWidget(action);
    auto* left = new QWidget(bar);
    auto* leftRow = new QHBoxLayout(left);
    leftRow->setContentsMargins(0, 0, 0, 0);
    leftRow->addWidget(back);
    leftRow->addStretch(1);
    auto* heading = new QLabel(title, bar);
    heading->setObjectName(QStringLiteral("pageTitle"));
    heading->setAlignment(Qt::AlignCenter);
    heading->setTextFormat(Qt::PlainText);
    heading->setMinimumWidth(40);
    // With the Ignored policy a long title does not widen the page; it gets the room left between
    // the two sides.
    heading->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    TextStyle::apply(heading, 18, QFont::DemiBold);
    // Both sides get the width the fuller one needs, at 40 pixels per action plus 8: no actions
    // give the minimum of 44, one gives 48, three give 128.
    const int side = std::max(44, static_cast<int>(actions.size()) * 40 + 8);
    left->setFixedWidth(side);
    right->setFixedWidth(side);
    row->addWidget(left);
    row->addWidget(heading, 1);
    row->addWidget(right);
    return bar;
}

// Builds either a multi-line block (lines above 1) or a single line edit; text() and setText()
// tell which by testing line_. The callback is copied into the signal handler and may be empty.
HbField::HbField(const QString& label, const QString& initial, std::function<void(const QString&)> onChanged, int lines,
                 const QString& hint, bool numeric, QWidget* parent)
    : QWidget(parent), label_(label) {
    setObjectName(QStringLiteral("hbField:") + label);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 12);
    layout->setSpacing(2);
    auto* caption = new QLabel(label, this);
    caption->setObjectName(QStringLiteral("hbFieldLabel"));
    caption->setWordWrap(true);
    AppTheme::styleWith(caption, [] { return QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::secondaryTextOn(AppColors::primaryBackground()))); });
    TextStyle::apply(caption, 12);
    layout->addWidget(caption);
    if (lines > 1) {
        block_ = new QPlainTextEdit(this);
        block_->setPlainText(initial);
        block_->setPlaceholderText(hint);
        // Tab moves to the next field instead of typing a tab character into the text.
        block_->setTabChangesFocus(true);
        const int lineHeight = block_->fontMetrics().lineSpacing();
        // Fixed at the given number of text lines plus 16 pixels for the frame and margins: four
        // lines at a spacing of 15 make 76. Longer text scrolls inside.
        block_->setFixedHeight(lineHeight * lines + 16);
        connect(block_, &QPlainTextEdit::textChanged, this, [this, onChanged] {
            if (onChanged) onChanged(block_->toPlainText());
        });
        layout->addWidget(block_);
    } else {
        line_ = new QLineEdit(initial, this);
        line_->setPlaceholderText(hint);
        // This is a hint to on-screen keyboards and does not stop letters from being typed, so the
        // reader of the text must cope with them, as hbParseIntField does.
        if (numeric) line_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        // textEdited fires on typing but not on QLineEdit::setText, unlike the block's
        // textChanged, which fires on both.
        connect(line_, &QLineEdit::textEdited, this, [onChanged](const QString& text) {
            if (onChanged) onChanged(text);
        });
        layout->addWidget(line_);
    }
}

QString HbField::text() const { return line_ ? line_->text() : block_->toPlainText(); }

void HbField::setText(const QString& text) {
    if (line_) {
        line_->setText(text);
        // Sent by hand because setting a line edit's text does not emit textEdited, and onChanged
        // would miss the change. The block below needs no such step.
        emit line_->textEdited(text);
    } else {
        block_->setPlainText(text);
    }
}

// Reports a number on each edit, with 0 for text that does not parse. The field itself is not
// rewritten: after typing "12a" it still shows that text while the callback has received 0.
HbIntField::HbIntField(const QString& label, std::int64_t value, std::function<void(std::int64_t)> onChanged, QWidget* parent)
    : HbField(label, QString::number(value),
              [onChanged = std::move(onChanged)](const QString& text) {
                  if (onChanged) onChanged(hbParseIntField(text));
              },
              1, {}, true, parent) {}

HbSwitchRow::HbSwitchRow(const QString& title, const QString& subtitle, bool value, std::function<void(bool)> onChanged,
                         QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("hbSwitch:") + title);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 2, 0, 10);
    layout->setSpacing(0);
    box_ = new QCheckBox(title, this);
    box_->setChecked(value);
    TextStyle::apply(box_, 14, QFont::DemiBold);
    layout->addWidget(box_);
    if (!subtitle.isEmpty()) {
        auto* sub = new QLabel(subtitle, this);
        sub->setWordWrap(true);
        sub->setTextFormat(Qt::PlainText);
        sub->setContentsMargins(26, 0, 0, 0);
        AppTheme::styleWith(sub, [] { return QStringLiteral("color: %1;").arg(mutedCss()); });
        TextStyle::apply(sub, 12);
        layout->addWidget(sub);
    }
    // Listens to toggled rather than clicked, so toggle() reaches the callback just as a mouse
    // click does.
    connect(box_, &QCheckBox::toggled, this, [onChanged = std::move(onChanged)](bool on) {
        if (onChanged) onChanged(on);
    });
}

bool HbSwitchRow::isOn() const { return box_->isChecked(); }

void HbSwitchRow::toggle() { box_->toggle(); }

// The tooltip also forms the object name, as in "hbButton:Remove", so changing its wording changes
// the name the button is found by.
QToolButton* hbIconButton(const QString& icon, const QString& tooltip, std::function<void()> onClick, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("hbButton:") + tooltip);
    button->setToolTip(tooltip);
    button->setIconSize(QSize(18, 18));
    // These sit on the page and on the cards, mid-tone in some palettes.
    AppIcons::attach(button, icon, [] { return AppTheme::secondaryTextOnAny(); }, tooltip);
    QObject::connect(button, &QToolButton::clicked, button, [onClick = std::move(onClick)] {
        if (onClick) onClick();
    });
    return button;
}

// Without onTap the row has no hand cursor and no pencil, and clicking it does nothing. The remove
// button is there in either case; with an empty onRemove its click has no effect.
HbRow::HbRow(const QString& title, const QString& subtitle, std::function<void()> onTap, std::function<void()> onRemove,
             QWidget* parent)
    : QFrame(parent), title_(title), subtitle_(subtitle), onTap_(std::move(onTap)), onRemove_(std::move(onRemove)) {
    setObjectName(QStringLiteral("hbRow"));
    if (onTap_) setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 0, 2);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(0);
    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("hbRowTitle"));
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    texts->addWidget(heading);
    if (!subtitle.isEmpty()) {
        // Two lines at most, cut with an ellipsis.
        auto* sub = new QLabel(this);
        sub->setObjectName(QStringLiteral("hbRowSubtitle"));
        sub->setTextFormat(Qt::PlainText);
        sub->setWordWrap(true);
        AppTheme::styleWith(sub, [] { return QStringLiteral("color: %1;").arg(mutedCss()); });
        TextStyle::apply(sub, 12);
        // Line breaks and runs of spaces become single spaces, so the text wraps as one paragraph.
        QString shown = subtitle.simplified();
        // Measured with the label's own font, so the text size has to be applied before this.
        const QFontMetrics metrics(sub->font());
        // Text of up to 160 characters is passed whole. Anything longer is cut to the width of 150
        // average characters, ending in an ellipsis.
        if (shown.size() > 160) shown = metrics.elidedText(shown, Qt::ElideRight, metrics.averageCharWidth() * 150);
        sub->setText(shown);
        // Limits the height to two lines even when a narrow row would wrap the text onto more.
        sub->setMaximumHeight(metrics.lineSpacing() * 2 + 2);
        texts->addWidget(sub);
    }
    row->addLayout(texts, 1);
    if (onTap_) {
        auto* mark = new QLabel(this);
        mark->setObjectName(QStringLiteral("hbRowEditMark"));
        mark->setPixmap(AppIcons::pixmap(QStringLiteral("pencil"), AppColors::secondaryText(), 16, devicePixelRatioF()));
        row->addWidget(mark);
    }
    remove_ = hbIconButton(QStringLiteral("delete"), QStringLiteral("Remove"), [this] { remove(); }, this);
    row->addWidget(remove_);
}

void HbRow::tap() {
    if (onTap_) onTap_();
}

void HbRow::remove() {
    if (onRemove_) onRemove_();
}

void HbRow::mouseReleaseEvent(QMouseEvent* event) {
    QFrame::mouseReleaseEvent(event);
    // Counts as a tap only if the left button is let go inside the row, so dragging off it before
    // release cancels. Clicks on the remove button are taken by that button.
    if (event->button() == Qt::LeftButton && rect().contains(event->pos())) tap();
}

// A titled card with an add button, an optional help note and the given widgets below each other.
// The layout makes the section their parent, while rows_ keeps the plain pointers in the given
// order.
HbSection::HbSection(const QString& title, const QString& help, const std::vector<QWidget*>& children,
                     std::function<void()> onAdd, const QString& addLabel, QWidget* parent)
    : QFrame(parent), title_(title), onAdd_(std::move(onAdd)), rows_(children) {
    setObjectName(QStringLiteral("hbSection:") + title);
    setAttribute(Qt::WA_StyledBackground);
    AppTheme::styleWith(this, [this] {
        return QStringLiteral("QFrame#%1 { background-color: %2; border: 1px solid %3; border-radius: 12px; }")
            .arg(objectName().replace(QLatin1Char(' '), QStringLiteral("\\ ")).replace(QLatin1Char(':'), QStringLiteral("\\:")),
            AppTheme::css(AppColors::cardBackground()), AppTheme::css(AppColors::cardBorder()));
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 10);
    layout->setSpacing(4);
    auto* header = new QHBoxLayout();
    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("hbSectionTitle"));
    heading->setWordWrap(true);
    TextStyle::apply(heading, 15, QFont::DemiBold);
    header->addWidget(heading, 1);
    addButton_ = new QPushButton(addLabel, this);
    addButton_->setObjectName(QStringLiteral("hbSectionAdd"));
    addButton_->setProperty("flat", true);
    addButton_->setIcon(AppIcons::icon(QStringLiteral("plus"), AppTheme::accentTextOn(AppColors::cardBackground())));
    AppTheme::styleWith(addButton_, [] {
        return QStringLiteral("QPushButton { background: transparent; color: %1; }")
            .arg(AppTheme::css(AppTheme::accentTextOn(AppColors::cardBackground())));
    });
    connect(addButton_, &QPushButton::clicked, this, [this] { add(); });
    header->addWidget(addButton_, 0, Qt::AlignTop);
    layout->addLayout(header);
    if (!help.isEmpty()) layout->addWidget(hbNote(help, this));
    // An empty list gets a line of text, so that the card does not end right after its header.
    if (children.empty()) {
        auto* empty = new QLabel(QStringLiteral("Nothing here yet."), this);
        empty->setObjectName(QStringLiteral("hbSectionEmpty"));
        AppTheme::styleWith(empty, [] { return QStringLiteral("color: %1;").arg(mutedCss()); });
        layout->addWidget(empty);
    }
    for (QWidget* child : children) layout->addWidget(child);
}

void HbSection::add() {
    if (onAdd_) onAdd_();
}

// The index refers to labels, and an empty optional stands for no choice, which QComboBox
// expresses as -1.
HbDropdown::HbDropdown(const QString& label, std::optional<int> current, const QStringList& labels,
                       std::function<void(std::optional<int>)> onChanged, QWidget* parent)
    : QWidget(parent), label_(label), onChanged_(std::move(onChanged)) {
    setObjectName(QStringLiteral("hbDropdown:") + label);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 12);
    layout->setSpacing(2);
    auto* caption = new QLabel(label, this);
    caption->setWordWrap(true);
    AppTheme::styleWith(caption, [] { return QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::secondaryTextOn(AppColors::primaryBackground()))); });
    TextStyle::apply(caption, 12);
    layout->addWidget(caption);
    combo_ = new QComboBox(this);
    combo_->addItems(labels);
    // Long names are cut rather than widening the form.
    combo_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo_->setMinimumContentsLength(4);
    combo_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // An index outside the labels shows no choice: with three labels, 3 or -2 becomes -1.
    combo_->setCurrentIndex(current && *current >= 0 && *current < labels.size() ? *current : -1);
    // activated fires when the user picks an entry, including the one already shown, but not on
    // setCurrentIndex. That is why pick() calls the callback itself.
    connect(combo_, &QComboBox::activated, this, [this](int index) {
        if (onChanged_) onChanged_(index >= 0 ? std::optional<int>(index) : std::nullopt);
    });
    layout->addWidget(combo_);
}

std::optional<int> HbDropdown::currentIndex() const {
    const int index = combo_->currentIndex();
    return index >= 0 ? std::optional<int>(index) : std::nullopt;
}

QStringList HbDropdown::labels() const {
    QStringList texts;
    for (int i = 0; i < combo_->count(); ++i) texts << combo_->itemText(i);
    return texts;
}

// The callback receives the index as given, without a range check, so it should be a position
// within labels() or empty.
void HbDropdown::pick(std::optional<int> index) {
    combo_->setCurrentIndex(index ? *index : -1);
    if (onChanged_) onChanged_(index);
}

// One checkable button per option, wrapping onto new lines as needed. selection_ may hold names
// that are not among the options; they have no chip but stay in the list given to onChanged.
HbChipSelect::HbChipSelect(const std::vector<std::string>& options, const std::vector<std::string>& selection,
                           std::function<void(std::vector<std::string>)> onChanged, QWidget* parent)
    : QWidget(parent), selection_(selection), onChanged_(std::move(onChanged)) {
    setObjectName(QStringLiteral("hbChipSelect"));
    auto* flow = new FlowLayout(this, 6, 6);
    setContentsMargins(0, 0, 0, 12);
    const QString accent = AppTheme::css(AppColors::accentColor());
    const QString border = AppTheme::css(AppColors::cardBorder());
    const QString text = AppTheme::css(AppColors::primaryText());
    const QString marked = AppTheme::css(AppTheme::readable(AppColors::darkText(), AppColors::accentColor()));
    for (const std::string& option : options) {
        auto* chip = new QPushButton(toQString(option), this);
        chip->setObjectName(QStringLiteral("hbChip:") + toQString(option));
        chip->setCheckable(true);
        chip->setChecked(std::find(selection.begin(), selection.end(), option) != selection.end());
        chip->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2; border-radius: 8px; padding: 4px 10px; }"
                                           "QPushButton:checked { background-color: %3; color: %4; border-color: %3; }")
                                .arg(text, border, accent, marked));
        // The option is captured by value because the handler outlives the loop. The callback
        // receives the whole new selection, not just the change: with {A, X} selected and chips
        // for A and B, switching B on reports {A, X, B}.
        connect(chip, &QPushButton::toggled, this, [this, option](bool on) {
            selection_ = hbToggledSelection(selection_, option, on);
            if (onChanged_) onChanged_(selection_);
        });
        flow->addWidget(chip);
    }
}

bool HbChipSelect::toggle(const QString& option) {
    // Finds the chip by the object name set in the constructor, so the option must match exactly,
    // case included. An unknown one returns false and changes nothing.
    auto* chip = findChild<QPushButton*>(QStringLiteral("hbChip:") + option);
    if (!chip) return false;
    chip->toggle();
    return true;
}

bool HbChipSelect::isMarked(const QString& option) const {
    auto* chip = findChild<QPushButton*>(QStringLiteral("hbChip:") + option);
    // An option without a chip counts as not marked, even if selection_ holds its name.
    return chip && chip->isChecked();
}

QLabel* hbNote(const QString& text, QWidget* parent, bool secondary) {
    auto* note = new QLabel(text, parent);
    note->setObjectName(QStringLiteral("hbNote"));
    note->setWordWrap(true);
    // Plain text shows any markup characters in the note as they are instead of interpreting them.
    note->setTextFormat(Qt::PlainText);
    // A note stands on a pack's card, a page or a dialog: it reads on each (worked out for the
    // card alone it read 3.9:1 on a dialog).
    AppTheme::styleWith(note, [secondary] {
        return QStringLiteral("color: %1;").arg(AppTheme::css(secondary ? AppTheme::secondaryTextOnAny() : AppTheme::mutedTextOnAny()));
    });
    TextStyle::apply(note, 12);
    return note;
}

QLabel* hbHeading(const QString& text, QWidget* parent) {
    auto* heading = new QLabel(text, parent);
    heading->setObjectName(QStringLiteral("hbHeading"));
    heading->setWordWrap(true);
    TextStyle::apply(heading, 14, QFont::DemiBold);
    return heading;
}

// The widgets become children of the holder and share its width equally: two of them in 408 pixels
// get 200 each, with the 8-pixel gap between. Aligning to the top keeps their captions level when
// their heights differ.
QWidget* hbSideBySide(const std::vector<QWidget*>& widgets, QWidget* parent) {
    auto* holder = new QWidget(parent);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    for (QWidget* widget : widgets) row->addWidget(widget, 1, Qt::AlignTop);
    return holder;
}

}  // namespace tallyhorn
