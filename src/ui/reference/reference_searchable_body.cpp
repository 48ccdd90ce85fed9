/*
 * Puts a search field above a page's content and swaps that content for a spinner, hits, a
 * no-results note or recent hits. Typed text and setSearch both end in performSearch, whose
 * asynchronous answer reaches hits_ only while its generation number is still the current one.
 * refresh() then derives the view from the field text, the focus, searching_ and hits_, and
 * rebuilds the result page only when it has to; code that replaces hits_ must therefore reset
 * hitsShown_ before calling it. A chosen hit goes through openHit, which records it and opens a
 * dialog or a route. Under a forwarding scope the body shows its content alone.
 */
#include "ui/reference/reference_searchable_body.h"

#include "app/reference/reference_recent_results.h"
#include "app/reference/reference_search_service.h"
#include "app/reference/reference_source_resolver.h"
#include "app/util/qt_text.h"
#include "core/util/log.h"
#include "ui/reference/reference_hit_list.h"
#include "ui/reference/reference_look.h"
#include "ui/reference/reference_search_scope.h"
#include "ui/reference/reference_widgets.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_theme.h"
#include "ui/base/navigation_service.h"
#include "ui/reference/reference_unit_argument.h"
#include "ui/widgets/responsive_grid.h"
#include "ui/base/search_shortcut_target.h"
#include "ui/widgets/ui_utils.h"
#include "ui/widgets/shown_scroll_area.h"
#include "ui/widgets/retire_widget.h"

#include <QtCore/QVariantMap>
#include <QtGui/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {
namespace {

// The order in which buildHits draws the groups. It also decides what is drawn at all: a hit whose
// type is missing here gets no card, so a new item type has to be added here as well as in the
// switches below.
constexpr ReferenceItemType groupOrder[] = {
    ReferenceItemType::faction,        ReferenceItemType::detachment,       ReferenceItemType::unit,
    ReferenceItemType::stratagem,      ReferenceItemType::enhancement,      ReferenceItemType::weaponAbility,
    ReferenceItemType::primaryMission, ReferenceItemType::secondaryMission, ReferenceItemType::chapterApproved,
    ReferenceItemType::coreRule,       ReferenceItemType::legendsUnit,
};

// Null when the payload holds something other than text, such as a Unit or a SectionRef. The
// pointer reaches into the hit, so it is valid only as long as that hit lives and keeps its
// payload.
const std::string* payloadText(const ReferenceSearchResult& hit) { return std::get_if<std::string>(&hit.payload); }

// Wraps the column in a holder limited to maxWidth and takes it over: the scroll area owns the
// holder and the holder owns the column. The stretch below keeps a short list at the top instead
// of spreading it over the height.
QScrollArea* scrolling(QWidget* column, int maxWidth, QWidget* parent) {
    auto* scroll = new ShownScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(16, 0, 16, 16);
    layout->addWidget(referenceui::readable(column, maxWidth, holder));
    layout->addStretch(1);
    scroll->setWidget(holder);
    return scroll;
}

}  // namespace

ReferenceSearchableBody::ReferenceSearchableBody(QWidget* content, const QString& initialQuery, const QString& factionName,
                                                 std::shared_ptr<ReferenceSearchLink> link, int maxWidth, QWidget* parent)
    : QWidget(parent), initialQuery_(initialQuery), priorityFaction_(factionName), link_(std::move(link)), maxWidth_(maxWidth) {
    setObjectName(QStringLiteral("referenceSearchableBody"));
    // Pairs with the detach in the destructor. The link is shared and can outlive this body, so it
    // must not be left pointing at a body that is being destroyed.
    if (link_) link_->attach(this);

    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    bar_ = new QWidget(column);
    bar_->setObjectName(QStringLiteral("referenceSearchBar"));
    auto* barLayout = new QHBoxLayout(bar_);
    barLayout->setContentsMargins(16, 16, 16, 16);
    auto* fieldRow = new QWidget;
    auto* fieldLayout = new QHBoxLayout(fieldRow);
    fieldLayout->setContentsMargins(0, 0, 0, 0);
    field_ = new QLineEdit(fieldRow);
    field_->setObjectName(QStringLiteral("referenceSearchField"));
    field_->setPlaceholderText(toQString(ReferenceSourceResolver::forReferenceTab().terms().searchHint()));
    if (AppIcons::has(QStringLiteral("magnify"))) {
        QAction* search = field_->addAction(QIcon(), QLineEdit::LeadingPosition);
        search->setProperty("iconName", QStringLiteral("magnify"));
        // Drawn again on a palette switch (a stale light icon was lost on the light field).
        AppIcons::follow(search, QStringLiteral("magnify"), [] { return AppTheme::mutedTextOn(AppTheme::fieldFill()); },
                         [search](const QIcon& icon) { search->setIcon(icon); });
    }
    fieldLayout->addWidget(field_, 1);
    clear_ = new QToolButton(fieldRow);
    clear_->setObjectName(QStringLiteral("referenceSearchClear"));
    // Pressing the button leaves the focus where it is. Otherwise the press alone would move the
    // focus out of the field, and the focus change would run refresh() before the click arrives.
    clear_->setFocusPolicy(Qt::NoFocus);
    clear_->setToolTip(QStringLiteral("Clear"));
    AppIcons::attach(clear_, QStringLiteral("close"), [] { return AppColors::secondaryText(); }, QStringLiteral("\u00D7"));
    fieldLayout->addWidget(clear_);
    barLayout->addWidget(referenceui::readable(fieldRow, maxWidth_, bar_));
    SearchShortcutTarget::attach(field_);
    ReferenceLook::current().styleSearchField(field_, bar_);
    layout->addWidget(bar_);

    // contentHost_ is the one lasting page of the stack. refresh() adds at most one more,
    // resultHost_, and removes it again before it builds the next.
    stack_ = new QStackedWidget(column);
    contentHost_ = new QWidget(stack_);
    contentLayout_ = new QVBoxLayout(contentHost_);
    contentLayout_->setContentsMargins(0, 0, 0, 0);
    stack_->addWidget(contentHost_);
    layout->addWidget(stack_, 1);

    // Controls inside the content search here, or where this body forwards to.
    scope_ = new ReferenceSearchScope([this](const QString& q, const QString& f) { routeSearch(q, f); }, false, column, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scope_);

    debounce_.setSingleShot(true);
    debounce_.setInterval(debounceMs);
    connect(&debounce_, &QTimer::timeout, this, [this] { performSearch(field_->text().trimmed()); });
    connect(field_, &QLineEdit::textChanged, this, [this] { onTextChanged(); });
    // The recent view depends on where the focus is, and the focus can move between widgets that
    // this body does not otherwise watch, so every focus change in the application is heard. The
    // early returns in refresh() keep these calls from rebuilding a page that is already right.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget*) { refresh(); });
    connect(clear_, &QToolButton::clicked, this, [this] {
        field_->clear();
        // With the focus still in the emptied field, refresh() would choose the recent view.
        // Dropping the focus brings the content back, which also makes this button the way to
        // close the recent list while the field is empty.
        if (QWidget* focused = QApplication::focusWidget(); focused && (focused == field_ || isAncestorOf(focused))) focused->clearFocus();
        refresh();
    });
    connect(field_, &QLineEdit::returnPressed, this, [this] {
        // Enter opens the first hit when the field has hits.
        if (view_ == View::hits && !hits_.empty()) openHit(hits_.front());
    });

    setContent(content);
    ReferenceSearchService::instance().loadSearchCache().detach();
    if (!initialQuery_.isEmpty()) {
        // The blocked signal means textChanged does not arrive, so onTextChanged is called by
        // hand. It marks a query of 2 or more characters as searching and starts the debounce;
        // showEvent runs or forwards the initial query once the body is shown.
        const QSignalBlocker quiet(field_);
        field_->setText(initialQuery_);
        onTextChanged();
    }
    refresh();
}

ReferenceSearchableBody::~ReferenceSearchableBody() {
    // Children deleted below (a rule dialog) move the focus; this body must not hear of it.
    disconnect(qApp, nullptr, this, nullptr);
    // refresh() tests stack_ first and returns on null, so a call that still arrives during
    // teardown touches no half-destroyed widget.
    stack_ = nullptr;
    if (link_) link_->detach(this);
}

// Only the first show does the set-up below. It waits for the show because the constructor may run
// before the body has been placed in its page, and the forwarding scope is looked for among the
// widgets around it.
void ReferenceSearchableBody::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (started_) return;
    started_ = true;
    if (auto found = ReferenceSearchScope::maybeOf(parentWidget()); found && found->forwarding) {
        // From here on refresh() keeps to the content view and routeSearch sends queries to the
        // outer field, so this body's own bar has no use and is hidden.
        forwardTo_ = Forward{found->onSearch};
        bar_->hide();
    }
    if (initialQuery_.isEmpty()) return refresh();
    QPointer<ReferenceSearchableBody> self(this);
    // Posted to the event loop so that the search or the forwarding starts after this show event
    // has been handled, not in the middle of it. The body may be gone by then, hence the guarded
    // pointer.
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        if (self->forwardTo_) {
            // The constructor started the debounce for the initial query. Left running, it would
            // search here as well as in the field that is forwarded to.
            self->debounce_.stop();
            self->forwardTo_->onSearch(self->initialQuery_, self->priorityFaction_);
        } else {
            // Searches at once instead of waiting for the debounce. That timer still runs out and
            // repeats the search; the higher generation number of the repeat then makes its answer
            // the one that counts.
            self->performSearch(self->initialQuery_);
        }
    });
    refresh();
}

// The layout takes over the new widget, and the old one is retired, so callers must not use the
// old pointer afterwards. Passing the current content again does nothing, and null leaves the body
// without content.
void ReferenceSearchableBody::setContent(QWidget* content) {
    if (content_ == content) return;
    if (content_) {
        // Out of the layout now: until its deletion it took a share of the height, and the new
        // content was laid out short, then again at its full height.
        contentLayout_->removeWidget(content_);
        retireWidget(content_);
    }
    content_ = content;
    if (content_) contentLayout_->addWidget(content_);
    refresh();
}

void ReferenceSearchableBody::setFactionName(const QString& factionName) {
    if (factionName.isEmpty() || factionName == priorityFaction_) return;
    priorityFaction_ = factionName;
    const QString query = field_->text().trimmed();
    // Only a query long enough to show hits is run again. With a shorter one the new faction
    // simply waits for the next search.
    if (query.size() >= 2) performSearch(query);
}

// The way in for controls inside the content, through scope_. forwardTo_ is set on the first show,
// so a call before that searches in this body's own field.
void ReferenceSearchableBody::routeSearch(const QString& query, const QString& faction) {
    if (forwardTo_)
        forwardTo_->onSearch(query, faction);
    else
        setSearch(query, faction);
}

// An empty priorityFaction clears the old one here, whereas setFactionName ignores an empty name.
// The faction is stored first because both the search below and the debounced one read it from the
// member.
void ReferenceSearchableBody::setSearch(const QString& query, const QString& priorityFaction) {
    priorityFaction_ = priorityFaction;
    field_->setText(query);
    // Called directly because setText sends no textChanged when the field already holds this text,
    // and then nothing else would start a search, for instance when only the faction differs.
    performSearch(query);
}

void ReferenceSearchableBody::onTextChanged() {
    debounce_.stop();
    ++searchGeneration_;  // an answer for the text before this one no longer counts
    const QString query = field_->text().trimmed();
    if (query.size() >= 2) {
        // Set already while the debounce runs, so that refresh() shows the spinner from the
        // keystroke on and not a no-results note for a search that has not started. For example,
        // "a" keeps the content, and "ab" shows the spinner and starts the 400 ms wait.
        searching_ = true;
        debounce_.start();
    } else {
        // Below 2 characters the old hits are dropped. Since the generation has moved on too, an
        // answer still under way cannot bring them back.
        hits_.clear();
        hitsShown_ = false;
        searching_ = false;
    }
    refresh();
}

void ReferenceSearchableBody::performSearch(const QString& query) {
    // Each search takes a number of its own and the callback keeps a copy. If search 5 is running
    // and a keystroke raises the counter to 6, the answer to 5 finds 6 in searchGeneration_ and is
    // dropped, whatever order the answers arrive in.
    const quint64 generation = ++searchGeneration_;
    searching_ = true;
    refresh();
    const std::optional<std::string> faction =
        priorityFaction_.isEmpty() ? std::nullopt : std::optional<std::string>(toStdString(priorityFaction_));
    auto answer = ReferenceSearchService::instance().search(toStdString(query), faction);
    QPointer<ReferenceSearchableBody> self(this);
    answer.onFinished([self, answer, generation] {
        if (!self) return;
        // A late answer never replaces a newer one.
        if (generation != self->searchGeneration_) return;
        // Without this reset refresh() would see the same view and keep the old list on screen,
        // for example when one answer with hits follows another without a spinner between them.
        self->hitsShown_ = false;
        try {
            self->hits_ = answer.result();
        } catch (const std::exception& e) {
            Log::error(std::string("Error performing search: ") + e.what());
            // A failed search ends as an empty answer: the error goes to the log and the user sees
            // the no-results view.
            self->hits_.clear();
        }
        self->searching_ = false;
        self->refresh();
    });
}

void ReferenceSearchableBody::showHits(std::vector<ReferenceSearchResult> hits) {
    // Moving the generation on and stopping the debounce keeps a running or pending search from
    // replacing these hits. The field text still decides the view, so with fewer than 2 characters
    // in it refresh() does not show them.
    ++searchGeneration_;
    debounce_.stop();
    hits_ = std::move(hits);
    hitsShown_ = false;
    searching_ = false;
    refresh();
}

// The recent list counts as part of the field. Otherwise a click that moves the focus into the
// list would close it before the click could open anything.
bool ReferenceSearchableBody::focusInField() const {
    const QWidget* focused = QApplication::focusWidget();
    if (!focused) return false;
    return focused == field_ || (recentView_ && recentView_->isAncestorOf(focused));
}

std::string ReferenceSearchableBody::cacheKey() const { return ReferenceSourceResolver::forReferenceTab().cacheKey(); }

// Works in three steps: choose the view, return early if the page on screen already fits, then
// retire the old result page and build a new one. It is called from many places, focus changes
// included, so it has to be harmless to repeat.
void ReferenceSearchableBody::refresh() {
    if (!stack_) return;
    View next = View::content;
    std::vector<RecentReferenceResult> recent;
    const QString query = field_->text().trimmed();
    if (forwardTo_) {
        next = View::content;
    } else if (query.size() >= 2) {
        // Fewer than 2 characters never get here. A lone "a" matches neither branch and leaves the
        // content, while a field of spaces trims to an empty query and may show the recent hits
        // when focused.
        next = searching_ ? View::searching : (hits_.empty() ? View::noResults : View::hits);
    } else if (query.isEmpty() && focusInField()) {
        recent = ReferenceRecentResults::read(cacheKey());
        if (!recent.empty()) next = View::recent;
    }
    // Shown for untrimmed text as well, so spaces can be cleared, and over the recent list, where
    // the button closes the list.
    clear_->setVisible(!field_->text().isEmpty() || next == View::recent);
    // The recent view is kept while it stays shown, so a click inside it is not lost.
    if (next == view_ && next == View::recent && recentView_) return;
    // view_ alone is not enough, since it can say content while another page is on the stack, as
    // after clearing the recent hits. The page really on screen is therefore compared too.
    if (next == view_ && (next == View::content || next == View::searching) && stack_->currentWidget() != nullptr &&
        (next == View::content ? stack_->currentWidget() == contentHost_ : resultHost_ && stack_->currentWidget() == resultHost_))
        return;
    // The same hits stay on screen (a focus change must not rebuild the row under the pointer).
    if (next == view_ && (next == View::hits || next == View::noResults) && hitsShown_ && resultHost_) return;
    view_ = next;
    if (resultHost_) {
        stack_->removeWidget(resultHost_);
        retireWidget(resultHost_);
        resultHost_ = nullptr;
    }
    switch (next) {
    // The content page never leaves the stack, so it is only made current; the return skips the
    // adding of a result page below.
    case View::content: stack_->setCurrentWidget(contentHost_); return;
    case View::searching: resultHost_ = referenceui::spinner(ReferenceLook::current().spinnerColor()); break;
    case View::noResults: {
        auto* box = new QWidget;
        auto* layout = new QVBoxLayout(box);
        auto* label = referenceui::plainLabel(QStringLiteral("No results found"), 14, QFont::Normal,
                                              ReferenceLook::current().emptyTextColor(), box);
        label->setObjectName(QStringLiteral("referenceNoResults"));
        layout->addWidget(label, 0, Qt::AlignCenter);
        // Nothing can be found in data that is not here: say so.
        if (ReferenceSourceResolver::remoteDataMissing(ReferenceSourceResolver::forReferenceTab())) {
            auto* why = referenceui::plainLabel(QStringLiteral("The reference data is not on this device yet: it is downloaded when "
                                                               "the Reference tab opens while you are online."),
                                                12, QFont::Normal, ReferenceLook::current().emptyTextColor(), box);
            why->setObjectName(QStringLiteral("referenceNoResultsWhy"));
            why->setWordWrap(true);
            why->setAlignment(Qt::AlignCenter);
            layout->addWidget(why);
        }
        resultHost_ = box;
        break;
    }
    case View::hits: resultHost_ = buildHits(); break;
    case View::recent:
        resultHost_ = buildRecent(recent);
        recentView_ = resultHost_;
        break;
    }
    // Marks hits_ as drawn, an empty answer included, so later calls keep this page until new hits
    // reset the flag.
    if (next == View::hits || next == View::noResults) hitsShown_ = true;
    // The builders return widgets without a parent; adding them here gives them to the stack.
    stack_->addWidget(resultHost_);
    stack_->setCurrentWidget(resultHost_);
}

QString ReferenceSearchableBody::groupTitle(ReferenceItemType type, const ReferenceTerms& terms) {
    switch (type) {
    case ReferenceItemType::faction: return QStringLiteral("Factions");
    // The plural is made by adding an s to the profile's term, so a term "Detachment" gives the
    // heading "Detachments". Enhancements below are handled the same way.
    case ReferenceItemType::detachment: return toQString(std::string(terms.profile.subfactionTerm)) + QLatin1Char('s');
    case ReferenceItemType::unit: return QStringLiteral("Units");
    case ReferenceItemType::stratagem: return QStringLiteral("Stratagems");
    case ReferenceItemType::enhancement: return toQString(std::string(terms.profile.upgradeTerm)) + QLatin1Char('s');
    case ReferenceItemType::weaponAbility: return QStringLiteral("Weapon Abilities");
    case ReferenceItemType::primaryMission: return QStringLiteral("Primary Missions");
    case ReferenceItemType::secondaryMission: return QStringLiteral("Secondary Missions");
    case ReferenceItemType::chapterApproved: return QStringLiteral("Chapter Approved");
    case ReferenceItemType::coreRule: return toQString(terms.rules());
    case ReferenceItemType::legendsUnit: return QStringLiteral("Legends Units");
    }
    return {};
}

QString ReferenceSearchableBody::iconFor(ReferenceItemType type) {
    switch (type) {
    case ReferenceItemType::faction: return QStringLiteral("group");
    case ReferenceItemType::detachment: return QStringLiteral("military_tech");
    case ReferenceItemType::unit:
    case ReferenceItemType::legendsUnit: return QStringLiteral("person");
    case ReferenceItemType::coreRule: return QStringLiteral("menu_book");
    case ReferenceItemType::stratagem: return QStringLiteral("bolt");
    case ReferenceItemType::enhancement: return QStringLiteral("workspace_premium");
    case ReferenceItemType::weaponAbility: return QStringLiteral("local_fire_department");
    case ReferenceItemType::primaryMission: return QStringLiteral("flag");
    case ReferenceItemType::secondaryMission: return QStringLiteral("view_carousel");
    case ReferenceItemType::chapterApproved: return QStringLiteral("table_restaurant");
    }
    return {};
}

QWidget* ReferenceSearchableBody::buildHits() {
    // One painted list: a widget per card under the card style sheet cost most of a full answer.
    std::vector<ReferenceHitList::Row> rows;
    // Headings take a row but no entry here, so this list is indexed by card and not by row. With
    // hits_ holding unit A, faction B and unit C, the rows are Factions, B, Units, A, C and the
    // order is 1, 0, 2; card 1 leads to hits_[0], which is A.
    std::vector<std::size_t> order;  // the hit of each card, in drawn order
    // Room for every hit plus one heading for each group, the most that can be pushed.
    rows.reserve(hits_.size() + std::size(groupOrder));
    const ReferenceTerms terms = ReferenceSourceResolver::forReferenceTab().terms();
    // One pass over the hits for each group keeps the answer's own order inside the group, and a
    // group without hits gets no heading.
    for (ReferenceItemType type : groupOrder) {
        bool headed = false;
        for (std::size_t i = 0; i < hits_.size(); ++i) {
            const ReferenceSearchResult& hit = hits_[i];
            if (hit.type != type) continue;
            if (!headed) {
                rows.push_back({true, groupTitle(type, terms), {}, {}, {}});
                headed = true;
            }
            rows.push_back({false, toQString(hit.name), iconFor(type), hit.factionName ? toQString(*hit.factionName) : QString(),
                            QString::fromLatin1(referenceItemTypeName(type).data())});
            order.push_back(i);
        }
    }
    QPointer<ReferenceSearchableBody> self(this);
    auto* list = new ReferenceHitList(std::move(rows), [self, order](int card) {
        // A negative card number turns into a very large unsigned one and fails the first bound.
        // The second bound covers hits_ having become shorter since this list was built.
        if (!self || static_cast<std::size_t>(card) >= order.size() || order[static_cast<std::size_t>(card)] >= self->hits_.size()) return;
        // A copy, so that opening the hit does not depend on an element of hits_, which a newer
        // answer may replace.
        const ReferenceSearchResult hit = self->hits_[order[static_cast<std::size_t>(card)]];
        self->openHit(hit);
    });
    list->setObjectName(QStringLiteral("referenceHits"));
    return scrolling(list, maxWidth_, nullptr);
}

QWidget* ReferenceSearchableBody::buildRecent(const std::vector<RecentReferenceResult>& recent) {
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("referenceRecent"));
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* clearAll = new QPushButton(QStringLiteral("Clear"));
    clearAll->setObjectName(QStringLiteral("referenceRecentClear"));
    clearAll->setFlat(true);
    // The field keeps the focus while the button is pressed, so the recent view stays until the
    // clearing is done.
    clearAll->setFocusPolicy(Qt::NoFocus);
    clearAll->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; font-weight: 600;").arg(AppTheme::css(ReferenceLook::current().clearColor())));
    QPointer<ReferenceSearchableBody> self(this);
    connect(clearAll, &QPushButton::clicked, this, [self] {
        auto done = ReferenceRecentResults::clear(self->cacheKey());
        done.onFinished([self] {
            if (!self) return;
            // Both resets get refresh() past its early return for a recent view that stays shown.
            // With no recent hits left it then chooses content, finds that contentHost_ is not the
            // current page, and swaps this list out.
            self->recentView_ = nullptr;
            self->view_ = View::content;
            self->refresh();
        });
    });
    layout->addWidget(referenceui::sectionHeader(QStringLiteral("Recent"), clearAll, column));
    std::vector<ReferenceHitList::Row> rows;
    rows.reserve(recent.size());
    for (const RecentReferenceResult& item : recent)
        rows.push_back({false, toQString(item.name), iconFor(item.type), item.faction ? toQString(*item.faction) : QString(),
                        QString::fromLatin1(referenceItemTypeName(item.type).data())});
    // The callback holds its own copy of the recent hits, because the vector passed in is a local
    // of refresh() and is gone when a card is clicked.
    auto* list = new ReferenceHitList(std::move(rows), [self, recent](int card) {
        if (self && static_cast<std::size_t>(card) < recent.size()) self->openRecent(recent[static_cast<std::size_t>(card)]);
    }, column);
    list->setObjectName(QStringLiteral("referenceRecentHits"));
    layout->addWidget(list);
    return scrolling(column, maxWidth_, nullptr);
}

// A recent entry keeps only type, name and faction, while openHit needs the payload, so the full
// hit is looked up again first. If nothing is found or the lookup fails, the name goes into the
// field, and that text change starts an ordinary search for it.
void ReferenceSearchableBody::openRecent(const RecentReferenceResult& recent) {
    auto found = ReferenceSearchService::instance().lookup(recent.type, recent.name, recent.faction);
    QPointer<ReferenceSearchableBody> self(this);
    found.onFinished([self, found, recent] {
        if (!self) return;
        std::optional<ReferenceSearchResult> hit;
        try {
            hit = found.result();
        } catch (const std::exception& e) {
            Log::error(std::string("Error performing search: ") + e.what());
        }
        if (hit)
            self->openHit(*hit);
        else
            self->field_->setText(toQString(recent.name));
    });
}

// Turns a hit into a route name and the arguments its page reads. No route means that openHit
// navigates nowhere.
std::optional<std::pair<QString, QVariant>> ReferenceSearchableBody::routeFor(const ReferenceSearchResult& hit) {
    const std::string* payload = payloadText(hit);
    const QString name = toQString(hit.name);
    auto section = [&](const char* route) -> std::pair<QString, QVariant> {
        QVariantMap args;
        if (const auto* ref = std::get_if<ReferenceSearchResult::SectionRef>(&hit.payload))
            for (const auto& [k, v] : *ref) args.insert(toQString(k), toQString(v));
        // Inserted after the section's own pairs, so the hit's name wins if they hold the same
        // key. Without a SectionRef it is the only argument.
        args.insert(QStringLiteral("highlightContainerTitle"), name);
        return {QString::fromLatin1(route), args};
    };
    switch (hit.type) {
    case ReferenceItemType::faction: return std::pair<QString, QVariant>{QStringLiteral("/reference-faction"), name};
    case ReferenceItemType::detachment: return std::pair<QString, QVariant>{QStringLiteral("/reference-detachment"), name};
    case ReferenceItemType::unit:
    case ReferenceItemType::legendsUnit:
        // The unit is copied into the argument, so the page does not depend on the hit. A hit of
        // this type whose payload is not a Unit has no route.
        if (const Unit* unit = std::get_if<Unit>(&hit.payload))
            return std::pair<QString, QVariant>{QStringLiteral("/reference-unit"), QVariant::fromValue(*unit)};
        return std::nullopt;
    case ReferenceItemType::coreRule: return section("/reference-core-rules");
    case ReferenceItemType::chapterApproved: return section("/reference-chapter-approved");
    case ReferenceItemType::stratagem: {
        // For stratagems the text payload names the detachment. "Core Rules" in that place leads
        // to the core rules page instead; any other name opens the detachment page with the
        // stratagem highlighted.
        const QString detachment = payload ? toQString(*payload) : QString();
        if (detachment == QLatin1String("Core Rules"))
            return std::pair<QString, QVariant>{QStringLiteral("/reference-core-rules"), QVariantMap{{QStringLiteral("highlightStratagemName"), name}}};
        return std::pair<QString, QVariant>{QStringLiteral("/reference-detachment"),
                                            QVariantMap{{QStringLiteral("detachmentName"), detachment}, {QStringLiteral("highlightStratagemName"), name}}};
    }
    case ReferenceItemType::enhancement: {
        const QString detachment = payload ? toQString(*payload) : QString();
        // The detachment is preferred, as its page shows the enhancement itself. Without one the
        // faction page is used, and with neither there is nothing to open.
        if (!detachment.isEmpty())
            return std::pair<QString, QVariant>{QStringLiteral("/reference-detachment"),
                                                QVariantMap{{QStringLiteral("detachmentName"), detachment}, {QStringLiteral("highlightEnhancementName"), name}}};
        if (hit.factionName && !hit.factionName->empty())
            return std::pair<QString, QVariant>{QStringLiteral("/reference-faction"), QVariantMap{{QStringLiteral("factionName"), toQString(*hit.factionName)},
                                                                                               {QStringLiteral("highlightUpgradeName"), name}}};
        return std::nullopt;
    }
    case ReferenceItemType::weaponAbility: return std::nullopt;
    case ReferenceItemType::primaryMission:
        return std::pair<QString, QVariant>{QStringLiteral("/reference-missions"),
                                            QVariantMap{{QStringLiteral("highlightMissionId"), payload ? toQString(*payload) : QString()}}};
    // ReferenceSecondaryMissionsScreen::highlightOf reads this key and accepts only a string, so
    // the key and the value type must match on both sides.
    case ReferenceItemType::secondaryMission:
        return std::pair<QString, QVariant>{QStringLiteral("/reference-secondary-missions"),
                                            QVariantMap{{QStringLiteral("highlightMissionId"), payload ? toQString(*payload) : QString()}}};
    }
    return std::nullopt;
}

void ReferenceSearchableBody::openHit(const ReferenceSearchResult& hit) {
    // Clearing the focus makes refresh() run through focusChanged, so with an empty field the
    // recent list gives way to the content before the new page or dialog opens.
    if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused)) focused->clearFocus();
    // Recorded before the route is known, so weapon abilities and hits without a route are
    // remembered too.
    ReferenceRecentResults::record(cacheKey(), hit).detach();
    if (hit.type == ReferenceItemType::weaponAbility) {
        const std::string* description = payloadText(hit);
        UIUtils::showRuleDialog(this, description ? toQString(*description) : QString(), toQString(hit.name));
        return;
    }
    if (auto route = routeFor(hit)) {
        auto opened = NavigationService::toNamed(route->first, route->second);
        if (opened) opened->detach();
    }
}

}  // namespace tallyhorn
