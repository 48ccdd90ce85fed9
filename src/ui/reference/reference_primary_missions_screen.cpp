/*
 * Shows the primary missions of a pairing of two force dispositions, one for each side, with the
 * table layouts that belong to the pair. Loading fetches the mission data once and picks the
 * starting pair; from then on each choice in a drop-down, and each crossing of the wide-layout
 * limit, rebuilds the whole body from the stored data. The layouts arrive later through a separate
 * request and are put into a holder already in the page. Generation counters and guarded pointers
 * drop answers that come after a newer request or after their widgets are gone.
 */
#include "ui/reference/reference_primary_missions_screen.h"

#include "app/reference/layout_image_service.h"
#include "app/reference/reference_source_resolver.h"
#include "app/base/service_registry.h"
#include "app/util/qt_text.h"
#include "core/util/log.h"
#include "ui/reference/catalogue_reference_widgets.h"
#include "ui/reference/layout_thumbnail.h"
#include "ui/reference/mission_blocks.h"
#include "ui/reference/reference_provider.h"
#include "ui/reference/reference_widgets.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/layout_utils.h"

#include <QtCore/QPointer>
#include <QtCore/QVariantMap>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {
namespace {

using namespace missionblocks;


// A coroutine, so the names are taken by value: they live in its frame and stay valid while it is
// suspended. The service is a bare pointer and must outlive both waits. The download comes first,
// because the lookup is meant to run on downloaded layouts; a failure in either step reaches the
// caller through the returned future.
Future<std::vector<LayoutImage>> pairLayouts(LayoutImageService* service, std::string mine, std::string theirs) {
    Future<void> ready = service->ensureDownloaded();
    co_await ready;
    Future<std::vector<LayoutImage>> found = service->availableLayoutsForDispositions(mine, theirs);
    std::vector<LayoutImage> layouts = co_await found;
    co_return layouts;
}

// The property value selects the rule in the screen's sheet: "true" gives the bordered card,
// "panel" the borderless ground inside it. The frame has no parent yet unless the caller's layout
// gives it one.
QFrame* card(const char* kind) {
    auto* frame = new QFrame;
    frame->setProperty("missionCard", QString::fromLatin1(kind));
    return frame;
}

}  // namespace

ReferencePrimaryMissionsScreen::ReferencePrimaryMissionsScreen(std::optional<QString> highlightMissionId, bool embedded, QWidget* parent)
    : ReferenceScreenFrame(QStringLiteral("Primary Missions"), QStringLiteral("referencePrimaryMissionsScreen"), embedded, parent),
      highlight_(std::move(highlightMissionId)) {
    AppTheme::styleWith(this, [] {
        return catalogueReferenceStyle() +
                      QStringLiteral("QFrame[missionCard=\"true\"] { background: %1; border: 1px solid %2; border-radius: 6px; }"
                                     "QFrame[missionCard=\"panel\"] { background: %3; border-radius: 8px; }")
                          .arg(AppTheme::css(AppColors::cardBackground()), AppTheme::css(AppColors::cardBorder()),
                               AppTheme::css(AppColors::secondaryBackground()));
    });
    load();
}

// Anything but a map with a string under this key opens the screen without a highlighted mission,
// rather than failing.
ReferencePrimaryMissionsScreen* ReferencePrimaryMissionsScreen::fromArguments(const QVariant& arguments, bool embedded) {
    std::optional<QString> highlight;
    if (arguments.typeId() == QMetaType::QVariantMap) {
        const QVariant v = arguments.toMap().value(QStringLiteral("highlightMissionId"));
        if (v.typeId() == QMetaType::QString) highlight = v.toString();
    }
    return new ReferencePrimaryMissionsScreen(highlight, embedded);
}

void ReferencePrimaryMissionsScreen::resizeEvent(QResizeEvent* event) {
    ReferenceScreenFrame::resizeEvent(event);
    // Rebuilds only when the width crosses the limit that `showBody` last recorded in `wide_`, not
    // at each resize step. While loading or showing an error it must not run, as the body would
    // replace that view.
    if (data_ && !isLoading() && !errorText() && isWideLayout(this) != wide_) showBody();
}

void ReferencePrimaryMissionsScreen::load() {
    // Taken before the request, so that the answer of an earlier load no longer counts as current.
    const quint64 generation = nextGeneration();
    showLoading(AppColors::primaryText());
    auto answer = referenceProviderOf(ReferenceSourceResolver::forReferenceTab())->getPrimaryMissionData();
    QPointer<ReferencePrimaryMissionsScreen> self(this);
    // The callback holds a copy of the future to read its result, and only a guarded pointer to
    // the screen, which may be closed before the answer comes.
    answer.onFinished([self, answer, generation] {
        try {
            // A failed load throws here, before the check for an outdated answer. Such a failure
            // is therefore still logged below, but not shown on a screen that has moved on.
            PrimaryMissionData data = answer.result();
            if (!self || !self->isCurrent(generation)) return;
            std::optional<std::string> first;
            // Both sides start with the first disposition, so the screen opens on a mirrored
            // pairing; with no dispositions both stay unset.
            if (!data.dispositions.empty()) first = data.dispositions.front().id;
            self->friendly_ = first;
            self->opponent_ = first;
            // The first matchup with the highlighted mission sets both sides. An unknown id leaves
            // the default pair. This runs again on a retry, because the highlight is kept.
            if (self->highlight_)
                for (const MissionMatchup& m : data.matchups)
                    if (toQString(m.primaryMissionId) == *self->highlight_) {
                        self->friendly_ = m.friendlyForceDispositionId;
                        self->opponent_ = m.oppositionForceDispositionId;
                        break;
                    }
            // Moved only now, since the search above still reads the local copy.
            self->data_ = std::move(data);
        } catch (const std::exception& e) {
            Log::error(std::string("Error loading primary missions: ") + e.what());
            if (!self || !self->isCurrent(generation)) return;
            QPointer<ReferencePrimaryMissionsScreen> again = self;
            self->showError(QStringLiteral("Failed to load primary missions: ") + QString::fromUtf8(e.what()), [again] {
                if (again) again->load();
            });
            // Without this return the body would be drawn over the error. Past the try block the
            // screen is known to exist and to be current.
            return;
        }
        self->showBody();
    });
}

// The choice is stored in any case but drawn only when data is on show. A load that finishes later
// sets both sides anew.
void ReferencePrimaryMissionsScreen::setDisposition(bool friendly, const std::string& id) {
    (friendly ? friendly_ : opponent_) = id;
    if (data_ && !isLoading() && !errorText()) showBody();
}

// Builds a new body each time instead of updating the old one, so pointers to its widgets must not
// be kept across a call.
void ReferencePrimaryMissionsScreen::showBody() {
    if (!data_ || data_->isEmpty()) {
        auto* text = referenceui::plainLabel(QStringLiteral("No primary missions found"), 14, QFont::Normal, AppColors::primaryText());
        text->setObjectName(QStringLiteral("missionsEmpty"));
        showCentred(text);
    } else {
        wide_ = isWideLayout(this);
        std::optional<PrimaryMission> mine, theirs;
        if (friendly_ && opponent_) {
            // A matchup has a direction: with a against b, your mission is looked up as (a, b) and
            // the opponent's as (b, a), and the two may differ. Either may be missing, which its
            // block shows in words.
            mine = data_->missionFor(*friendly_, *opponent_);
            theirs = data_->missionFor(*opponent_, *friendly_);
        }
        auto* column = new QWidget;
        column->setObjectName(QStringLiteral("primaryMissionContent"));
        auto* layout = new QVBoxLayout(column);
        layout->setContentsMargins(8, 8, 8, 8);
        layout->setSpacing(8);
        QWidget* yourForce = selector(QStringLiteral("Your force"), true);
        QWidget* opponent = selector(QStringLiteral("Opponent"), false);
        QWidget* yourBlock = missionBlock(QStringLiteral("Your Primary Mission"), mine);
        QWidget* theirBlock = missionBlock(QStringLiteral("Opponent's Primary Mission"), theirs);
        if (wide_) {
            auto* row = new QHBoxLayout;
            row->setSpacing(8);
            auto* left = new QVBoxLayout;
            left->addWidget(yourForce);
            left->addWidget(yourBlock);
            // The stretch takes up the spare height, so the shorter of the two columns stays at
            // the top instead of spreading out.
            left->addStretch(1);
            auto* right = new QVBoxLayout;
            right->addWidget(opponent);
            right->addWidget(theirBlock);
            right->addStretch(1);
            row->addLayout(left, 1);
            row->addLayout(right, 1);
            layout->addLayout(row);
        } else {
            layout->addWidget(yourForce);
            layout->addWidget(opponent);
            layout->addSpacing(4);
            layout->addWidget(yourBlock);
            layout->addWidget(theirBlock);
        }
        // Null when the pair or the layout service is missing; the page then has no place for
        // layouts at all.
        if (QWidget* layouts = layoutsRow()) layout->addWidget(layouts);
        layout->addSpacing(16);
        layout->addStretch(1);
        auto* scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("primaryMissionsScroll"));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidget(wide_ ? referenceui::readable(column, 1080) : column);
        showContent(scroll);
    }
}

QWidget* ReferencePrimaryMissionsScreen::selector(const QString& label, bool friendly) {
    auto* frame = card("true");
    frame->setObjectName(QStringLiteral("dispositionSelector:") + label);
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(12, 4, 12, 4);
    auto* text = referenceui::plainLabel(label, 14, QFont::Medium, AppColors::primaryText(), frame);
    // The same width for both labels lines up the two drop-downs when the selectors stand one
    // above the other.
    text->setFixedWidth(96);
    row->addWidget(text);
    auto* box = new QComboBox(frame);
    box->setObjectName(friendly ? QStringLiteral("friendlyDisposition") : QStringLiteral("opponentDisposition"));
    const std::optional<std::string>& current = friendly ? friendly_ : opponent_;
    for (const ForceDisposition& d : data_->dispositions) {
        // The name is shown and the id travels as item data, so a choice does not depend on names
        // being unique.
        box->addItem(toQString(d.name), toQString(d.id));
        // The item just added is the last one, hence the count less one.
        if (current && d.id == *current) box->setCurrentIndex(box->count() - 1);
    }
    // `activated` comes from the user's choice only, so setting the index in code, as above, does
    // not start a rebuild.
    connect(box, &QComboBox::activated, this, [this, box, friendly](int index) {
        // The id is copied out now, because the box may be gone when the queued call runs.
        const std::string id = box->itemData(index).toString().toStdString();
        // The drop-down is rebuilt with the screen; do it after its own signal.
        QMetaObject::invokeMethod(this, [this, friendly, id] { setDisposition(friendly, id); }, Qt::QueuedConnection);
    });
    row->addWidget(box, 1);
    return frame;
}

QWidget* ReferencePrimaryMissionsScreen::missionBlock(const QString& title, const std::optional<PrimaryMission>& mission) {
    auto* frame = card("true");
    frame->setObjectName(QStringLiteral("missionBlock:") + title);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(4);
    layout->addWidget(caption(title));
    // A dash holds the name's place when the pairing has no mission, and the block below explains
    // it.
    auto* name = referenceui::plainLabel(mission ? toQString(mission->name) : QStringLiteral("\u2014"), 18, QFont::Bold, AppColors::primaryText(), frame);
    name->setObjectName(QStringLiteral("missionName"));
    name->setWordWrap(true);
    layout->addWidget(name);
    if (!mission) {
        auto* none = referenceui::plainLabel(QStringLiteral("No mission defined for this matchup."), 13, QFont::Normal,
                                             AppColors::secondaryText(), frame);
        none->setObjectName(QStringLiteral("missionNone"));
        layout->addWidget(none);
    } else {
        layout->addWidget(missionBody(*mission));
    }
    return frame;
}

// Empty texts are left out, so an objective may consist of its scorings alone.
QWidget* ReferencePrimaryMissionsScreen::missionBody(const PrimaryMission& m) {
    auto* panel = card("panel");
    panel->setObjectName(QStringLiteral("primaryMissionBody"));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(0);
    Column column(layout);
    if (m.description && !m.description->empty()) column.add(richText(toQString(*m.description)));
    for (const MissionObjective& o : m.objectives) {
        column.gap(10);
        if (!o.name.empty()) column.add(richText(toQString(o.name), QFont::Bold));
        if (!o.whenText.empty()) {
            column.space(2);
            column.add(labeled(QStringLiteral("When"), toQString(o.whenText)));
        }
        for (std::size_t i = 0; i < o.scorings.size(); ++i) {
            // The separator stands between alternatives, never before the first: two exclusive
            // scorings of 5 and 10 give "5 VP", the separator, "10 VP". A flag on the first
            // scoring draws nothing by itself.
            if (o.scorings[i].isMutuallyExclusive && i > 0) column.add(orSeparator());
            column.space(4);
            column.add(scoringRow(QString::number(o.scorings[i].victoryPoints) + QStringLiteral(" VP"), toQString(o.scorings[i].scoringCriteria)));
        }
    }
    missionblocks::addActions(column, m.actions);
    missionblocks::addFallback(column);
    return panel;
}

QWidget* ReferencePrimaryMissionsScreen::layoutsRow() {
    // The layout service is asked by disposition name while the choice is stored as an id. An id
    // that is not in the data gives no name, and then no layouts are asked for.
    auto nameOf = [this](const std::optional<std::string>& id) -> std::optional<std::string> {
        if (!id) return std::nullopt;
        for (const ForceDisposition& d : data_->dispositions)
            if (d.id == *id) return d.name;
        return std::nullopt;
    };
    const auto mine = nameOf(friendly_), theirs = nameOf(opponent_);
    auto* service = ServiceRegistry::shared().find<LayoutImageService>();
    if (!mine || !theirs || !service) return nullptr;
    // The card appears once the pair's layouts are known; until then, on failure and with none, nothing.
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("primaryLayoutsHolder"));
    auto* holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    // Each request outdates the one before, so quick changes of the pair cannot put an earlier
    // pair's layouts on show.
    const quint64 generation = ++layoutGeneration_;
    auto answer = pairLayouts(service, *mine, *theirs);
    QPointer<QWidget> alive(holder);
    QPointer<ReferencePrimaryMissionsScreen> self(this);
    answer.onFinished([answer, alive, self, generation] {
        // The holder disappears when the body is rebuilt, and the screen may close. The generation
        // also covers an old holder that still exists while a newer request is running.
        if (!alive || !self || generation != self->layoutGeneration_) return;
        std::vector<LayoutImage> layouts;
        try {
            // Reading the result rethrows a failed download or lookup. Layouts are an extra, so
            // that is logged as a warning and the missions stay on show.
            layouts = answer.result();
        } catch (const std::exception& e) {
            Log::warning(std::string("[ReferencePrimaryMissions] Layouts unavailable: ") + e.what());
            return;
        }
        if (layouts.empty()) return;
        auto* frame = card("true");
        frame->setObjectName(QStringLiteral("primaryLayoutsCard"));
        auto* layout = new QVBoxLayout(frame);
        layout->setContentsMargins(12, 12, 12, 12);
        layout->setSpacing(8);
        layout->addWidget(caption(QStringLiteral("Layouts")));
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        // Equal stretch shares the row's width evenly among the thumbnails.
        for (const LayoutImage& image : layouts)
            row->addWidget(new LayoutThumbnail(image, LayoutThumbnail::defaultHeight, LayoutThumbnail::imageAspectRatio), 1);
        layout->addLayout(row);
        // Adding to the waiting holder puts the card in its place below the missions without
        // rebuilding the page, so the scroll area stays as it is.
        alive->layout()->addWidget(frame);
    });
    return holder;
}

}  // namespace tallyhorn
