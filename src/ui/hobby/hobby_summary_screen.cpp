#include "ui/hobby/hobby_summary_screen.h"

#include "app/hobby/hobby_collection_service.h"
#include "app/hobby/hobby_collection_setup.h"
#include "app/shell/app_controller.h"
#include "app/shell/service_registry.h"
#include "core/gamedata/game_data_ids.h"
#include "core/hobby/hobby_figures.h"
#include "core/roster/army_list.h"
#include "core/util/log.h"
#include "ui/hobby/hobby_export_dialog.h"
#include "ui/hobby/hobby_screen_kit.h"
#include "ui/hobby/hobby_stage_donut.h"
#include "ui/shell/app_colors.h"
#include "ui/shell/app_icons.h"
#include "ui/shell/app_theme.h"
#include "ui/shell/route_tables.h"
#include "ui/shell/text_style.h"
#include "ui/widgets/page.h"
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

QString q(const std::string& s) { return QString::fromStdString(s); }

HobbyCollectionService* hobbyService() { return ServiceRegistry::shared().find<HobbyCollectionService>(); }

std::string stageKeyOf(const HobbyStageBucket& b) {
    return b.stageId == kHobbyUntrackedBucketId ? std::string(kHobbyUntrackedKey) : b.stageId;
}

}  // namespace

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
        const HobbyListAggregate aggregate = aggregateListHobbyBuckets(*list_, *service, hobbyPointsEnabled());
        showListHobbyExportDialog(*list_, aggregate, window());
    });
    auto* subtitle = hobbyui::label(QString(), page_, 12, QFont::Normal, AppColors::secondaryText());
    subtitle->setObjectName(QStringLiteral("hobbySummary.subtitle"));
    subtitle->setWordWrap(false);
    subtitle->setAlignment(Qt::AlignCenter);
    subtitle_ = subtitle;
    page_->body()->addWidget(subtitle_);
    if (HobbyCollectionService* service = hobbyService())
        connect(&service->entryList, &RxValueCellBase::changed, this, [this] { rebuild(); });
    rebuild();
    load().detach();
}

HobbySummaryScreen::~HobbySummaryScreen() { *alive_ = false; }

QString HobbySummaryScreen::displayName() const {
    if (list_) return q(homebrewListDisplayName(list_->name, list_->catalogue));
    return listName_.value_or(QString());
}

Future<void> HobbySummaryScreen::load() {
    const std::shared_ptr<bool> alive = alive_;
    const std::string id = listId_.toStdString();
    try {
        AppController* controller = ServiceRegistry::shared().find<AppController>();
        if (!controller) throw std::runtime_error("no application controller");
        Future<std::shared_ptr<ArmyList>> loading = controller->loadFullArmyList(id);
        std::shared_ptr<ArmyList> list = co_await loading;
        if (!*alive) co_return;
        if (!list) throw std::runtime_error("list not found");
        list_ = std::move(list);
        loading_ = false;
        if (HobbyCollectionService* service = hobbyService()) backfillHobbyPointsFromList(*list_, *service);
    } catch (const std::exception& e) {
        Log::error("HobbySummary: failed to load list " + id + ": " + e.what());
        if (!*alive) co_return;
        loading_ = false;
        error_ = true;
    }
    rebuild();
}

QWidget* HobbySummaryScreen::headerCard(const HobbyListAggregate& aggregate, QWidget* parent) {
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("hobbySummary.header"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral("QFrame#hobbySummary\\.header { background: %1; border: 1px solid %2; border-radius: 12px; }")
                            .arg(AppTheme::css(AppColors::cardBackground()), AppTheme::css(AppColors::cardBorder())));
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(16, 16, 16, 16);
    v->setSpacing(10);
    const std::int64_t n = aggregate.totalModels;
    QLabel* total = hobbyui::label(q(hobbyModelsText(n) + " total"), card, 16, QFont::Bold, AppColors::primaryText());
    total->setObjectName(QStringLiteral("hobbySummary.total"));
    v->addWidget(total);
    HobbyCounts counts;
    HobbyCounts points;
    for (const auto& b : aggregate.buckets) {
        if (b.count <= 0) continue;
        counts.set(stageKeyOf(b), b.count);
        if (b.points > 0) points.set(stageKeyOf(b), b.points);
    }
    const int painted = hobbyStageIndex("painted");
    std::int64_t paintedCount = 0;
    if (painted >= 0)
        for (const auto& b : aggregate.buckets)
            if (hobbyStageIndex(b.stageId) >= painted) paintedCount += b.count;
    HobbyStageDonut::Fields fields;
    fields.stageCounts = counts;
    fields.stagePoints = points;
    fields.totalModels = n;
    fields.centreText = QString::number(hobbyPercent(paintedCount, n)) + QStringLiteral("%");
    fields.centreLabel = QStringLiteral("painted");
    auto* donut = new HobbyStageDonut(std::move(fields), card);
    donut->setObjectName(QStringLiteral("hobbySummary.donut"));
    v->addWidget(donut);
    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    for (const auto& [name, stage] : {std::pair{"Built+", "built"}, std::pair{"Painted+", "painted"}}) {
        auto* stat = new QLabel(hobbyCumulativeStatHtml(QString::fromLatin1(name), hobbyAtOrBeyondTotal(counts, stage), n,
                                                        hobbyAtOrBeyondTotal(points, stage)),
                                card);
        stat->setObjectName(QStringLiteral("hobbySummary.cumulative"));
        stat->setTextFormat(Qt::RichText);
        TextStyle::apply(stat, 13);
        row->addWidget(stat);
    }
    row->addStretch(1);
    v->addLayout(row);
    return card;
}

std::vector<HobbyStageBreakdownSection> HobbySummaryScreen::sections(const HobbyListAggregate& aggregate) {
    std::vector<HobbyStageBreakdownSection> out;
    const std::int64_t n = aggregate.totalModels;
    for (const auto& b : aggregate.buckets) {
        HobbyStageBreakdownSection s;
        s.label = b.label;
        s.color = hobbyListBucketColor(b.stageId);
        s.count = b.count;
        s.points = b.points;
        if (n >= 1) s.percentage = std::clamp(static_cast<double>(b.count) / static_cast<double>(n), 0.0, 1.0) * 100.0;
        std::vector<std::pair<std::string, std::int64_t>> groups(b.groups.begin(), b.groups.end());
        std::stable_sort(groups.begin(), groups.end(), [](const auto& x, const auto& y) {
            return QString::fromStdString(x.first).compare(QString::fromStdString(y.first), Qt::CaseInsensitive) < 0;
        });
        for (const auto& [name, k] : groups) s.lines.push_back(std::to_string(k) + "x " + name);
        out.push_back(std::move(s));
    }
    return out;
}

void HobbySummaryScreen::rebuild() {
    static_cast<QLabel*>(subtitle_)->setText(displayName());
    subtitle_->setVisible(!displayName().isEmpty());
    if (content_) {
        content_->hide();
        content_->deleteLater();
        content_ = nullptr;
    }
    share_->hide();
    QWidget* body = nullptr;
    if (loading_) {
        body = new QWidget(page_);
        body->setObjectName(QStringLiteral("hobbySummary.loading"));
        auto* v = new QVBoxLayout(body);
        auto* bar = new QProgressBar(body);
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setMaximumWidth(160);
        bar->setStyleSheet(QStringLiteral("QProgressBar::chunk { background: %1; }").arg(AppTheme::css(AppColors::accentColor())));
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
            auto* breakdown = new HobbyStageBreakdown(sections(aggregate));
            body = new SideColumnLayout(headerCard(aggregate, nullptr), {breakdown}, 400);
            body->setParent(page_);
            body->setObjectName(QStringLiteral("hobbySummary.content"));
        }
    }
    content_ = body;
    page_->body()->addWidget(content_, 1);
}

void registerHobbySummaryScreen() {
    RouteTables::setScreen(QStringLiteral("/hobby-summary"), [](const QString&, const QVariant& arguments) -> QWidget* {
        if (arguments.typeId() != QMetaType::QVariantMap) return new HobbySummaryScreen(QString(), std::nullopt);
        const QVariantMap map = arguments.toMap();
        std::optional<QString> name;
        if (map.contains(QStringLiteral("listName"))) name = map.value(QStringLiteral("listName")).toString();
        return new HobbySummaryScreen(map.value(QStringLiteral("listId")).toString(), name);
    });
}

}  // namespace tallyhorn
