/*
 * Shows how far the models of one saved list have come. The constructor builds the fixed parts
 * (title, share button, subtitle), draws once in the loading state and starts load(), which
 * fetches the list and draws again. rebuild() turns `loading_`, `error_` and `list_` into one of
 * four bodies: busy bar, error, empty state or breakdown. The figures are not kept between draws:
 * rebuild() and the share button both aggregate them anew from the list and the collection
 * service. The route registration at the end unpacks the list id and name from the route's
 * arguments.
 */
#include "ui/hobby/hobby_summary_screen.h"

#include "app/hobby/hobby_collection_service.h"
#include "app/hobby/hobby_collection_setup.h"
#include "app/lists/list_lifecycle.h"
#include "app/lists/list_store.h"
#include "app/base/service_registry.h"
#include "app/util/qt_text.h"
#include "core/gamedata/game_data_ids.h"
#include "core/hobby/hobby_figures.h"
#include "core/roster/army_list.h"
#include "core/util/log.h"
#include "ui/hobby/hobby_export_dialog.h"
#include "ui/hobby/hobby_screen_kit.h"
#include "ui/hobby/hobby_stage_donut.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_theme.h"
#include "ui/base/route_tables.h"
#include "ui/theme/text_style.h"
#include "ui/base/page.h"
#include "ui/widgets/side_column_layout.h"

#include <QtCore/QVariantMap>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QFrame>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QToolButton>

#include <algorithm>

namespace tallyhorn {
namespace {

// Looked up at each use instead of being stored; a null result means no collection is registered,
// and callers check for it.
HobbyCollectionService* hobbyService() { return ServiceRegistry::shared().find<HobbyCollectionService>(); }

}  // namespace

// rebuild() uses `page_`, `share_` and `subtitle_`, so it is connected and called only once all
// three exist.
HobbySummaryScreen::HobbySummaryScreen(QString listId, std::optional<QString> listName, QWidget* parent)
    : QWidget(parent), listId_(std::move(listId)), listName_(std::move(listName)) {
    setObjectName(QStringLiteral("hobbySummaryScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    page_ = new Page(QStringLiteral("Hobby Summary"), this);
    page_->titleLabel()->setAlignment(Qt::AlignCenter);
    outer->addWidget(page_);
    share_ = new QToolButton(page_);
    share_->setObjectName(QStringLiteral("hobbySummary.share"));
    share_->setToolTip(QStringLiteral("Share hobby summary"));
    share_->setAccessibleName(QStringLiteral("Share hobby summary"));
    share_->setAutoRaise(true);
    AppIcons::attach(share_, QStringLiteral("share-variant"), [] { return AppColors::primaryText(); }, QStringLiteral("Share"));
    share_->hide();
    page_->addHeaderAction(share_);
    connect(share_, &QToolButton::clicked, this, [this] {
        HobbyCollectionService* service = hobbyService();
        if (!list_ || !service) return;
        // Aggregated at the click, so the dialog gets the figures as they stand now, not those of
        // the last draw.
        const HobbyListAggregate aggregate = aggregateListHobbyBuckets(*list_, *service, hobbyPointsEnabled());
        showListHobbyExportDialog(*list_, aggregate, window());
    });
    auto* subtitle = hobbyui::label(QString(), page_, 12, QFont::Normal, AppColors::secondaryText());
    subtitle->setObjectName(QStringLiteral("hobbySummary.subtitle"));
    subtitle->setWordWrap(false);
    subtitle->setAlignment(Qt::AlignCenter);
    // Kept as a plain QWidget pointer that rebuild() casts back to QLabel, so what is stored here
    // has to stay a label.
    subtitle_ = subtitle;
    page_->body()->addWidget(subtitle_);
    if (HobbyCollectionService* service = hobbyService())
        connect(&service->entryList, &RxValueCellBase::changed, this, [this] { rebuild(); });
    // Drawn before load() starts: `loading_` is still true, so the busy bar stands until load()
    // calls rebuild() itself.
    rebuild();
    load().detach();
    // Its cards and rows carry colours and sizes of their own: a palette or text-size change makes them again.
    AppTheme::onRestyle(this, [this] { rebuild(); });
}

// Tells a load() that is still waiting that the screen is gone. The flag is shared with the
// coroutine, whose frame can outlive the widget.
HobbySummaryScreen::~HobbySummaryScreen() { *alive_ = false; }

// The name from the route fills in until the list is loaded, then the list's own name takes over.
// An empty result makes rebuild() hide the subtitle.
QString HobbySummaryScreen::displayName() const {
    if (list_) return toQString(homebrewListDisplayName(list_->name, list_->catalogue));
    return listName_.value_or(QString());
}

// Takes the alive flag and the id into locals, as members may be gone after the wait. No list
// service, a null list and a failing store all end in the catch block, and so in the error state.
Future<void> HobbySummaryScreen::load() {
    const std::shared_ptr<bool> alive = alive_;
    const std::string id = listId_.toStdString();
    try {
        ListLifecycle* lists = ServiceRegistry::shared().find<ListLifecycle>();
        if (!lists) throw std::runtime_error("no saved lists");
        Future<std::shared_ptr<ArmyList>> loading = lists->listStore().loadFullArmyList(id);
        std::shared_ptr<ArmyList> list = co_await loading;
        // No member may be touched before this check; `alive` is the coroutine's own copy of the
        // shared pointer and can be read even after the destructor ran.
        if (!*alive) co_return;
        if (!list) throw std::runtime_error("list not found");
        list_ = std::move(list);
        loading_ = false;
        // `list_` and `loading_` are set first, so a redraw set off by the back-fill would already
        // find the finished state. If the back-fill throws, the error state shows although `list_`
        // is set, since rebuild() tests `error_` first.
        if (HobbyCollectionService* service = hobbyService()) backfillHobbyPointsFromList(*list_, *service);
    } catch (const std::exception& e) {
        // Logging uses only locals and so may come before the alive check; the flags below may
        // not.
        Log::error("HobbySummary: failed to load list " + id + ": " + e.what());
        if (!*alive) co_return;
        loading_ = false;
        error_ = true;
    }
    rebuild();
}

QWidget* HobbySummaryScreen::headerCard(const HobbyExportContent& content, std::int64_t totalModels, QWidget* parent) {
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("hobbySummary.header"));
    card->setAttribute(Qt::WA_StyledBackground);
    // The object name contains a dot, which a style sheet would read as a class selector, so the
    // selector escapes it.
    AppTheme::styleWith(card, [] {
        return QStringLiteral("QFrame#hobbySummary\\.header { background: %1; border: 1px solid %2; border-radius: 12px; }")
            .arg(AppTheme::css(AppColors::cardBackground()), AppTheme::css(AppColors::cardBorder()));
    });
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(16, 16, 16, 16);
    v->setSpacing(10);
    QLabel* total = hobbyui::label(toQString(content.summaryLine), card, 16, QFont::Bold, AppColors::primaryText());
    total->setObjectName(QStringLiteral("hobbySummary.total"));
    v->addWidget(total);
    HobbyStageDonut::Fields fields;
    fields.stageCounts = content.stageCounts;
    fields.stagePoints = content.stagePoints;
    fields.totalModels = totalModels;
    fields.centreText = toQString(content.centreText);
    fields.centreLabel = QStringLiteral("painted");
    auto* donut = new HobbyStageDonut(std::move(fields), card);
    donut->setObjectName(QStringLiteral("hobbySummary.donut"));
    v->addWidget(donut);
    v->addWidget(hobbyCumulativeStats(content.stageCounts, content.stagePoints, totalModels, false, QStringLiteral("hobbySummary.cumulative"), card));
    return card;
}

// Each percentage is a share of all the list's models: 5 of 20 gives 25. The clamp holds a count
// above the total at 100, and a total below 1 leaves the percentage empty instead of dividing by
// zero.
std::vector<HobbyStageBreakdownSection> HobbySummaryScreen::sections(const HobbyExportContent& content, std::int64_t totalModels) {
    std::vector<HobbyStageBreakdownSection> out;
    for (const auto& section : content.sections) {
        std::optional<double> percentage;
        if (totalModels >= 1)
            percentage = std::clamp(static_cast<double>(section.count) / static_cast<double>(totalModels), 0.0, 1.0) * 100.0;
        out.push_back({section.label, section.color, section.count, percentage, section.points, section.lines});
    }
    return out;
}

void HobbySummaryScreen::rebuild() {
    static_cast<QLabel*>(subtitle_)->setText(displayName());
    subtitle_->setVisible(!displayName().isEmpty());
    if (content_) {
        // The old body is hidden at once because deleteLater() frees it only when control is back
        // in the event loop; until then it would show beside the new one.
        content_->hide();
        content_->deleteLater();
        content_ = nullptr;
    }
    // Hidden on each pass; the breakdown branch alone shows it again, so there is nothing to share
    // while loading, after an error or for a list without models.
    share_->hide();
    QWidget* body = nullptr;
    if (loading_) {
        body = new QWidget(page_);
        body->setObjectName(QStringLiteral("hobbySummary.loading"));
        auto* v = new QVBoxLayout(body);
        auto* bar = new QProgressBar(body);
        // A range of 0 to 0 makes Qt show a busy indicator with no progress value.
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setMaximumWidth(160);
        AppTheme::styleWith(bar, [] { return QStringLiteral("QProgressBar::chunk { background: %1; }").arg(AppTheme::css(AppColors::accentColor())); });
        v->addStretch(1);
        v->addWidget(bar, 0, Qt::AlignCenter);
        v->addStretch(1);
    } else if (error_ || !list_) {
        body = hobbyui::emptyState(QStringLiteral("alert-circle-outline"), QStringLiteral("Could not load this list"),
                                   QStringLiteral("Something went wrong while loading the hobby summary. Please try again."),
                                   QStringLiteral("hobbySummary.error"), page_);
    } else {
        HobbyCollectionService* service = hobbyService();
        HobbyListAggregate aggregate;
        if (service) aggregate = aggregateListHobbyBuckets(*list_, *service, hobbyPointsEnabled());
        if (aggregate.totalModels < 1) {
            body = hobbyui::emptyState(QStringLiteral("brush"), QStringLiteral("No models in this list"),
                                       QStringLiteral("Add units to this list to see a per-stage hobby breakdown here."),
                                       QStringLiteral("hobbySummary.empty"), page_);
        } else {
            share_->show();
            const HobbyExportContent content = listHobbyExportContent(*list_, aggregate);
            // The sections get the same total as the header card, so the percentages and the
            // "models total" line rest on one number.
            auto* breakdown = new HobbyStageBreakdown(sections(content, aggregate.totalModels));
            body = new SideColumnLayout(headerCard(content, aggregate.totalModels, nullptr), {breakdown}, 400);
            body->setParent(page_);
            body->setObjectName(QStringLiteral("hobbySummary.content"));
        }
    }
    content_ = body;
    page_->body()->addWidget(content_, 1);
}

void registerHobbySummaryScreen() {
    RouteTables::setScreen(QStringLiteral("/hobby-summary"), [](const QString&, const QVariant& arguments) -> QWidget* {
        // Arguments that are not a map still give a screen, with an empty list id and no name.
        if (arguments.typeId() != QMetaType::QVariantMap) return new HobbySummaryScreen(QString(), std::nullopt);
        const QVariantMap map = arguments.toMap();
        std::optional<QString> name;
        if (map.contains(QStringLiteral("listName"))) name = map.value(QStringLiteral("listName")).toString();
        return new HobbySummaryScreen(map.value(QStringLiteral("listId")).toString(), name);
    });
}

}  // namespace tallyhorn
