/*
 * Shows an army summary as a card of titled tables and lets the user share it as text or as an
 * image. The constructor does the main work: it builds the text once and lays out the card from
 * the same summary, so both show the state at opening and do not follow later edits of the list.
 * The buttons then use the stored text or capture the card widget. Colours are set through
 * AppTheme::styleWith callbacks, so they can be worked out again when the theme changes.
 */
#include "ui/view/army_summary_share_dialog.h"
#include "app/util/qt_text.h"
#include "ui/theme/app_theme.h"

#include <QtCore/QBuffer>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QPixmap>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include "core/export/army_summary_text.h"
#include "core/gamedata/game_data_ids.h"
#include "core/roster/army_list.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_icons.h"
#include "ui/base/app_root.h"
#include "ui/widgets/share_card.h"
#include "ui/base/app_snackbar.h"
#include "ui/theme/text_style.h"

namespace tallyhorn {
namespace {

// The card's texts are drawn on the list editor's colour: the accent and the secondary text are
// worked out for it, and made again on a switch with the dialog open.
void accentOnCard(QLabel* label, const QString& more = QString()) {
    // `more` is raw style sheet text placed after the colour, so it has to be complete
    // declarations, each ending in a semicolon, such as " letter-spacing: 2px;".
    AppTheme::styleWith(label, [more] {
        return QStringLiteral("color: %1;%2").arg(AppTheme::css(AppTheme::accentTextOn(AppColors::rosterEditorBackground())), more);
    });
}

QLabel* plain(const QString& text, QWidget* parent, int size, int weight = QFont::Normal) {
    auto* label = new QLabel(text, parent);
    // List, unit and weapon texts are shown literally, so a "<" in a name is not taken for markup.
    // Wrapping lets long values grow downwards within the card's fixed width.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    TextStyle::apply(label, size, weight);
    return label;
}

// One titled table: name and stat columns in their relative widths, keywords as a line under
// their row.
QWidget* buildSection(const ArmySummarySection& section, QWidget* parent) {
    // Headers and widths run in parallel with the name column first, so widths needs one entry
    // more than statHeaders. The rows pointer is followed without a test and must be set.
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("summarySection"));
    box->setProperty("sectionTitle", toQString(section.title));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 10);
    column->setSpacing(2);
    auto* title = plain(toQString(section.title), box, 15, QFont::Bold);
    accentOnCard(title);
    column->addWidget(title);
    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(1);
    std::vector<double> widths = section.widths;
    // The name header is put in front, which moves each stat header one column to the right, in
    // step with the values below.
    std::vector<std::string> headers{section.nameHeader};
    headers.insert(headers.end(), section.statHeaders.begin(), section.statHeaders.end());
    // The loop ends with the shorter of the two lists: a header without a width is not added, and
    // a surplus width is ignored.
    for (std::size_t c = 0; c < headers.size() && c < widths.size(); ++c) {
        double w = widths[c];
        // These three columns get 30 percent more room. Stretch factors are whole numbers, so the
        // width is multiplied by 100 to keep two decimals: 1.0 gives 100 for an ordinary column
        // and 130 for one of these.
        if (headers[c] == "Range" || headers[c] == "BS" || headers[c] == "WS") w *= 1.3;
        grid->setColumnStretch(static_cast<int>(c), static_cast<int>(w * 100));
        auto* h = plain(toQString(headers[c]), box, 12, QFont::Bold);
        accentOnCard(h);
        grid->addWidget(h, 0, static_cast<int>(c));
    }
    // Row 0 holds the headers. The counter is separate from the data index because a row with
    // keywords takes two grid rows: if the first entry has them, it fills rows 1 and 2 and the
    // next one starts at 3.
    int row = 1;
    for (const auto& r : *section.rows) {
        grid->addWidget(plain(toQString(r.name), box, 12, QFont::DemiBold), row, 0);
        for (std::size_t v = 0; v < r.values.size(); ++v) grid->addWidget(plain(toQString(r.values[v]), box, 12), row, static_cast<int>(v + 1));
        ++row;
        if (section.hasKeywords && !r.keywords.empty()) {
            auto* note = plain(toQString(r.keywords), box, 10);
            note->setObjectName(QStringLiteral("summaryKeywords"));
            AppTheme::styleWith(note, [] {
                return QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::secondaryTextOn(AppColors::rosterEditorBackground())));
            });
            // Spans all the header columns, so that a long keyword line does not widen the name
            // column.
            grid->addWidget(note, row, 0, 1, static_cast<int>(headers.size()));
            ++row;
        }
    }
    column->addLayout(grid);
    return box;
}

QToolButton* iconButton(const QString& tooltip, const QString& icon, const QString& fallback, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setToolTip(tooltip);
    // The tooltip doubles as the object name, so rewording it also changes the name the button is
    // found by.
    b->setObjectName(tooltip);
    b->setAutoRaise(true);
    b->setIconSize(QSize(24, 24));
    AppIcons::attach(b, icon, [] { return AppColors::primaryText(); }, fallback);
    return b;
}

}  // namespace

ArmySummaryShareDialog::ArmySummaryShareDialog(const ArmyList& list, const ArmySummaryData& summary, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("armySummaryShareDialog"));
    setModal(true);
    AppTheme::styleWith(this, [] { return QStringLiteral("#armySummaryShareDialog { background: %1; }").arg(AppColors::cardBackground().name()); });
    const std::string displayName = homebrewListDisplayName(list.name, list.catalogue);
    // Uses the same display name as the card's title, so the copied text and the image name the
    // list alike.
    text_ = toQString(army_summary::buildArmySummaryText(displayName, summary));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 24, 4, 24);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* holder = new QWidget(scroll);
    auto* centre = new QHBoxLayout(holder);
    card_ = new QWidget(holder);
    card_->setObjectName(QStringLiteral("summaryCard"));
    // Asks for the style sheet's background, with its rounded corners, to be painted on this bare
    // QWidget.
    card_->setAttribute(Qt::WA_StyledBackground);
    // A fixed width keeps the tables wrapping the same way, and the captured image equally wide,
    // whatever the size of the window.
    card_->setFixedWidth(540);
    AppTheme::styleWith(card_, [] { return QStringLiteral("#summaryCard { background: %1; border-radius: 18px; }")
                             .arg(AppColors::rosterEditorBackground().name()); });
    auto* column = new QVBoxLayout(card_);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);
    auto* wordmark = plain(QStringLiteral("TALLYHORN"), card_, 14, QFont::Black);
    wordmark->setObjectName(QStringLiteral("summaryWordmark"));
    accentOnCard(wordmark, QStringLiteral(" letter-spacing: 2px;"));
    column->addWidget(wordmark);
    column->addSpacing(4);
    auto* title = plain(toQString(displayName) + QStringLiteral(" - Summary"), card_, 18, QFont::Bold);
    title->setObjectName(QStringLiteral("summaryTitle"));
    column->addWidget(title);
    column->addSpacing(12);
    // The sections are children of the card and so part of the image. The buttons further down
    // belong to the dialog and stay out of it.
    for (const auto& section : army_summary::sectionsOf(summary)) column->addWidget(buildSection(section, card_));
    // Equal stretches on both sides keep the card centred when the window is wider than it.
    centre->addStretch(1);
    centre->addWidget(card_);
    centre->addStretch(1);
    scroll->setWidget(holder);
    outer->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* text = iconButton(QStringLiteral("Share/Copy Text"), QStringLiteral("file-document-outline"), QStringLiteral("Text"), this);
    auto* image = iconButton(QStringLiteral("Share/Copy Image"), QStringLiteral("share-variant"), QStringLiteral("Image"), this);
    auto* close = iconButton(QStringLiteral("Close"), QStringLiteral("close"), QStringLiteral("Close"), this);
    connect(text, &QToolButton::clicked, this, [this] { copyText(); });
    connect(image, &QToolButton::clicked, this, [this] { copyImage(); });
    // Calls done() directly, because reject() is empty and close() would end up there.
    connect(close, &QToolButton::clicked, this, [this] { done(QDialog::Accepted); });
    buttons->addWidget(text);
    buttons->addWidget(image);
    buttons->addWidget(close);
    outer->addLayout(buttons);
    resize(600, 700);
}

// Returns without waiting for the user. The dialog deletes itself on closing, so the returned
// pointer is valid only until then. The attribute is set here and not in the constructor, which
// leaves a dialog built directly to its creator.
ArmySummaryShareDialog* ArmySummaryShareDialog::openFor(const ArmyList& list, const ArmySummaryData& summary) {
    auto* dialog = new ArmySummaryShareDialog(list, summary, AppRoot::current());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return dialog;
}

// Escape and the window's close button both arrive here in a QDialog. Doing nothing keeps the
// dialog open, and the Close button remains the way out.
void ArmySummaryShareDialog::reject() {}

void ArmySummaryShareDialog::copyText() { share_card::shareOrCopyText(text_); }

bool ArmySummaryShareDialog::copyImage() {
    // Captures the whole card widget, not the part visible in the scroll area. An empty result is
    // reported to the user and returned as false; otherwise the outcome of the sharing is
    // returned.
    const auto png = share_card::captureBoundaryPng(card_);
    if (!png) {
        AppSnackbar::error(QStringLiteral("Export Failed"), QStringLiteral("Could not generate the image."));
        return false;
    }
    return share_card::shareOrCopyImage(*png);
}

}  // namespace tallyhorn
