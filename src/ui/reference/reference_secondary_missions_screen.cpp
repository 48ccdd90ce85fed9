/*
 * Loads the secondary missions of the Reference tab's source and shows them as expandable cards in
 * a fixed and a tactical group. load() runs from the constructor and again from the error's retry,
 * and its generation number lets only the current answer reach data_ and showBody(). showBody()
 * rebuilds the whole page from data_, also when a resize switches between the narrow and the wide
 * layout. A mission id from the route arguments marks the matching card, and the first build that
 * finds it scrolls there.
 */
#include "ui/reference/reference_secondary_missions_screen.h"

#include "app/reference/reference_source_resolver.h"
#include "app/util/qt_text.h"
#include "core/util/log.h"
#include "ui/reference/catalogue_reference_widgets.h"
#include "ui/reference/mission_blocks.h"
#include "ui/reference/reference_expand_tile.h"
#include "ui/reference/reference_highlight.h"
#include "ui/reference/reference_provider.h"
#include "ui/reference/reference_widgets.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/layout_utils.h"
#include "ui/widgets/responsive_grid.h"

#include <QtCore/QPointer>
#include <QtCore/QVariantMap>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {
namespace {

using namespace missionblocks;

// Any type other than these two falls back to the neutral "Scoring" caption, so an unknown type in
// the data is still shown.
QString modeName(const std::string& type) {
    if (type == "fixed") return QStringLiteral("As a Fixed Mission");
    if (type == "tactical") return QStringLiteral("As a Tactical Mission");
    return QStringLiteral("Scoring");
}

// 5 points with a cap of 15 give "5 VP (max 15)"; without a cap the text is just "5 VP".
QString badgeText(const SecondaryScoring& s) {
    QString text = QString::number(s.victoryPoints) + QStringLiteral(" VP");
    if (s.victoryPointsCap) text = QString::number(s.victoryPoints) + QStringLiteral(" VP (max ") + QString::number(*s.victoryPointsCap) + QLatin1Char(')');
    return text;
}

QWidget* groupHeader(const QString& text) {
    auto* l = referenceui::plainLabel(text.toUpper(), 12, QFont::Bold, AppColors::secondaryText());
    l->setObjectName(QStringLiteral("secondaryGroupHeader"));
    QFont f = l->font();
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    l->setFont(f);
    l->setContentsMargins(16, 12, 16, 6);
    return l;
}

}  // namespace

ReferenceSecondaryMissionsScreen::ReferenceSecondaryMissionsScreen(std::optional<QString> highlightMissionId, bool embedded, QWidget* parent)
    : ReferenceScreenFrame(QStringLiteral("Secondary Missions"), QStringLiteral("referenceSecondaryMissionsScreen"), embedded, parent),
      highlight_(std::move(highlightMissionId)) {
    // The style is passed as a function, so the colours are read whenever it runs and not fixed
    // here. The two selectors match the missionCard property that missionTile sets; they differ
    // only in the width and colour of the border.
    AppTheme::styleWith(this, [] {
        return catalogueReferenceStyle() +
                      QStringLiteral("QFrame[missionCard=\"true\"] { background: %1; border: 1px solid %2; border-radius: 6px; }"
                                     "QFrame[missionCard=\"highlighted\"] { background: %1; border: 1.5px solid %3; border-radius: 6px; }")
                          .arg(AppTheme::css(AppColors::cardBackground()), AppTheme::css(AppColors::cardBorder()),
                               AppTheme::css(AppColors::primaryText()));
    });
    load();
}

// Returns no highlight for arguments that are not a map. A missing key yields an invalid QVariant,
// which fails the string test in the same way.
std::optional<QString> ReferenceSecondaryMissionsScreen::highlightOf(const QVariant& arguments) {
    if (arguments.typeId() != QMetaType::QVariantMap) return std::nullopt;
    const QVariant v = arguments.toMap().value(QStringLiteral("highlightMissionId"));
    if (v.typeId() != QMetaType::QString) return std::nullopt;
    return v.toString();
}

// The screen is created without a parent, so the caller has to place it or delete it.
ReferenceSecondaryMissionsScreen* ReferenceSecondaryMissionsScreen::fromArguments(const QVariant& arguments, bool embedded) {
    return new ReferenceSecondaryMissionsScreen(highlightOf(arguments), embedded);
}

void ReferenceSecondaryMissionsScreen::resizeEvent(QResizeEvent* event) {
    ReferenceScreenFrame::resizeEvent(event);
    // Rebuilds only when the width calls for the other layout than the one showBody() last used.
    // While a load runs or an error is shown, a rebuild would replace the spinner or the message,
    // so those states are left alone.
    if (data_ && !isLoading() && !errorText() && isWideLayout(this) != wide_) showBody();
}

void ReferenceSecondaryMissionsScreen::load() {
    // Taken before the request starts, so an answer to an earlier load finds itself outdated and
    // changes nothing.
    const quint64 generation = nextGeneration();
    showLoading(AppColors::primaryText());
    auto answer = referenceProviderOf(ReferenceSourceResolver::forReferenceTab())->getSecondaryMissionData();
    QPointer<ReferenceSecondaryMissionsScreen> self(this);
    answer.onFinished([self, answer, generation] {
        try {
            // The result is read before the screen is checked, so a failed load is logged even
            // when the screen is gone or a newer load has begun.
            SecondaryMissionData data = answer.result();
            if (!self || !self->isCurrent(generation)) return;
            self->data_ = std::move(data);
        } catch (const std::exception& e) {
            Log::error(std::string("Error loading secondary missions: ") + e.what());
            if (!self || !self->isCurrent(generation)) return;
            // The retry handler gets a guarded pointer of its own and does nothing once the screen
            // is deleted.
            QPointer<ReferenceSecondaryMissionsScreen> again = self;
            self->showError(QStringLiteral("Failed to load secondary missions: ") + QString::fromUtf8(e.what()), [again] {
                if (again) again->load();
            });
            return;
        }
        self->showBody();
    });
}

void ReferenceSecondaryMissionsScreen::showBody() {
    if (!data_ || data_->isEmpty()) {
        auto* text = referenceui::plainLabel(QStringLiteral("No secondary missions found"), 14, QFont::Normal, AppColors::primaryText());
        text->setObjectName(QStringLiteral("missionsEmpty"));
        showCentred(text);
    } else {
        // Remembers which layout this build uses; resizeEvent compares against it.
        wide_ = isWideLayout(this);
        auto* column = new QWidget;
        column->setObjectName(QStringLiteral("secondaryMissionGroups"));
        auto* layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 8, 0, 8);
        layout->setSpacing(0);
        QWidget* anchor = nullptr;
        // Adds one headed group, or nothing at all for an empty list, so no heading stands without
        // cards.
        auto group = [&](const QString& title, const std::vector<SecondaryMission>& missions) {
            if (missions.empty()) return;
            layout->addWidget(groupHeader(title));
            std::vector<QWidget*> tiles;
            for (const SecondaryMission& m : missions) {
                QWidget* tile = missionTile(m);
                // Only the first match becomes the anchor. If the same id appears in both groups,
                // missionTile marks both cards but the page scrolls to the one in the fixed group.
                if (highlight_ && toQString(m.id) == *highlight_ && !anchor) anchor = tile;
                tiles.push_back(tile);
            }
            if (wide_) {
                layout->addWidget(new ResponsiveGrid(tiles, 340, 3, 0, 0, column));
            } else {
                for (QWidget* t : tiles) layout->addWidget(t);
            }
        };
        group(QStringLiteral("Fixed Missions"), data_->fixedMissions());
        group(QStringLiteral("Tactical Missions"), data_->poolMissions());
        layout->addSpacing(16);
        layout->addStretch(1);
        auto* scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("secondaryMissionsScroll"));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        // Only the wide layout is limited in width; the narrow one uses all the room there is.
        scroll->setWidget(wide_ ? referenceui::readable(column, 1080) : column);
        // Must come before the highlight is revealed, since scrolling to a tile needs it to be
        // inside the shown scroll area.
        showContent(scroll);
        // The highlight scrolls once, after the first load; a relayout for the width does not.
        if (anchor && !revealed_) {
            // Stays set for the life of the screen, so neither a relayout nor a later load moves
            // the reader's scroll position again.
            revealed_ = true;
            // Read before the anchoring, so that the tile's own name is kept in missionTileName
            // even if the anchor name takes its place.
            const QString name = anchor->objectName();
            referencehighlight::anchorAndReveal(anchor);
            anchor->setProperty("missionTileName", name);
        } else if (anchor) {
            // The same end state without the scroll. The property has to be set first, because the
            // next line overwrites the object name: for id m1 the property keeps
            // "secondaryMission:m1" while the tile carries the anchor name.
            anchor->setProperty("missionTileName", anchor->objectName());
            anchor->setObjectName(QString::fromLatin1(referencehighlight::anchorName));
        }
    }
}

QWidget* ReferenceSecondaryMissionsScreen::missionTile(const SecondaryMission& m) {
    const bool highlighted = highlight_ && toQString(m.id) == *highlight_;
    // The outer widget carries only the margins, which keeps the card's border clear of its
    // neighbours in the column as well as in the grid.
    auto* outer = new QWidget;
    outer->setObjectName(QStringLiteral("secondaryMission:") + toQString(m.id));
    auto* margin = new QVBoxLayout(outer);
    margin->setContentsMargins(8, 4, 8, 4);
    auto* card = new QFrame(outer);
    // The text "true" and not a bool, to match the style sheet's selectors. A card is either
    // "true" or "highlighted", so exactly one of the two rules applies to it.
    card->setProperty("missionCard", highlighted ? QStringLiteral("highlighted") : QStringLiteral("true"));
    card->setObjectName(QStringLiteral("secondaryMissionCard"));
    auto* cl = new QVBoxLayout(card);
    cl->setContentsMargins(0, 0, 0, 0);
    auto* tile = new ReferenceExpandTile(toQString(m.name), highlighted, {}, card);
    auto* title = referenceui::plainLabel(toQString(m.name), 16, QFont::Bold, AppColors::primaryText(), tile);
    title->setWordWrap(true);
    // Lets mouse events pass through the label to the tile below it, so a click on the title's
    // words acts like a click beside them.
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    tile->titleRow()->addWidget(title, 1);
    QWidget* body = missionBody(m);
    body->setContentsMargins(12, 0, 12, 12);
    tile->body()->addWidget(body);
    cl->addWidget(tile);
    margin->addWidget(card);
    return outer;
}

// Lays out the description and then each objective with its name, condition and scoring rows.
// Empty texts are skipped, so no blank lines or bare labels appear.
QWidget* ReferenceSecondaryMissionsScreen::missionBody(const SecondaryMission& m) {
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("secondaryMissionBody"));
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    Column column(layout);
    if (m.description && !m.description->empty()) column.add(richText(toQString(*m.description)));
    for (const SecondaryObjective& o : m.objectives) {
        column.gap(10);
        if (!o.name.empty()) column.add(richText(toQString(o.name), QFont::Bold));
        if (!o.whenText.empty()) {
            column.space(2);
            column.add(labeled(QStringLiteral("When"), toQString(o.whenText)));
        }
        const auto groups = o.scoringByType();
        for (const auto& [type, rows] : groups) {
            column.space(4);
            // The caption only tells several scoring types apart. An objective with a single type
            // gets none.
            if (groups.size() > 1) column.add(caption(modeName(type)));
            for (std::size_t i = 0; i < rows.size(); ++i) {
                // The later row's flag decides, and the first row of a type never has a separator
                // above it. Rows A and B with B marked exclusive give A, the separator, then B.
                if (rows[i].isMutuallyExclusive && i > 0) column.add(orSeparator());
                column.space(4);
                column.add(scoringRow(badgeText(rows[i]), toQString(rows[i].scoringCriteria)));
            }
        }
    }
    // Both helpers write into the same column, so they run after the loop for their parts to land
    // below the objectives.
    missionblocks::addActions(column, m.actions);
    missionblocks::addFallback(column);
    return body;
}

}  // namespace tallyhorn
