/*
 * Runs a Monte Carlo simulation for the given inputs and shows its figures and charts, with a
 * summary card that can be shared as an image. The constructor and setInputs() lead to
 * runSimulation(), which waits for the outcome on a pool thread and posts it to finishRun() on the
 * user-interface thread. redraw() then rebuilds the body from loading_, results_ and
 * selectedStep_, so choosing another step needs no new run. generation_ ties an outcome to its
 * run, and outcomes of superseded runs are dropped. The summary card reads the same inputs_ and
 * results_ but picks its own step.
 */
#include "ui/dice/monte_carlo_widget.h"

#include "app/util/qt_text.h"
#include "core/dice/dice_format.h"
#include "core/dice/mathhammer_display.h"
#include "core/dice/mathhammer_weapons.h"
#include "core/dice/monte_carlo_simulation_service.h"
#include "core/dice/monte_carlo_view.h"
#include "core/gamedata/game_data_ids.h"
#include "core/util/log.h"
#include "ui/dice/mathhammer_style.h"
#include "ui/dice/monte_carlo_chart.h"
#include "ui/widgets/share_card.h"
#include "ui/theme/app_colors.h"
#include "ui/base/app_snackbar.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/layout_utils.h"
#include "ui/theme/text_style.h"
#include "ui/widgets/flow_layout.h"

#include <QtCore/QThreadPool>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <future>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

using nlohmann::json;

// The order is that of the step buttons. Each key also serves to look up the label, statistics and
// distribution of its step, so it has to match the names the results use.
const char* const kSteps[] = {"attacks", "hits", "wounds", "failedSaves", "damage", "modelsKilled"};

// These two steps have figures for all weapons together; for the others buildResults() shows the
// weapons' own sections alone.
bool isOverallStep(const std::string& step) { return step == "damage" || step == "modelsKilled"; }

QString monteCarloWidgetCss(const QColor& c) { return AppTheme::css(c); }

QColor monteCarloWidgetWithAlpha(QColor c, double alpha) {
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

// The default colour is evaluated at each call, not once, so a label made after a theme switch
// starts with the colour in force then.
QLabel* label(const QString& text, QWidget* parent, double size = 13, int weight = QFont::Normal,
              const QColor& colour = AppColors::primaryText()) {
    auto* l = new QLabel(text, parent);
    TextStyle::apply(l, size, weight);
    // In its colour's role, made again on a switch (the results and their card stay open).
    AppTheme::followInk(l, colour, QStringLiteral(" background: transparent;"));
    return l;
}

QFrame* innerCard(QWidget* parent, const QString& name = QStringLiteral("monteCarlo.innerCard")) {
    auto* f = new QFrame(parent);
    f->setObjectName(name);
    // In a style sheet selector a dot starts a class name, so it is escaped:
    // "monteCarlo.innerCard" becomes "monteCarlo\.innerCard". The lambda holds its own copy of the
    // result and so does not depend on the lifetime of `name`.
    AppTheme::styleWith(f, [selector = QString(name).replace(QLatin1Char('.'), QStringLiteral("\\."))] {
        return QStringLiteral("QFrame#%1 { background: %2; border-radius: 8px; }").arg(selector, monteCarloWidgetCss(AppColors::secondaryCardBackground()));
    });
    return f;
}

QWidget* chip(const QString& text, QWidget* parent, double size = 11) {
    auto* l = label(text, parent, size);
    l->setObjectName(QStringLiteral("monteCarlo.chip"));
    AppTheme::styleWith(l, [] {
        return QStringLiteral("QLabel { color: %1; background: %2; border: 1px solid %3; border-radius: 8px; padding: 2px 6px; }")
            .arg(monteCarloWidgetCss(AppColors::primaryText()), monteCarloWidgetCss(AppColors::cardBackground()),
                 monteCarloWidgetCss(monteCarloWidgetWithAlpha(AppColors::primaryText(), 0.2)));
    });
    return l;
}

// A label at the left, a figure at the right.
QWidget* figureRow(const QString& name, const QString& value, const QString& objectName, QWidget* parent,
                   const QColor& nameColour = AppColors::primaryText()) {
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 2, 0, 2);
    h->addWidget(label(name, row, 13, QFont::Normal, nameColour), 1, Qt::AlignBaseline);
    QLabel* v = label(value, row, 13, QFont::Bold);
    v->setObjectName(objectName);
    // Rows of one block share an object name; this property tells their values apart.
    v->setProperty("figure", name);
    h->addWidget(v, 0, Qt::AlignBaseline);
    return row;
}

// A statistic that is absent reads as 0, so a step without figures shows 0.00 instead of failing.
double statOf(const std::map<std::string, double>& stats, const char* key) {
    const auto it = stats.find(key);
    return it == stats.end() ? 0.0 : it->second;
}

// Falls back to "Target" when the JSON is null or no object, or when its name is missing or not a
// string. The second is_object() test keeps the iterator from being used for a value that is no
// object.
std::string targetName(const json& t) {
    const auto it = t.is_object() ? t.find("name") : t.end();
    return t.is_object() && it != t.end() && it->is_string() ? it->get<std::string>() : std::string("Target");
}

}  // namespace

MonteCarloWidget::MonteCarloWidget(Inputs inputs, QWidget* parent) : QFrame(parent), inputs_(std::move(inputs)) {
    setObjectName(QStringLiteral("monteCarlo.view"));
    AppTheme::styleWith(this, [] {
        return QStringLiteral("QFrame#monteCarlo\\.view { background: %1; border: 1px solid %2; border-radius: 8px; }")
            .arg(monteCarloWidgetCss(AppColors::cardBackground()), monteCarloWidgetCss(AppColors::cardBorder()));
    });
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto* header = new QWidget(this);
    auto* h = new QHBoxLayout(header);
    h->setContentsMargins(12, 8, 8, 8);
    title_ = label(QString(), header, 15, QFont::Bold);
    title_->setObjectName(QStringLiteral("monteCarlo.title"));
    title_->setWordWrap(true);
    h->addWidget(title_, 1);
    share_ = new QToolButton(header);
    share_->setObjectName(QStringLiteral("monteCarlo.share"));
    share_->setText(QStringLiteral("⇪"));
    share_->setToolTip(QStringLiteral("Share results"));
    share_->setAutoRaise(true);
    // Stays disabled until redraw() finds results to share.
    share_->setEnabled(false);
    connect(share_, &QToolButton::clicked, this, [this] { showExportSummaryDialog(); });
    h->addWidget(share_);
    auto* back = new QToolButton(header);
    back->setObjectName(QStringLiteral("monteCarlo.back"));
    back->setText(QStringLiteral("✕"));
    back->setToolTip(QStringLiteral("Back to results"));
    back->setAutoRaise(true);
    connect(back, &QToolButton::clicked, this, [this] {
        // The close replaces this view; let the click return first.
        QMetaObject::invokeMethod(this, [this] { if (inputs_.onClose) inputs_.onClose(); }, Qt::QueuedConnection);
    });
    h->addWidget(back);
    v->addWidget(header);
    auto* rule = new QFrame(this);
    rule->setFixedHeight(1);
    AppTheme::styleWith(rule, [] { return QStringLiteral("background: %1;").arg(monteCarloWidgetCss(AppColors::cardBorder())); });
    v->addWidget(rule);
    body_ = new QWidget(this);
    bodyLayout_ = new QVBoxLayout(body_);
    bodyLayout_->setContentsMargins(0, 0, 0, 0);
    v->addWidget(body_, 1);
    // Comes last because it calls redraw() at once, which uses the title, the share button and the
    // body's layout.
    runSimulation();
}

MonteCarloWidget::~MonteCarloWidget() {
    // A run still under way has nobody to report to.
    stop_.request_stop();
    // As a child widget the dialog would otherwise go in the base class destructor, after this
    // class's members. Deleting it here removes it while the members its buttons and card refer to
    // still exist.
    if (exportDialog_) delete exportDialog_.data();
}

// A missing target is passed on as null JSON, for which targetName() supplies its fallback.
std::string MonteCarloWidget::titleText() const {
    return "Simulation: " + inputs_.attackerTitle + " vs " + targetName(inputs_.target ? *inputs_.target : json()) + " " +
           (inputs_.isRanged ? "(Ranged)" : "(Melee)");
}

// Tells whether two weapon lists differ in what is compared here: the profiles' order and names,
// and the names and values of their characteristics. The order of characteristics within a profile
// does not count, and other fields of a profile are ignored. The same pointer, or two nulls, means
// no change; one null means a change.
bool MonteCarloWidget::profilesChanged(const std::vector<Profile>* previous, const std::vector<Profile>* next) {
    if (previous == next) return false;
    if (!previous || !next || previous->size() != next->size()) return true;
    // A name that occurs twice keeps its last value, as later entries overwrite earlier ones.
    auto valuesOf = [](const Profile& p) {
        std::map<std::string, std::string> m;
        for (const Characteristic& c : p.characteristics) m[c.name] = c.value;
        return m;
    };
    for (std::size_t i = 0; i < previous->size(); ++i) {
        const Profile& a = (*previous)[i];
        const Profile& b = (*next)[i];
        if (a.name != b.name || a.characteristics.size() != b.characteristics.size()) return true;
        const auto oldValues = valuesOf(a), newValues = valuesOf(b);
        // Equal list lengths do not settle this, since repeated names collapse in the map: A, A, S
        // gives two entries and A, S, D gives three.
        if (oldValues.size() != newValues.size()) return true;
        for (const auto& [name, value] : oldValues) {
            const auto it = newValues.find(name);
            if (it == newValues.end() || it->second != value) return true;
        }
    }
    return false;
}

void MonteCarloWidget::setInputs(Inputs next) {
    // The comparison has to come before the move below, which replaces the old inputs. The
    // attacker title and the close callback are left out of it, as they do not affect the
    // simulation.
    const bool same = next.isRanged == inputs_.isRanged &&
                      !profilesChanged(inputs_.weaponProfiles.get(), next.weaponProfiles.get()) &&
                      next.profileCounts == inputs_.profileCounts && next.modifiers == inputs_.modifiers &&
                      next.target == inputs_.target && next.modifiedCharacteristics == inputs_.modifiedCharacteristics &&
                      next.originalProfileKeys == inputs_.originalProfileKeys;
    // The new inputs are taken even when nothing relevant changed, because the title or the
    // callback may still be different. In that case the title is refreshed and the results stay
    // without a new run.
    inputs_ = std::move(next);
    if (same) {
        title_->setText(toQString(titleText()));
        return;
    }
    runSimulation();
}

// Switches the step shown from the results at hand. Choosing the current step again does nothing,
// which spares rebuilding the charts.
void MonteCarloWidget::selectStep(const std::string& step) {
    if (step == selectedStep_) return;
    selectedStep_ = step;
    redraw();
}

void MonteCarloWidget::runSimulation() {
    // A newer run supersedes the one under way: it is stopped and its outcome dropped.
    stop_.request_stop();
    // A stop source that was asked to stop stays stopped, so the new run needs a fresh one; with
    // the old token it would be cancelled from the start.
    stop_ = std::stop_source();
    const int generation = ++generation_;
    ++runsStarted_;
    loading_ = true;
    redraw();

    // The input is filled from inputs_ and then moved into the service. Inputs that are absent
    // leave the corresponding fields at their defaults.
    SimulationInput input;
    if (inputs_.weaponProfiles) input.weaponProfiles = *inputs_.weaponProfiles;
    if (inputs_.profileCounts)
        for (const auto& [key, count] : *inputs_.profileCounts) input.profileCounts[key] = count;
    if (inputs_.target) input.target = *inputs_.target;
    input.modifiers = json::object();
    if (inputs_.modifiers)
        for (const auto& [key, value] : inputs_.modifiers->items()) input.modifiers[key] = value;
    // Set after the copied modifiers, so the weapon type in force wins over an entry of the same
    // name among them.
    input.modifiers["isRanged"] = inputs_.isRanged;
    if (inputs_.originalProfileKeys) input.originalProfileKeys = *inputs_.originalProfileKeys;
    SimulationOptions options;
    options.stopToken = stop_.get_token();

    // A std::future can only be moved. Holding it through a shared pointer keeps the lambda for
    // the thread pool copyable.
    auto future = std::make_shared<std::future<MonteCarloResults>>();
    try {
        *future = MonteCarloSimulationService::runSimulation(std::move(input), std::move(options));
    } catch (const std::exception& e) {
        // A run that cannot even be started is reported along the same path as one that fails
        // later, only directly, since this is already the user-interface thread.
        finishRun(generation, std::nullopt, e.what());
        return;
    }
    // The widget may be destroyed while the pool thread waits, so the lambda carries a guarded
    // pointer instead of `this`.
    QPointer<MonteCarloWidget> self(this);
    // The wait happens off the user-interface thread; the outcome comes back on it.
    QThreadPool::globalInstance()->start([future, self, generation] {
        std::optional<MonteCarloResults> results;
        std::string error;
        try {
            results = future->get();
        } catch (const SimulationCancelled&) {
            // A stop is requested by a newer run or by the destructor. In both cases there is
            // nothing to report, so no outcome is posted and loading_ is left alone.
            return;
        } catch (const std::exception& e) {
            error = e.what();
        } catch (...) {
            error = "unknown error";
        }
        // The guarded pointer is tested inside the posted call, on the thread where widgets are
        // deleted. The widget therefore cannot vanish between the test and finishRun().
        auto deliver = [self, generation, results = std::move(results), error]() mutable {
            if (self) self->finishRun(generation, std::move(results), error);
        };
        // The application object receives the call because it does not depend on this widget's
        // lifetime; the queued connection moves the call to its thread.
        QMetaObject::invokeMethod(qApp, std::move(deliver), Qt::QueuedConnection);
    });
}

void MonteCarloWidget::finishRun(int generation, std::optional<MonteCarloResults> results, const std::string& error) {
    // A run may finish before its stop request takes effect. If run 4 reports after run 5 was
    // started, generation_ is 5 and the outcome is dropped before it can touch loading_ or
    // results_.
    if (generation != generation_) return;
    std::string failure = error;
    // A run that ends without an exception but also without a single completed pass counts as
    // failed, as there would be nothing to draw.
    if (failure.empty() && (!results || results->runCount == 0)) failure = "no runs completed";
    loading_ = false;
    if (!failure.empty()) {
        Log::error("Monte Carlo simulation error: " + failure);
        redraw();
        AppSnackbar::error(QString(), QStringLiteral("Error running simulation: ") + toQString(failure));
        return;
    }
    results_ = std::move(results);
    redraw();
}

// Rebuilds the body from scratch for one of three states, tested in this order: loading, no
// results, results. As loading comes first, a new run shows the progress bar even when results of
// an earlier one are still held.
void MonteCarloWidget::redraw() {
    title_->setText(toQString(titleText()));
    share_->setEnabled(results_.has_value());
    while (QLayoutItem* item = bodyLayout_->takeAt(0)) {
        // takeAt() hands over the layout item, which is deleted here, while its widget is a
        // separate object. The widget goes through deleteLater() because events for it may still
        // be under way, and it is hidden so that it does not show beside the new content until
        // then.
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    if (loading_) {
        auto* box = new QWidget(body_);
        box->setObjectName(QStringLiteral("monteCarlo.loading"));
        box->setMinimumHeight(600);
        auto* v = new QVBoxLayout(box);
        v->addStretch(1);
        auto* spinner = new QProgressBar(box);
        // Equal minimum and maximum make the bar a busy indicator without a percentage.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedWidth(160);
        AppTheme::styleWith(spinner, [] { return QStringLiteral("QProgressBar::chunk { background: %1; }").arg(monteCarloWidgetCss(AppColors::accentColor())); });
        v->addWidget(spinner, 0, Qt::AlignHCenter);
        v->addWidget(label(QStringLiteral("Running simulation..."), box), 0, Qt::AlignHCenter);
        v->addStretch(1);
        bodyLayout_->addWidget(box);
        return;
    }
    if (!results_) {
        QLabel* e = label(QStringLiteral("Error loading simulation results"), body_, 14, QFont::Normal, AppColors::errorText());
        e->setObjectName(QStringLiteral("monteCarlo.error"));
        e->setAlignment(Qt::AlignCenter);
        e->setMinimumHeight(200);
        bodyLayout_->addWidget(e);
        return;
    }
    auto* scroll = new QScrollArea(body_);
    scroll->setObjectName(QStringLiteral("monteCarlo.body"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    const bool compact = isCompact();
    // Remembered so that resizeEvent() can tell when the layout in use no longer fits the width.
    compact_ = compact;
    QWidget* results = buildResults(scroll, compact);
    scroll->setWidget(results);
    // The view stands in the calculator's own scrolling column or pane: it takes the height of
    // all its charts (at least 600) so that the outer scroll shows them, instead of a box of
    // fixed height that cuts them.
    scroll->setMinimumHeight(std::max(600, results->sizeHint().height()));
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    bodyLayout_->addWidget(scroll);
}

bool MonteCarloWidget::isCompact() const {
    // Uses the parent's width while this widget has none, and 0 without a parent.
    const double width = this->width() > 0 ? this->width() : parentWidget() ? parentWidget()->width() : 0;
    return !hasWideRoom(width, 600);
}

void MonteCarloWidget::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    // The layout follows the room it has.
    if (!loading_ && results_ && isCompact() != compact_) redraw();
}

// Builds the step buttons, the cards and one section per weapon for the selected step. It reads
// results_ without a test, so the caller must make sure that there are results, as redraw() does.
QWidget* MonteCarloWidget::buildResults(QWidget* parent, bool compact) {
    auto* content = new QWidget(parent);
    content->setObjectName(QStringLiteral("monteCarlo.results"));
    content->setProperty("compact", compact);
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(16, 12, 16, 16);
    v->setSpacing(12);

    auto* steps = new QWidget(content);
    auto* flow = new FlowLayout(steps, 6, 6);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const char* step : kSteps) {
        const bool selected = selectedStep_ == step;
        auto* b = new QPushButton(toQString(monteCarloStepLabel(step)), steps);
        b->setObjectName(QStringLiteral("monteCarlo.step"));
        b->setProperty("step", QString::fromLatin1(step));
        b->setCheckable(true);
        b->setChecked(selected);
        mathhammer_style::pill(b, selected ? AppColors::yourTurnStratagem() : AppColors::secondaryCardBackground(),
                               AppColors::cardBorder(), selected ? AppColors::primaryText() : AppColors::secondaryText(), selected);
        const std::string s = step;
        connect(b, &QPushButton::clicked, this, [this, s] {
            // selectStep() redraws and thereby discards the button that was clicked, so the call
            // is queued until the click has been handled. The step is captured as a string of its
            // own.
            QMetaObject::invokeMethod(this, [this, s] { selectStep(s); }, Qt::QueuedConnection);
        });
        flow->addWidget(b);
    }
    v->addWidget(steps);

    const bool overall = isOverallStep(selectedStep_);
    auto* cards = new QWidget(content);
    // The two layout classes are siblings, so the conditional expression needs one branch cast to
    // their common base.
    QBoxLayout* cl = compact ? static_cast<QBoxLayout*>(new QVBoxLayout(cards)) : new QHBoxLayout(cards);
    cl->setContentsMargins(0, 0, 0, 0);
    cl->setSpacing(16);
    QWidget* targetCard = buildTargetCard(cards);
    targetCard->setMaximumWidth(400);
    cl->addWidget(targetCard, 1);
    if (overall) {
        QWidget* overallCard = buildOverallCard(cards);
        overallCard->setMaximumWidth(400);
        cl->addWidget(overallCard, 1);
    }
    if (!compact) cl->addStretch(0);
    v->addWidget(cards);
    if (selectedStep_ == "modelsKilled") {
        QLabel* note = label(mathhammer_style::simulatedKillsNote(), content, 12, QFont::Normal, AppColors::secondaryText());
        note->setObjectName(QStringLiteral("monteCarlo.killsNote"));
        note->setWordWrap(true);
        v->addWidget(note);
    }

    const std::string stepLabel = monteCarloStepLabel(selectedStep_);
    // Adds a heading, the statistics and a chart card to the column, for all weapons or for a
    // single one. `scope` is stored as a property on the block, the card and the chart, because
    // these share their object names between sections.
    auto section = [&](const QString& heading, const std::map<std::string, double>& stats, const std::vector<int>& runs,
                       const QString& scope) {
        QLabel* h = label(heading, content, 15, QFont::Bold);
        h->setObjectName(QStringLiteral("monteCarlo.sectionHeading"));
        v->addWidget(h);
        QWidget* block = buildStatistics(content, compact, stats);
        block->setProperty("scope", scope);
        v->addWidget(block);
        auto* chartCard = innerCard(content);
        chartCard->setProperty("scope", scope);
        auto* cv = new QVBoxLayout(chartCard);
        const int inset = compact ? 8 : 16;
        cv->setContentsMargins(inset, 12, inset, 12);
        if (runs.empty()) {
            QLabel* none = label(QStringLiteral("No data available"), chartCard);
            none->setObjectName(QStringLiteral("monteCarlo.noData"));
            none->setAlignment(Qt::AlignCenter);
            // The same height as the chart that would stand here, so sections with and without
            // data take similar room.
            none->setFixedHeight(300);
            cv->addWidget(none);
        } else {
            cv->addWidget(label(toQString(stepLabel) + QStringLiteral(" Distribution"), chartCard, 14, QFont::Bold));
            // The chart hides its axis titles, so they are written above it, each on the side of
            // its axis: cumulative left, distribution right.
            auto* axes = new QHBoxLayout();
            axes->addWidget(label(QStringLiteral("Cumulative %"), chartCard, 11, QFont::Normal, AppColors::secondaryText()));
            axes->addStretch(1);
            axes->addWidget(label(QStringLiteral("Distribution %"), chartCard, 11, QFont::Normal, AppColors::secondaryText()));
            cv->addLayout(axes);
            auto* chart = new MonteCarloChart(chartDataPoints(runs), toQString(stepLabel), true, 10, chartCard);
            chart->setProperty("scope", scope);
            chart->setFixedHeight(300);
            cv->addWidget(chart);
        }
        v->addWidget(chartCard);
    };
    // Comes before the weapons, so the combined figures head the column.
    if (overall)
        section(QStringLiteral("All Weapons"), results_->getStatisticsForStep(selectedStep_),
                results_->getDistributionForStep(selectedStep_), QStringLiteral("all"));
    // The sections follow the order of weaponKeys. A key without an entry among the names is shown
    // as it is.
    for (const std::string& key : results_->weaponKeys) {
        const auto name = results_->weaponNames.find(key);
        section(toQString(name == results_->weaponNames.end() ? key : name->second),
                results_->getWeaponStatisticsForStep(key, selectedStep_),
                results_->getWeaponDistributionForStep(key, selectedStep_), toQString(key));
    }
    v->addStretch(1);
    return content;
}

// Shows the same four figures either as rows in one card (compact) or as four cards side by side
// (wide). Both forms give the values the same object name and "figure" property, so code that
// looks them up need not know the layout.
QWidget* MonteCarloWidget::buildStatistics(QWidget* parent, bool compact, const std::map<std::string, double>& stats) {
    // Each pair holds the text shown and the key in the statistics map.
    const std::pair<const char*, const char*> figures[] = {{"Mean", "mean"}, {"Median", "median"}, {"Mode", "mode"}, {"Std Dev", "stdDev"}};
    auto* block = new QWidget(parent);
    block->setObjectName(QStringLiteral("monteCarlo.statistics"));
    if (compact) {
        auto* v = new QVBoxLayout(block);
        v->setContentsMargins(0, 0, 0, 0);
        auto* card = innerCard(block);
        auto* cv = new QVBoxLayout(card);
        cv->setContentsMargins(12, 8, 12, 8);
        for (const auto& [name, key] : figures)
            cv->addWidget(figureRow(QString::fromLatin1(name), toQString(formatFixed(statOf(stats, key), 2)),
                                    QStringLiteral("monteCarlo.stat"), card, AppColors::secondaryText()));
        v->addWidget(card);
        return block;
    }
    auto* h = new QHBoxLayout(block);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    for (const auto& [name, key] : figures) {
        auto* card = innerCard(block);
        auto* cv = new QVBoxLayout(card);
        cv->setContentsMargins(12, 8, 12, 8);
        cv->addWidget(label(QString::fromLatin1(name), card, 12, QFont::Normal, AppColors::secondaryText()), 0, Qt::AlignHCenter);
        QLabel* value = label(toQString(formatFixed(statOf(stats, key), 2)), card, 16, QFont::Bold);
        value->setObjectName(QStringLiteral("monteCarlo.stat"));
        value->setProperty("figure", QString::fromLatin1(name));
        cv->addWidget(value, 0, Qt::AlignHCenter);
        h->addWidget(card, 1);
    }
    return block;
}

QWidget* MonteCarloWidget::buildTargetCard(QWidget* parent) {
    // Without a target an empty object stands in, so the calls below need no null test.
    const json target = inputs_.target ? *inputs_.target : json::object();
    auto* card = innerCard(parent);
    card->setProperty("card", QStringLiteral("target"));
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(12, 10, 12, 10);
    v->addWidget(label(QStringLiteral("Target"), card, 11, QFont::Normal, AppColors::secondaryText()));
    QLabel* name = label(toQString(targetName(target)), card, 15, QFont::Bold);
    name->setObjectName(QStringLiteral("monteCarlo.targetName"));
    v->addWidget(name);
    const std::vector<std::string> items = monteCarloTargetItems(target);
    QStringList parts;
    // The comma belongs to its item and the items are joined by spaces, so A, B and C read "A, B,
    // C" and a wrapped line breaks after a comma. The last item gets none.
    for (std::size_t i = 0; i < items.size(); ++i) parts << toQString(items[i]) + (i + 1 < items.size() ? QStringLiteral(",") : QString());
    QLabel* line = label(parts.join(QLatin1Char(' ')), card, 13);
    line->setObjectName(QStringLiteral("monteCarlo.targetItems"));
    line->setWordWrap(true);
    v->addWidget(line);
    const std::vector<std::string> mods = targetModifierParts(target);
    if (!mods.empty()) {
        auto* chips = new QWidget(card);
        auto* flow = new FlowLayout(chips, 4, 4);
        flow->setContentsMargins(0, 0, 0, 0);
        for (const std::string& m : mods) flow->addWidget(chip(toQString(m), chips));
        v->addWidget(chips);
    }
    return card;
}

QWidget* MonteCarloWidget::buildOverallCard(QWidget* parent) {
    auto* card = innerCard(parent, QStringLiteral("monteCarlo.overall"));
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(12, 10, 12, 10);
    v->addWidget(label(QStringLiteral("Overall Results"), card, 11, QFont::Normal, AppColors::secondaryText()));
    v->addWidget(label(QStringLiteral("All Weapons"), card, 15, QFont::Bold));
    const std::vector<int>& runs = results_->getDistributionForStep(selectedStep_);
    // The median is read once and used for both the label and the chance, so the two refer to the
    // same threshold.
    const double median = statOf(results_->getStatisticsForStep(selectedStep_), "median");
    v->addWidget(figureRow(toQString(chanceAtOrAboveMedianLabel(selectedStep_, median)),
                           toQString(percentText(chanceAtOrAboveMedian(runs, median))), QStringLiteral("monteCarlo.medianChance"), card));
    // killProbability is a fraction, while percentText() is given percentages: 0.25 is passed as
    // 25. It does not depend on the selected step.
    v->addWidget(figureRow(QStringLiteral("Chance to Kill Target"), toQString(percentText(results_->killProbability * 100.0)),
                           QStringLiteral("monteCarlo.killChance"), card));
    return card;
}

// Finds the key under which a profile's count and edits are stored. A profile whose key has an
// entry in originalProfileKeys is traced back to that original key; without an entry, or without
// the map, its own key is used.
std::string MonteCarloWidget::sourceKeyOf(const Profile& profile) const {
    const std::string key = profileKey(profile);
    if (inputs_.originalProfileKeys) {
        const auto it = inputs_.originalProfileKeys->find(key);
        if (it != inputs_.originalProfileKeys->end()) return it->second;
    }
    return key;
}

// Builds the summary card from top to bottom: title, weapons, modifiers, target, figures and
// chart. It takes inputs_ and results_ as they are at the time of the call. Blocks for modifiers
// and the chart are left out when they would be empty.
QWidget* MonteCarloWidget::buildExportCard(QWidget* parent) {
    const json target = inputs_.target ? *inputs_.target : json::object();
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("monteCarlo.exportCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    AppTheme::styleWith(card, [] {
        return QStringLiteral("QFrame#monteCarlo\\.exportCard { background: %1; border-radius: 18px; }")
            .arg(monteCarloWidgetCss(AppColors::rosterEditorBackground()));
    });
    share_card::applyShareCardConstraints(card, window());
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(16, 16, 16, 16);
    v->setSpacing(0);
    v->addWidget(share_card::buildTallyhornLogo(card));
    v->addSpacing(4);
    QLabel* sub = label(toQString(inputs_.attackerTitle + " vs " + targetName(target) + " " + (inputs_.isRanged ? "(Ranged)" : "(Melee)")),
                        card, 12, QFont::Normal, AppColors::secondaryText());
    sub->setWordWrap(true);
    // Limits the line to two rows of text plus 2 px: a line spacing of 15 gives 32.
    sub->setMaximumHeight(sub->fontMetrics().lineSpacing() * 2 + 2);
    v->addWidget(sub);
    v->addSpacing(12);
    v->addWidget(label(QStringLiteral("Simulation Results"), card, 16, QFont::Bold));
    v->addSpacing(12);

    // The weapons with the characteristics they were simulated with.
    const QStringList columns{QStringLiteral("Name"), QStringLiteral("A"), inputs_.isRanged ? QStringLiteral("BS") : QStringLiteral("WS"),
                              QStringLiteral("S"), QStringLiteral("AP"), QStringLiteral("D")};
    auto* table = new QWidget(card);
    table->setObjectName(QStringLiteral("monteCarlo.exportWeapons"));
    auto* tv = new QVBoxLayout(table);
    tv->setContentsMargins(0, 0, 0, 0);
    auto addRow = [&](const QStringList& cells, bool header) {
        auto* row = new QWidget(table);
        row->setObjectName(header ? QStringLiteral("monteCarlo.exportHeader") : QStringLiteral("monteCarlo.exportWeapon"));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 1, 0, 1);
        for (int i = 0; i < cells.size(); ++i) {
            QLabel* l = label(cells[i], row, header ? 11 : 12, header ? QFont::Bold : QFont::Normal,
                              header ? AppColors::secondaryText() : AppColors::primaryText());
            l->setProperty("column", i);
            // Each row is a layout of its own, so the columns line up only because the header and
            // the weapons use the same stretch factors, 20 for the name and 12 for the others.
            h->addWidget(l, i == 0 ? 20 : 12, Qt::AlignVCenter);
        }
        row->setProperty("cells", cells);
        tv->addWidget(row);
    };
    addRow(columns, true);
    // Stands in when no edits are given, so that the lookup below works without a null test.
    static const std::map<std::string, std::string> noEdits;
    const auto& edits = inputs_.modifiedCharacteristics ? *inputs_.modifiedCharacteristics : noEdits;
    if (inputs_.weaponProfiles)
        for (const Profile& p : *inputs_.weaponProfiles) {
            std::string name = p.name;
            // The marker takes several bytes in UTF-8, so its length is measured from the string
            // instead of being taken as 1. The space after it is trimmed: "➤ Rifle" becomes
            // "Rifle".
            if (name.rfind("➤", 0) == 0) name = std::string(QString::fromStdString(name.substr(std::string("➤").size())).trimmed().toStdString());
            int count = 1;
            // A profile without an entry counts as one. The number is added to the name only above
            // one, as in "Rifle (x3)".
            if (inputs_.profileCounts)
                if (const int* c = inputs_.profileCounts->find(sourceKeyOf(p))) count = *c;
            if (count > 1) name += " (x" + std::to_string(count) + ")";
            QStringList cells{toQString(name)};
            const std::string editKey = sourceKeyOf(p);
            // Starts at 1 because the name is already in the row. The header texts double as the
            // names of the characteristics looked up, so renaming a column would also change what
            // is searched for.
            for (int c = 1; c < columns.size(); ++c) {
                const std::string column = columns[c].toStdString();
                // Edits are stored under the profile's source key, "::" and the column, so a key K
                // gives "K::AP". An edit replaces the profile's own value and is marked: an edit
                // to 5 shows as "5*". The mark also appears when the profile itself is found to be
                // modified.
                const auto edit = edits.find(editKey + "::" + column);
                std::string value = edit != edits.end() ? edit->second : characteristicValue(p, column, {});
                const bool modified = isCharacteristicModified(p, column, {}) || edit != edits.end();
                cells << toQString(value + (modified ? "*" : ""));
            }
            addRow(cells, false);
        }
    v->addWidget(table);
    v->addSpacing(12);

    const std::vector<std::string> chips = monteCarloModifierChips(inputs_.modifiers ? json(*inputs_.modifiers) : json::object());
    if (!chips.empty()) {
        auto* block = new QWidget(card);
        block->setObjectName(QStringLiteral("monteCarlo.exportModifiers"));
        auto* bv = new QVBoxLayout(block);
        bv->setContentsMargins(0, 0, 0, 0);
        bv->addWidget(label(QStringLiteral("Global Modifiers"), block, 13, QFont::Bold));
        auto* flowHost = new QWidget(block);
        auto* flow = new FlowLayout(flowHost, 6, 4);
        flow->setContentsMargins(0, 0, 0, 0);
        for (const std::string& c : chips) flow->addWidget(chip(toQString(c), flowHost));
        bv->addWidget(flowHost);
        v->addWidget(block);
    }
    v->addSpacing(12);

    v->addWidget(label(QStringLiteral("Target: ") + toQString(targetName(target)), card, 13, QFont::Bold));
    QStringList items;
    for (const std::string& i : monteCarloTargetItems(target)) items << toQString(i);
    QLabel* targetLine = label(items.join(QStringLiteral(", ")), card, 12);
    targetLine->setObjectName(QStringLiteral("monteCarlo.exportTarget"));
    v->addWidget(targetLine);
    if (const auto mods = targetModifierParts(target); !mods.empty()) {
        auto* host = new QWidget(card);
        auto* flow = new FlowLayout(host, 6, 4);
        flow->setContentsMargins(0, 0, 0, 0);
        for (const std::string& m : mods) flow->addWidget(chip(toQString(m), host));
        v->addWidget(host);
    }
    v->addSpacing(12);

    // The step comes from the target and not from selectedStep_, so the card may show models
    // killed while the view shows hits.
    const std::string step = monteCarloExportStep(target);
    const auto stats = results_ ? results_->getStatisticsForStep(step) : std::map<std::string, double>{};
    // An empty list that outlives the reference below. Without results the statistics read as 0
    // and the chart is left out.
    static const std::vector<int> noRuns;
    const std::vector<int>& runs = results_ ? results_->getDistributionForStep(step) : noRuns;
    const double median = statOf(stats, "median");
    auto* figures = new QWidget(card);
    figures->setObjectName(QStringLiteral("monteCarlo.exportFigures"));
    auto* fv = new QVBoxLayout(figures);
    fv->setContentsMargins(0, 0, 0, 0);
    fv->setSpacing(0);
    fv->addWidget(label(step == "damage" ? QStringLiteral("Damage") : QStringLiteral("Models Killed"), figures, 14, QFont::Bold));
    fv->addSpacing(8);
    const QString fig = QStringLiteral("monteCarlo.exportFigure");
    fv->addWidget(figureRow(QStringLiteral("Mean"), toQString(formatFixed(statOf(stats, "mean"), 2)), fig, figures, AppColors::secondaryText()));
    fv->addWidget(figureRow(QStringLiteral("Median"), toQString(monteCarloMedianText(step, median)), fig, figures, AppColors::secondaryText()));
    fv->addWidget(figureRow(QStringLiteral("Mode"), toQString(formatFixed(statOf(stats, "mode"), 2)), fig, figures, AppColors::secondaryText()));
    fv->addWidget(figureRow(QStringLiteral("Std Dev"), toQString(formatFixed(statOf(stats, "stdDev"), 2)), fig, figures, AppColors::secondaryText()));
    fv->addSpacing(4);
    fv->addWidget(figureRow(toQString(chanceAtOrAboveMedianLabel(step, median)), toQString(percentText(chanceAtOrAboveMedian(runs, median))), fig,
                            figures, AppColors::secondaryText()));
    // As on the overall card, the fraction is turned into a percentage first.
    fv->addWidget(figureRow(QStringLiteral("Chance to Kill"), toQString(percentText(results_ ? results_->killProbability * 100.0 : 0)), fig,
                            figures, AppColors::secondaryText()));
    v->addWidget(figures);
    v->addSpacing(12);
    if (!runs.empty()) {
        auto* axes = new QHBoxLayout();
        axes->addWidget(label(QStringLiteral("Cumulative %"), card, 10, QFont::Normal, AppColors::secondaryText()));
        axes->addStretch(1);
        axes->addWidget(label(QStringLiteral("Distribution %"), card, 10, QFont::Normal, AppColors::secondaryText()));
        v->addLayout(axes);
        // The chart here has no trackball, so it ignores taps, and it uses smaller labels and less
        // height than the one in the view.
        auto* chart = new MonteCarloChart(chartDataPoints(runs), toQString(monteCarloStepLabel(step)), false, 9, card);
        chart->setFixedHeight(250);
        v->addWidget(chart);
    }
    return card;
}

QWidget* MonteCarloWidget::showExportSummaryDialog() {
    // The card's figures and chart need a finished run.
    if (!results_) return nullptr;
    // At most one summary dialog exists at a time; an earlier one is deleted so that the new card
    // shows the current results.
    if (exportDialog_) delete exportDialog_.data();
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("monteCarlo.exportDialog"));
    AppTheme::styleWith(dialog, [] { return QStringLiteral("QDialog { background: %1; }").arg(monteCarloWidgetCss(AppColors::cardBackground())); });
    // The card is built through a callback because its parent, the dialog's body, is supplied by
    // the helper.
    QWidget* card = share_card::layOutCardDialog(
        dialog, [this](QWidget* body) { return buildExportCard(body); },
        {{QStringLiteral("⇪"), QStringLiteral("Share/Copy Image"), QStringLiteral("monteCarlo.exportShare"), [this] { exportSummaryImage(); }},
         {QStringLiteral("✕"), QStringLiteral("Close"), QStringLiteral("monteCarlo.exportClose"), nullptr}},
        QMargins(4, 24, 4, 24));
    // Kept for later calls: the dialog so that it can be replaced or deleted with this widget, the
    // card as the source of the copied image.
    exportDialog_ = dialog;
    exportCard_ = card;
    dialog->show();
    return dialog;
}

void MonteCarloWidget::exportSummaryImage() { share_card::copyCardImage(exportCard_.data()); }

}  // namespace tallyhorn
