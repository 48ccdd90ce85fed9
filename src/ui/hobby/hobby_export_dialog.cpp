/*
 * Builds the shareable hobby card and the dialog around it. Data runs one way: openListHobbyExport
 * checks that there is something to show, the aggregate becomes a HobbyExportContent, and
 * buildCard turns that into widgets from top to bottom. The dialog's text action shares a string
 * copied from the content, while its image action captures the finished card widget. The
 * cumulative figures are free functions that serve the progress screen as well, side by side there
 * and stacked on the card.
 */
#include "ui/hobby/hobby_export_dialog.h"

#include "app/hobby/hobby_collection_service.h"
#include "app/hobby/hobby_collection_setup.h"
#include "app/base/service_registry.h"
#include "app/util/qt_text.h"
#include "core/hobby/hobby_figures.h"
#include "core/roster/army_list.h"
#include "ui/widgets/share_card.h"
#include "ui/hobby/hobby_stage_donut.h"
#include "ui/theme/app_colors.h"
#include "ui/base/app_snackbar.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/text_style.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QDialog>
#include <QtWidgets/QFrame>
#include <QtWidgets/QLabel>

#include <chrono>

namespace tallyhorn {
namespace {

QString css(const QColor& c) { return AppTheme::css(c); }
QColor opaque(std::uint32_t rgb) { return QColor(QRgb(0xFF000000u | rgb)); }

// Wrapping is on for the labels made here, so a long title or unit line grows downwards rather
// than widening the card.
QLabel* hobbyExportDialogLabel(const QString& text, QWidget* parent, double size, int weight, const QColor& colour) {
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    TextStyle::apply(l, size, weight);
    AppTheme::followInk(l, colour);
    return l;
}

QWidget* sectionBlock(const HobbyExportSection& section, QWidget* parent) {
    auto* block = new QWidget(parent);
    block->setObjectName(QStringLiteral("hobbyExport.section"));
    auto* v = new QVBoxLayout(block);
    v->setContentsMargins(0, 4, 0, 4);
    v->setSpacing(2);
    auto* head = new QHBoxLayout;
    head->setSpacing(6);
    auto* dot = new QLabel(block);
    dot->setFixedSize(10, 10);
    dot->setPixmap(hobbyDotPixmap(opaque(section.color), block->devicePixelRatioF()));
    head->addWidget(dot, 0, Qt::AlignVCenter);
    // A section labelled Built with 12 models and 240 points reads "Built (12) · ~240 pts"; with
    // points below 1 it stops after "Built (12)".
    QString heading = toQString(section.label) + QStringLiteral(" (") + QString::number(section.count) + QStringLiteral(")");
    if (section.points >= 1) heading += QStringLiteral(" \u00B7 ~") + QString::number(section.points) + QStringLiteral(" pts");
    QLabel* title = hobbyExportDialogLabel(heading, block, 14, QFont::Bold, AppColors::accentColor());
    title->setObjectName(QStringLiteral("hobbyExport.sectionHeading"));
    head->addWidget(title, 1);
    v->addLayout(head);
    for (const auto& line : section.lines) {
        QLabel* l = hobbyExportDialogLabel(toQString(line), block, 13, QFont::Normal, AppColors::primaryText());
        l->setObjectName(QStringLiteral("hobbyExport.sectionLine"));
        // 16 is the dot's width of 10 plus the row spacing of 6, which sets the lines flush with
        // the heading's text. Change one and the others must follow.
        l->setContentsMargins(16, 0, 0, 0);
        v->addWidget(l);
    }
    return block;
}

QWidget* buildCard(const HobbyExportContent& content, QWidget* holder) {
    auto* card = new QFrame(holder);
    card->setObjectName(QStringLiteral("hobbyExport.card"));
    card->setAttribute(Qt::WA_StyledBackground);
    // The dot in the object name has to be escaped, since a style sheet would otherwise read .card
    // as a class selector and the rule would not match the card.
    AppTheme::styleWith(card, [] {
        return QStringLiteral("QFrame#hobbyExport\\.card { background: %1; border-radius: 12px; }")
            .arg(css(AppColors::rosterEditorBackground()));
    });
    share_card::applyShareCardConstraints(card, holder->window());
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(16, 16, 16, 16);
    v->setSpacing(8);
    v->addWidget(share_card::buildTallyhornLogo(card));
    QLabel* title = hobbyExportDialogLabel(toQString(content.title), card, 18, QFont::Bold, AppColors::primaryText());
    title->setObjectName(QStringLiteral("hobbyExport.title"));
    v->addWidget(title);
    if (content.subtitle && !content.subtitle->empty()) {
        QLabel* sub = hobbyExportDialogLabel(toQString(*content.subtitle), card, 13, QFont::Normal, AppColors::secondaryText());
        sub->setObjectName(QStringLiteral("hobbyExport.subtitle"));
        v->addWidget(sub);
    }
    // Only positive counts add up: 5, 0 and -2 give a total of 5. A total of 0 leaves out the
    // donut and the footer figures, which are shares of it, while title, sections and summary
    // still appear.
    std::int64_t total = 0;
    for (const auto& [key, n] : content.stageCounts)
        if (n > 0) total += n;
    if (total > 0) {
        HobbyStageDonut::Fields fields;
        fields.stageCounts = content.stageCounts;
        fields.stagePoints = content.stagePoints;
        fields.totalModels = total;
        fields.centreText = toQString(content.centreText);
        fields.centreLabel = QStringLiteral("painted");
        fields.background = AppColors::rosterEditorBackground();
        // The maximum width less the card's left and right margins of 16 each, so a maximum of 400
        // gives the donut 368. It is read after the share constraints have been applied to the
        // card.
        fields.width = card->maximumWidth() - 32;
        v->addWidget(new HobbyStageDonut(std::move(fields), card));
    }
    for (const auto& section : content.sections) v->addWidget(sectionBlock(section, card));
    auto* divider = new QFrame(card);
    divider->setFrameShape(QFrame::HLine);
    AppTheme::styleWith(divider, [] { return QStringLiteral("color: %1;").arg(css(AppColors::cardBorder())); });
    v->addWidget(divider);
    QLabel* summary = hobbyExportDialogLabel(toQString(content.summaryLine), card, 14, QFont::Bold, AppColors::primaryText());
    summary->setObjectName(QStringLiteral("hobbyExport.summary"));
    v->addWidget(summary);
    if (total > 0)
        v->addWidget(hobbyCumulativeStats(content.stageCounts, content.stagePoints, total, true, QStringLiteral("hobbyExport.footerStat"), card));
    return card;
}

}  // namespace

QString hobbyCumulativeStatHtml(const QString& label, std::int64_t count, std::int64_t total, std::int64_t points) {
    // The first arg call fills %1 to %3 in one go; count and percentage then take the lowest
    // markers left, %4 and %5, so these calls must keep their order. The last percent sign is
    // literal text.
    QString html = QStringLiteral("<span style=\"color:%1\">%2 </span><b style=\"color:%3\">%4 (%5%)</b>")
                       .arg(css(AppColors::secondaryText()), label.toHtmlEscaped(), css(AppColors::primaryText()))
                       .arg(count)
                       .arg(hobbyPercent(count, total));
    if (points > 0)
        html += QStringLiteral("<span style=\"color:%1\"> \u00B7 ~%2 pts</span>").arg(css(AppColors::secondaryText())).arg(points);
    return html;
}

QWidget* hobbyCumulativeStats(const HobbyCounts& counts, const HobbyCounts& points, std::int64_t total, bool stacked,
                              const QString& objectName, QWidget* parent) {
    auto* box = new QWidget(parent);
    QBoxLayout* layout = stacked ? static_cast<QBoxLayout*>(new QVBoxLayout(box)) : new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(stacked ? 4 : 16);
    // Each pair holds the shown name and the stage key. The key is used for counts and points
    // alike, so both figures on a line refer to the same stage.
    for (const auto& [name, stage] : {std::pair{"Built+", "built"}, std::pair{"Painted+", "painted"}}) {
        auto* stat = new QLabel(
            hobbyCumulativeStatHtml(QString::fromLatin1(name), hobbyAtOrBeyondTotal(counts, stage), total, hobbyAtOrBeyondTotal(points, stage)), box);
        stat->setObjectName(objectName);
        stat->setTextFormat(Qt::RichText);
        stat->setWordWrap(stacked);
        TextStyle::apply(stat, 13);
        layout->addWidget(stat);
    }
    if (!stacked) layout->addStretch(1);
    return box;
}

QDialog* showHobbyExportDialog(const HobbyExportContent& content, QWidget* parent) {
    if (!parent) parent = QApplication::activeWindow();
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("hobbyExport.dialog"));
    dialog->setWindowTitle(QStringLiteral("Hobby Status"));
    dialog->setModal(true);
    AppTheme::styleWith(dialog, [] {
        return QStringLiteral("QDialog { background: %1; } QLabel { color: %2; }")
            .arg(css(AppColors::cardBackground()), css(AppColors::primaryText()));
    });
    // The buttons are described before the card exists, so the image action gets a shared slot
    // that is filled once the layout call has returned the card.
    auto cardHolder = std::make_shared<QWidget*>(nullptr);
    // Copied because the button may be pressed long after this function has returned, when the
    // caller's content can be gone. The card builder holds the content by reference and so must
    // run during the layout call.
    const QString shareText = toQString(content.shareText);
    QWidget* card = share_card::layOutCardDialog(
        dialog, [&content](QWidget* body) { return buildCard(content, body); },
        {{QStringLiteral("🗎"), QStringLiteral("Share/Copy Text"), QStringLiteral("hobbyExport.text"),
          [shareText] { share_card::shareOrCopyText(shareText); }},
         {QStringLiteral("⇪"), QStringLiteral("Share/Copy Image"), QStringLiteral("hobbyExport.image"),
          [cardHolder] {
              const std::optional<QByteArray> png = *cardHolder ? share_card::captureBoundaryPng(*cardHolder) : std::nullopt;
              if (!png) {
                  AppSnackbar::error(QStringLiteral("Export Failed"), QStringLiteral("Could not generate the image."));
                  return;
              }
              share_card::shareOrCopyImage(*png);
          }},
         {QStringLiteral("✕"), QStringLiteral("Close"), QStringLiteral("hobbyExport.close"), nullptr}});
    *cardHolder = card;
    dialog->show();
    return dialog;
}

// The content is a temporary, gone once this call returns; the dialog goes on with the widgets
// built from it and the copied text.
QDialog* showListHobbyExportDialog(const ArmyList& list, const HobbyListAggregate& aggregate, QWidget* parent) {
    return showHobbyExportDialog(listHobbyExportContent(list, aggregate), parent);
}

// Two checks come before the dialog, each answered by a two-second message: no collection service,
// and a list whose aggregate counts no models. The points setting is read anew for each export.
void openListHobbyExport(const ArmyList& list, QWidget* parent) {
    auto* service = ServiceRegistry::shared().find<HobbyCollectionService>();
    if (!service) {
        AppSnackbar::show(QStringLiteral("Hobby Status"), QStringLiteral("Hobby collection is not available yet."), std::chrono::seconds(2));
        return;
    }
    const HobbyListAggregate aggregate = aggregateListHobbyBuckets(list, *service, hobbyPointsEnabled());
    if (aggregate.totalModels <= 0) {
        AppSnackbar::show(QStringLiteral("Hobby Status"), QStringLiteral("No models found in this list."), std::chrono::seconds(2));
        return;
    }
    showListHobbyExportDialog(list, aggregate, parent);
}

}  // namespace tallyhorn
