/*
 * Shows a paged community feed of post cards that can be sorted, and narrowed by game, faction and
 * detachment, with sheets for the filters and for finding users. Sort, filters, posts and the
 * loading, offline and error flags live as members of the screen; the load coroutines and choose
 * functions change them and then call rebuild(), which makes the filter bar and the list afresh
 * from that state. A load first makes sure the profile service is registered, then fetches, then
 * stores the answer. Waits inside the screen's own coroutines go through lifetime_.guard, and
 * their catch blocks call rethrowIfOwnerGone() before touching a member, because the screen can be
 * closed meanwhile.
 */
#include "ui/social/profile_feed_screen.h"

#include "app/account/connectivity_utils.h"
#include "app/account/firebase_rest_service.h"
#include "app/account/network_error_utils.h"
#include "app/gamedata/game_data_loading.h"
#include "app/base/service_registry.h"
#include "app/social/public_profile_api_service.h"
#include "app/util/error_text.h"
#include "app/util/qt_text.h"
#include "core/social/feed_options.h"
#include "core/util/log.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_theme.h"
#include "ui/base/navigation_service.h"
#include "ui/base/route_tables.h"
#include "ui/reference/reference_widgets.h"
#include "ui/theme/text_style.h"
#include "ui/social/notification_badge_icon.h"
#include "ui/social/profile_post_card.h"
#include "ui/widgets/scroll_anchor.h"
#include "ui/social/profile_username_directory.h"
#include "ui/widgets/bottom_sheet.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/responsive_grid.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QVariantMap>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtGui/QAction>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <utility>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

using namespace std::chrono_literals;

constexpr int kProfileFeedScreenReadableWidth = 760;
// Distance from the bottom of the list, in scroll bar units, at which onScroll() asks for the next
// page, so that new cards can arrive before the reader reaches the end.
constexpr int kPagingMargin = 200;

// Gives a future that the timer finishes after the delay, so a coroutine can pause without
// blocking the interface thread. It needs a running event loop. The promise is captured by the
// timer's callback because this function returns long before the callback runs.
Future<void> waitFor(std::chrono::milliseconds delay) {
    Promise<void> done;
    QTimer::singleShot(delay, [done]() mutable { done.setValue(); });
    return done.future();
}


// Text is set as plain text and wraps. The ink goes through AppTheme rather than a fixed style.
QLabel* label(const QString& text, double size, QWidget* parent, const QColor& colour, int weight = QFont::Normal) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);  // server messages and other users' words
    l->setWordWrap(true);
    TextStyle::apply(l, size, weight);
    AppTheme::followInk(l, colour, QStringLiteral(" background: transparent;"));
    return l;
}

// A chip of the filter bar; highlighted chips take the accent colour.
QPushButton* chip(const QString& text, bool highlighted, bool dropDown, QWidget* parent) {
    auto* b = new QPushButton(dropDown ? text + QStringLiteral("  \u25BE") : text, parent);
    b->setCursor(Qt::PointingHandCursor);
    QColor fill = AppColors::accentColor();
    fill.setAlphaF(0.2);
    QColor border = AppColors::accentColor();
    border.setAlphaF(highlighted ? 0.5 : 0.0);
    // The colours are written into the style sheet as they are now, so a chip does not follow a
    // later palette change by itself; the screen's restyle handler makes the bar again for that.
    const QString background = highlighted ? QStringLiteral("rgba(%1,%2,%3,%4)").arg(fill.red()).arg(fill.green()).arg(fill.blue()).arg(fill.alphaF())
                                           : AppTheme::css(AppColors::cardBackground());
    const QString edge = highlighted ? QStringLiteral("rgba(%1,%2,%3,0.5)").arg(border.red()).arg(border.green()).arg(border.blue())
                                     : AppTheme::css(AppColors::cardBorder());
    b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 14px; padding: 4px 12px; }")
                         .arg(background, AppTheme::css(AppColors::primaryText()), edge));
    TextStyle::apply(b, 13, highlighted ? QFont::DemiBold : QFont::Normal);
    b->setProperty("highlighted", highlighted);
    return b;
}

// Adds an "s" from two upwards: 1 gives "1 faction", 3 gives "3 factions". The filter bar calls it
// for non-empty choices and shows a plain word otherwise.
QString plural(std::size_t n, const QString& word) {
    return QString::number(n) + QLatin1Char(' ') + word + (n >= 2 ? QStringLiteral("s") : QString());
}

// The filter sheet: a title with "Clear", a search field and one check box per option; "Apply"
// gives the ticked options (the sheet's value), any other way out gives nothing.
class FilterSheetContent : public QWidget {
public:
    // Works on copies: ticks change working_ and reach the screen when "Apply" is pressed. The
    // options and the loaded flag are those of the moment the sheet was opened.
    FilterSheetContent(std::vector<std::string> options, bool loaded, std::set<std::string> current, const QString& title)
        : options_(std::move(options)), loaded_(loaded), working_(std::move(current)) {
        setObjectName(QStringLiteral("feedFilterSheet"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(16, 16, 16, 24);
        auto* head = new QHBoxLayout();
        head->addWidget(label(title, 17, this, AppColors::primaryText(), QFont::DemiBold), 1);
        clear_ = new QPushButton(QStringLiteral("Clear"), this);
        clear_->setObjectName(QStringLiteral("feedFilterClear"));
        clear_->setFlat(true);
        // Empties the working choice and redraws the boxes. The sheet stays open, and the feed
        // keeps its filter until "Apply" is pressed.
        connect(clear_, &QPushButton::clicked, this, [this] {
            working_.clear();
            refill();
        });
        head->addWidget(clear_);
        layout->addLayout(head);
        search_ = new QLineEdit(this);
        search_->setObjectName(QStringLiteral("feedFilterSearch"));
        search_->setPlaceholderText(QStringLiteral("Search..."));
        if (AppIcons::has(QStringLiteral("magnify"))) {
            QAction* magnify = search_->addAction(QIcon(), QLineEdit::LeadingPosition);
            AppIcons::follow(magnify, QStringLiteral("magnify"), [] { return AppColors::secondaryText(); },
                             [magnify](const QIcon& icon) { magnify->setIcon(icon); });
        }
        connect(search_, &QLineEdit::textChanged, this, [this] { refill(); });
        layout->addWidget(search_);
        area_ = new QScrollArea(this);
        area_->setObjectName(QStringLiteral("feedFilterOptions"));
        area_->setWidgetResizable(true);
        area_->setFrameShape(QFrame::NoFrame);
        layout->addWidget(area_, 1);
        auto* apply = new QPushButton(QStringLiteral("Apply"), this);
        apply->setObjectName(QStringLiteral("feedFilterApply"));
        apply->setDefault(true);
        // Hands over working_, not the boxes on view, so ticks hidden by the search text count
        // too. With nothing ticked the value is an empty list, which is still a valid QVariant;
        // filterSheet() can therefore tell "apply no filter" from closing the sheet.
        connect(apply, &QPushButton::clicked, this, [this] {
            QStringList ticked;
            for (const std::string& v : working_) ticked << toQString(v);
            if (sheet_) sheet_->dismiss(ticked);
        });
        layout->addWidget(apply);
        // Has to come last, since refill() uses the clear button, the search field and the scroll
        // area created above.
        refill();
    }

    // To be called once the sheet is open, because the height is taken from the window the content
    // then sits in. The list gets at most 38 percent of it but no less than 120: a window 800 high
    // gives 304, one 300 high gives 114 and so 120.
    void setSheet(BottomSheet* sheet) {
        sheet_ = sheet;
        if (QWidget* top = window()) area_->setMaximumHeight(std::max(120, static_cast<int>(top->height() * 0.38)));
    }

private:
    // Makes the rows again from options_, working_ and the search text. Ticks survive this because
    // they are kept in working_ and not in the boxes.
    void refill() {
        clear_->setVisible(!working_.empty());
        auto* list = new QWidget();
        auto* rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 4, 0, 4);
        rows->setSpacing(2);
        const QString query = search_->text().toLower();
        int shown = 0;
        for (const std::string& option : options_) {
            const QString text = toQString(option);
            // Case is ignored on both sides, and an empty search text is contained in every
            // option, so the full list shows until something is typed.
            if (!text.toLower().contains(query)) continue;
            ++shown;
            auto* box = new QCheckBox(text, list);
            box->setObjectName(QStringLiteral("feedFilterOption"));
            // Set before the signal is connected, so restoring a tick does not run the handler
            // below.
            box->setChecked(working_.count(option) > 0);
            // Updates the set and the clear button without calling refill(), which would delete
            // this very box while it is still sending its signal. The option is captured by value
            // because the loop variable is gone by then.
            connect(box, &QCheckBox::toggled, this, [this, option](bool on) {
                if (on)
                    working_.insert(option);
                else
                    working_.erase(option);
                clear_->setVisible(!working_.empty());
            });
            rows->addWidget(box);
        }
        if (options_.empty() || shown == 0) {
            // Three cases: no options and not loaded says "Loading...", no options though loaded
            // says "No options available", and options that all fail the search repeat the query,
            // in lower case.
            const QString message = options_.empty() ? (loaded_ ? QStringLiteral("No options available") : QStringLiteral("Loading..."))
                                                     : QStringLiteral("No results for \"") + query + QLatin1Char('"');
            auto* note = label(message, 14, list, AppColors::mutedText());
            note->setObjectName(QStringLiteral("feedFilterMessage"));
            rows->addWidget(note);
        }
        rows->addStretch(1);
        // The scroll area takes ownership of the new list and deletes the one it held, together
        // with its boxes.
        area_->setWidget(list);
    }

    std::vector<std::string> options_;
    bool loaded_;
    // The choice being edited. It starts as the filter in force and may hold options that the
    // search currently hides.
    std::set<std::string> working_;
    QPushButton* clear_ = nullptr;
    QLineEdit* search_ = nullptr;
    QScrollArea* area_ = nullptr;
    // Null until setSheet() is called, and null again once the sheet is destroyed; "Apply" checks
    // it for both reasons.
    QPointer<BottomSheet> sheet_;
};

// The ticked options, or none when the sheet was left without "Apply" or nothing changed.
Future<std::optional<std::set<std::string>>> filterSheet(std::vector<std::string> options, bool loaded, std::set<std::string> current,
                                                         QString title) {
    // The current choice is copied into the content, not moved, because it is compared with the
    // result after the sheet closes.
    auto* content = new FilterSheetContent(std::move(options), loaded, current, title);
    BottomSheet* sheet = BottomSheet::open(content);
    content->setSheet(sheet);
    const Future<QVariant> closing = sheet->result();
    const QVariant value = co_await closing;
    // An invalid value means the sheet was left without "Apply". An empty list passes this test
    // and becomes an empty set, which removes the filter.
    if (!value.isValid()) co_return std::nullopt;
    std::set<std::string> ticked;
    for (const QString& v : value.toStringList()) ticked.insert(toStdString(v));
    // An unchanged choice counts as no choice, which spares the caller a reload. Both sides are
    // sets, so the order of ticking does not matter.
    if (ticked == current) co_return std::nullopt;
    co_return ticked;
}

// Runs `then` with the value of the finished future (a failure runs nothing).
template <class T, class F>
void whenDone(const Future<T>& future, F then) {
    // The callback holds its own copy of the future, so the result can still be read after the
    // caller's temporary is gone.
    future.onFinished([future, then]() mutable {
        if (!future.hasError()) then(future.result());
    });
}

void openProfile(const std::string& userId, const std::string& username) {
    NavigationService::toNamed(QStringLiteral("/public-profile-view"),
                               QVariantMap{{QStringLiteral("userId"), toQString(userId)}, {QStringLiteral("username"), toQString(username)}});
}

}  // namespace

// Services are looked up when a hook is called and not when the hooks are made, so one that is
// registered later is still found.
ProfileFeedHooks ProfileFeedHooks::defaults() {
    ProfileFeedHooks hooks;
    hooks.isOffline = [] { return ConnectivityUtils::isOffline(); };
    hooks.onlineChanges = [] { return &ConnectivityUtils::onlineChanges(); };
    hooks.viewerId = [] { return signedInViewerId(); };
    hooks.installedSystemIds = [] {
        std::vector<std::string> ids;
        // Without the game data service the list stays empty, which loadGames() passes on as no
        // installed systems.
        if (GameDataLoading* gameData = ServiceRegistry::shared().find<GameDataLoading>())
            for (const QString& id : gameData->installedSystemNames()) ids.push_back(toStdString(id));
        return ids;
    };
    return hooks;
}

// Gives no id when the identity service is missing, nobody is signed in, the account is anonymous
// or the id is not a string. The types are checked before reading, so odd JSON does not throw:
// {"localId":"u1"} gives "u1", while the same with "isAnonymous":true gives nothing.
Future<std::optional<std::string>> signedInViewerId() {
    FirebaseRestService* identity = ServiceRegistry::shared().find<FirebaseRestService>();
    if (!identity) co_return std::nullopt;
    auto reading = identity->getCurrentUser();
    const std::optional<FirebaseRestService::User> user = co_await reading;
    if (!user || !user->is_object()) co_return std::nullopt;
    if (auto anonymous = user->find("isAnonymous"); anonymous != user->end() && anonymous->is_boolean() && anonymous->get<bool>())
        co_return std::nullopt;
    auto id = user->find("localId");
    if (id == user->end() || !id->is_string()) co_return std::nullopt;
    co_return id->get<std::string>();
}

// Registers the profile service if it is not there yet. It does not report a missing identity
// service; callers find out because client() is still null afterwards, and they throw then.
Future<void> ensurePublicProfileApiService() {
    auto& registry = ServiceRegistry::shared();
    if (registry.find<PublicProfileApiService>()) co_return;
    if (!registry.find<FirebaseRestService>()) {
        // Gives the identity service one chance of half a second to appear, then gives up quietly.
        auto waiting = waitFor(500ms);
        co_await waiting;
        // Looked up again because the screen starts several loads together and another of them may
        // have registered the service during the wait. Registering it twice would replace the one
        // already in use.
        if (registry.find<PublicProfileApiService>()) co_return;
        if (!registry.find<FirebaseRestService>()) co_return;
    }
    auto client = std::make_shared<PublicProfileApiService>();
    registry.put(client);
    // The directory shares the client just registered. One that is already present is left in
    // place.
    if (!registry.find<UsernameDirectory>()) registry.put<UsernameDirectory>(std::make_shared<ProfileUsernameDirectory>(client));
}

ProfileFeedScreen::ProfileFeedScreen(ProfileFeedHooks hooks, QWidget* parent) : Page(QStringLiteral("Feed"), parent), hooks_(std::move(hooks)) {
    setObjectName(QStringLiteral("profileFeedScreen"));
    auto* refresh = new QToolButton(this);
    refresh->setObjectName(QStringLiteral("feedRefresh"));
    refresh->setToolTip(QStringLiteral("Refresh"));
    AppIcons::attach(refresh, QStringLiteral("refresh"), [] { return AppColors::primaryText(); }, QStringLiteral("Refresh"));
    connect(refresh, &QToolButton::clicked, this, [this] { loadFeed().detach(); });
    addHeaderAction(refresh);
    auto* search = new QToolButton(this);
    search->setObjectName(QStringLiteral("feedUserSearch"));
    search->setToolTip(QStringLiteral("Search Users"));
    AppIcons::attach(search, QStringLiteral("magnify"), [] { return AppColors::primaryText(); }, QStringLiteral("Search"));
    connect(search, &QToolButton::clicked, this, [this] { showUserSearchSheet(); });
    addHeaderAction(search);
    addHeaderAction(new NotificationBadgeIcon({}, this));

    filterBarHost_ = new QWidget(this);
    filterBarHost_->setObjectName(QStringLiteral("feedFilterBarHost"));
    auto* barLayout = new QVBoxLayout(filterBarHost_);
    barLayout->setContentsMargins(0, 0, 0, 0);
    body()->addWidget(filterBarHost_);
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("profile_feed_list"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    body()->addWidget(scroll_, 1);
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { onScroll(); });

    // Needs filterBarHost_ and scroll_, which are created above, and gives the page its first
    // content before the loads report back.
    rebuild();
    loadFeed().detach();
    loadFactions().detach();
    loadDetachments().detach();
    loadGames().detach();
    // Back online, an offline feed loads again by itself.
    if (OnlineChanges* changes = hooks_.onlineChanges ? hooks_.onlineChanges() : nullptr) {
        connect(changes, &OnlineChanges::changed, this, [this](bool online) {
            // Reloads when the connection returns and the feed is showing its offline state. A
            // feed that already has posts is left where the reader is.
            if (!online || !offline_) return;
            Log::info("ProfileFeedScreen: connectivity restored, reloading");
            loadFeed().detach();
        });
    }
    // Its cards and rows carry colours and sizes of their own: a palette or text-size change makes them again.
    AppTheme::onRestyle(this, [this] { rebuild(true); });
}

ProfileFeedScreen::~ProfileFeedScreen() = default;

// Looked up at each use and not stored, because the service can be registered after the screen
// exists. The result may be null, so callers test it.
PublicProfileApiService* ProfileFeedScreen::client() const { return ServiceRegistry::shared().find<PublicProfileApiService>(); }

// Depends on whether a viewer is known, so it can change once loadFeed() has stored viewer_.
std::string ProfileFeedScreen::defaultSort() const { return FeedOptions::defaultSort(viewer_.has_value()); }

// No value stands for "no filter", which differs from an empty string. The set is sorted, so the
// same choice gives the same text in whatever order it was ticked: "b" and "a" give "a,b".
std::optional<std::string> ProfileFeedScreen::joined(const std::set<std::string>& values) const {
    if (values.empty()) return std::nullopt;
    std::string out;
    for (const std::string& v : values) {
        if (!out.empty()) out += ',';
        out += v;
    }
    return out;
}

// Asks the probe first. If that does not say offline, a failure is judged by its text or its type;
// with neither a probe nor a failure the answer is false. The arguments are taken by value because
// they must outlive the co_await.
Future<bool> isLikelyOfflineWith(std::function<Future<bool>()> probe, std::exception_ptr failure) {
    if (probe) {
        auto probing = probe();
        const bool offline = co_await probing;
        if (offline) co_return true;
    }
    if (!failure) co_return false;
    co_return FeedOptions::looksLikeNetworkFailure(describeError(failure)) || NetworkErrorUtils::isNetworkError(failure);
}

Future<bool> ProfileFeedScreen::isLikelyOffline(std::exception_ptr failure) {
    auto judging = isLikelyOfflineWith(hooks_.isOffline, failure);
    co_return co_await lifetime_.guard(judging);
}

// Loads the first page anew and replaces the posts. The first rebuild shows the progress bar; a
// later one shows posts, the empty text, the offline notice or the error. Filter and sort changes,
// "Retry" and the refresh button come through here.
Future<void> ProfileFeedScreen::loadFeed() {
    loading_ = true;
    error_.reset();
    offline_ = false;
    hasMore_ = true;
    rebuild();
    // No failure is passed, so the probe alone decides here, and an offline device does not have
    // to wait for a request to fail.
    auto probing = isLikelyOffline(nullptr);
    const bool offlineNow = co_await lifetime_.guard(probing);
    if (offlineNow) {
        loading_ = false;
        offline_ = true;
        rebuild();
        co_return;
    }
    std::exception_ptr failure;
    try {
        auto ensuring = ensurePublicProfileApiService();
        co_await lifetime_.guard(ensuring);
        // Kept in a local until the page has arrived, so the filter bar does not change its chips
        // for a load that then fails.
        std::optional<std::string> viewer;
        if (hooks_.viewerId) {
            auto reading = hooks_.viewerId();
            viewer = co_await lifetime_.guard(reading);
        }
        // The "following" feed needs a viewer. After a sign-out the sort falls back to "new"
        // before the request is made.
        if (!viewer && sort_ == "following") sort_ = "new";
        PublicProfileApiService* api = client();
        if (!api) throw std::runtime_error("The profile service is not available");
        auto fetching = api->getFeedPosts(sort_, 0, gameFilter_.query(), joined(chosenFactions_), joined(chosenDetachments_));
        PostFeedResponse page = co_await lifetime_.guard(fetching);
        // A full page suggests that more follow and a short one ends the feed. If the last page
        // happens to be exactly full, one more request brings nothing and ends it then.
        hasMore_ = page.items.size() >= static_cast<std::size_t>(PublicProfileApiService::kFeedPageSize);
        // Reached on success alone. After a failure the former posts are still held, but rebuild()
        // shows the notice in their place.
        posts_ = std::move(page.items);
        viewer_ = viewer;
        loading_ = false;
        rebuild();
        co_return;
    } catch (...) {
        rethrowIfOwnerGone();
        // The failure is carried out of the handler because C++ does not allow co_await inside a
        // catch block, and judging it below needs one.
        failure = std::current_exception();
    }
    Log::error("Profile feed load error: " + describeError(failure));
    auto judging = isLikelyOffline(failure);
    const bool offline = co_await lifetime_.guard(judging);
    // A failure that looks like a lost connection shows the offline notice, which also lets the
    // screen reload when the connection returns. Other failures show their text.
    if (offline)
        offline_ = true;
    else
        error_ = describeError(failure);
    loading_ = false;
    rebuild();
}

// Appends the next page. The number of posts held is the offset, so with 40 posts the request
// starts at 40.
Future<void> ProfileFeedScreen::loadMore() {
    if (loadingMore_ || !hasMore_) co_return;
    // Set before the rebuild and the first wait: replacing the list can move the scroll bar and
    // call onScroll(), which this flag turns away.
    loadingMore_ = true;
    rebuild();
    try {
        PublicProfileApiService* api = client();
        if (!api) throw std::runtime_error("The profile service is not available");
        auto fetching = api->getFeedPosts(sort_, static_cast<int>(posts_.size()), gameFilter_.query(), joined(chosenFactions_),
                                          joined(chosenDetachments_));
        PostFeedResponse page = co_await lifetime_.guard(fetching);
        hasMore_ = page.items.size() >= static_cast<std::size_t>(PublicProfileApiService::kFeedPageSize);
        for (PostFeedItem& item : page.items) posts_.push_back(std::move(item));
    } catch (...) {
        rethrowIfOwnerGone();
        // A failed page is logged and the shown posts stay. hasMore_ is still true, so scrolling
        // near the end tries again.
        Log::error("Profile feed load more error: " + describeCurrentError());
    }
    loadingMore_ = false;
    rebuild();
}

// Fetches the faction names for the games chosen at the time of the request and turns them into
// the options of the faction sheet.
Future<void> ProfileFeedScreen::loadFactions() {
    try {
        auto ensuring = ensurePublicProfileApiService();
        co_await lifetime_.guard(ensuring);
        PublicProfileApiService* api = client();
        if (!api) throw std::runtime_error("The profile service is not available");
        auto fetching = api->getFeedFactions(gameFilter_.query());
        const std::vector<std::string> names = co_await lifetime_.guard(fetching);
        factions_ = FeedOptions::factionOptions(names);
    } catch (...) {
        rethrowIfOwnerGone();
        Log::error("Load feed factions error: " + describeCurrentError());
    }
    // Set after a failure as well, so that an empty sheet says "No options available" and not
    // "Loading..." for good.
    factionsLoaded_ = true;
    rebuild();
}

// Works like loadFactions(), but the names are used just as the service returns them.
Future<void> ProfileFeedScreen::loadDetachments() {
    try {
        auto ensuring = ensurePublicProfileApiService();
        co_await lifetime_.guard(ensuring);
        PublicProfileApiService* api = client();
        if (!api) throw std::runtime_error("The profile service is not available");
        auto fetching = api->getFeedDetachments(gameFilter_.query());
        detachments_ = co_await lifetime_.guard(fetching);
    } catch (...) {
        rethrowIfOwnerGone();
        Log::error("Load feed detachments error: " + describeCurrentError());
    }
    detachmentsLoaded_ = true;
    rebuild();
}

Future<void> ProfileFeedScreen::loadGames() {
    try {
        auto ensuring = ensurePublicProfileApiService();
        co_await lifetime_.guard(ensuring);
        PublicProfileApiService* api = client();
        if (!api) throw std::runtime_error("The profile service is not available");
        auto fetching = api->getFeedGames();
        const std::vector<std::string> games = co_await lifetime_.guard(fetching);
        // With fewer than two games there is nothing to choose between, so the filter keeps its
        // initial state.
        if (games.size() < 2) co_return;
        FeedGameFilter filter = FeedGameFilter::initial(games, hooks_.installedSystemIds ? hooks_.installedSystemIds() : std::vector<std::string>{});
        // A choice of Warhammer 40,000 alone needs no new requests: it is what the feed showed.
        if (filter.query() == std::optional<std::string>("wh40k")) {
            // The filter is stored and the bar redrawn; posts, factions and detachments already
            // requested stay valid.
            gameFilter_ = std::move(filter);
            rebuild();
        } else {
            // Another starting choice means a different query, so feed, factions and detachments
            // are requested again.
            applyGames(std::move(filter));
        }
    } catch (...) {
        rethrowIfOwnerGone();
        Log::error("Load feed games error: " + describeCurrentError());
    }
}

// Changing games drops the chosen factions and detachments, which were picked from the former
// games' lists. State comes first and requests last, because the loads read gameFilter_ and the
// two sets when they build their queries.
void ProfileFeedScreen::applyGames(FeedGameFilter filter) {
    gameFilter_ = std::move(filter);
    chosenFactions_.clear();
    chosenDetachments_.clear();
    factionsLoaded_ = false;
    detachmentsLoaded_ = false;
    rebuild();
    loadFeed().detach();
    loadFactions().detach();
    loadDetachments().detach();
}

void ProfileFeedScreen::chooseSort(const std::string& sort) {
    // Pressing the chip of the current sort sends no request and keeps the reader's place.
    if (sort == sort_) return;
    sort_ = sort;
    loadFeed().detach();
}

// No test for an unchanged choice is needed here, since filterSheet() has already filtered that
// case out.
void ProfileFeedScreen::chooseFactions(std::set<std::string> chosen) {
    chosenFactions_ = std::move(chosen);
    loadFeed().detach();
}

void ProfileFeedScreen::chooseDetachments(std::set<std::string> chosen) {
    chosenDetachments_ = std::move(chosen);
    loadFeed().detach();
}

// The game filter does not count here, and clearFilters() leaves it alone as well; it is changed
// through its own sheet.
bool ProfileFeedScreen::clearShown() const { return sort_ != defaultSort() || !chosenFactions_.empty() || !chosenDetachments_.empty(); }

void ProfileFeedScreen::clearFilters() {
    sort_ = defaultSort();
    chosenFactions_.clear();
    chosenDetachments_.clear();
    loadFeed().detach();
}

// Runs at each move of the scroll bar, so the cheap flag tests come first. A maximum of 0 means
// the content fits and there is nothing to scroll. With a maximum of 3000 the next page is asked
// for from 2800 on.
void ProfileFeedScreen::onScroll() {
    if (loadingMore_ || !hasMore_ || loading_) return;
    QScrollBar* bar = scroll_->verticalScrollBar();
    if (bar->maximum() > 0 && bar->value() >= bar->maximum() - kPagingMargin) loadMore().detach();
}

// Made anew by rebuild() from the current state, so the highlights need no updating of their own.
// The chips' handlers change that state through the screen.
QWidget* ProfileFeedScreen::buildFilterBar() {
    auto* bar = new QWidget();
    bar->setObjectName(QStringLiteral("feedFilterBar"));
    // The name selector keeps the line to the bar itself; a bare rule would also reach the chips
    // inside it.
    AppTheme::styleWith(bar, [] { return QStringLiteral("#feedFilterBar { border-bottom: 1px solid %1; }").arg(AppTheme::css(AppColors::cardBorder())); });
    auto* flow = new FlowLayout(bar, 8, 8);
    flow->setContentsMargins(16, 8, 16, 8);
    auto addSort = [&](const QString& text, const std::string& value) {
        QPushButton* c = chip(text, sort_ == value, false, bar);
        c->setObjectName(QStringLiteral("feedSortChip"));
        connect(c, &QPushButton::clicked, this, [this, value] { chooseSort(value); });
        flow->addWidget(c);
    };
    // Offered once a viewer is known, as loadFeed() would turn this sort into "new" without one.
    if (viewer_) addSort(QStringLiteral("Following"), "following");
    addSort(QStringLiteral("New"), "new");
    addSort(QStringLiteral("Hot"), "hot");
    if (gameFilter_.isOffered()) {
        QPushButton* c = chip(toQString(gameFilter_.label()), gameFilter_.isNarrowed(), true, bar);
        c->setObjectName(QStringLiteral("feedGameChip"));
        connect(c, &QPushButton::clicked, this, [this] { showGameSheet(); });
        flow->addWidget(c);
    }
    QPushButton* faction = chip(chosenFactions_.empty() ? QStringLiteral("Faction") : plural(chosenFactions_.size(), QStringLiteral("faction")),
                                !chosenFactions_.empty(), true, bar);
    faction->setObjectName(QStringLiteral("feedFactionChip"));
    connect(faction, &QPushButton::clicked, this, [this] { showFactionSheet(); });
    flow->addWidget(faction);
    const QString term = toQString(gameFilter_.subfactionTerm());
    // Shows the game's own word while nothing is chosen and a count otherwise: the term
    // "Detachment" with two chosen reads "2 detachments".
    QPushButton* detachment = chip(chosenDetachments_.empty() ? term : plural(chosenDetachments_.size(), term.toLower()),
                                   !chosenDetachments_.empty(), true, bar);
    detachment->setObjectName(QStringLiteral("feedDetachmentChip"));
    connect(detachment, &QPushButton::clicked, this, [this] { showDetachmentSheet(); });
    flow->addWidget(detachment);
    if (clearShown()) {
        auto* clear = new QToolButton(bar);
        clear->setObjectName(QStringLiteral("feedClearFilters"));
        clear->setToolTip(QStringLiteral("Clear filters"));
        AppIcons::attach(clear, QStringLiteral("close"), [] { return AppColors::secondaryText(); }, QStringLiteral("Clear"));
        connect(clear, &QToolButton::clicked, this, [this] { clearFilters(); });
        flow->addWidget(clear);
    }
    return referenceui::readable(bar, kProfileFeedScreenReadableWidth);
}

// Fills the place of the list when there are no posts to show. The order of the tests matters:
// loading wins over offline, offline over an error, and what remains is a feed that loaded without
// posts.
QWidget* ProfileFeedScreen::buildStateBody() {
    auto* box = new QWidget();
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(8);
    // At least 200 high, else 30 percent of the window: 800 gives 240, while 500 gives 150 and so
    // 200.
    const int tall = std::max(200, static_cast<int>((window() ? window()->height() : 800) * 0.3));
    box->setMinimumHeight(tall);
    // Adds the button at the end of the column as it stands, so it is called after the texts it
    // belongs below.
    auto retry = [this, box, column] {
        auto* again = new QPushButton(QStringLiteral("Retry"), box);
        again->setObjectName(QStringLiteral("feedRetry"));
        connect(again, &QPushButton::clicked, this, [this] { loadFeed().detach(); });
        column->addWidget(again, 0, Qt::AlignHCenter);
    };
    column->addStretch(1);
    if (loading_) {
        box->setObjectName(QStringLiteral("feedLoading"));
        auto* spinner = new QProgressBar(box);
        // An equal minimum and maximum of 0 makes Qt draw a moving busy bar with no percentage.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(120, 6);
        column->addWidget(spinner, 0, Qt::AlignHCenter);
    } else if (offline_) {
        box->setObjectName(QStringLiteral("feedOffline"));
        auto* icon = new QLabel(box);
        if (AppIcons::has(QStringLiteral("wifi-off"))) icon->setPixmap(AppIcons::pixmap(QStringLiteral("wifi-off"), AppColors::mutedText(), 48, devicePixelRatioF()));
        column->addWidget(icon, 0, Qt::AlignHCenter);
        auto* title = label(QStringLiteral("You're offline"), 18, box, AppColors::primaryText(), QFont::DemiBold);
        title->setAlignment(Qt::AlignCenter);
        column->addWidget(title);
        auto* line = label(QStringLiteral("Connect to the internet to browse the community feed."), 14, box, AppColors::secondaryText());
        line->setAlignment(Qt::AlignCenter);
        column->addWidget(line);
        retry();
    } else if (error_) {
        box->setObjectName(QStringLiteral("feedError"));
        auto* text = label(toQString(*error_), 14, box, AppColors::errorText());
        text->setObjectName(QStringLiteral("feedErrorText"));
        text->setAlignment(Qt::AlignCenter);
        column->addWidget(text);
        retry();
    } else {
        box->setObjectName(QStringLiteral("feedEmpty"));
        const QString message = sort_ == "following" ? QStringLiteral("Follow some users to see\ntheir posts here")
                                : sort_ == "hot"     ? QStringLiteral("No hot posts this week")
                                                     : QStringLiteral("No posts yet");
        auto* text = label(message, 15, box, AppColors::mutedText());
        text->setObjectName(QStringLiteral("feedEmptyText"));
        text->setAlignment(Qt::AlignCenter);
        column->addWidget(text);
    }
    column->addStretch(1);
    return box;
}

// One post as a card: likes, comments and the list box work in place; the author's avatar and
// name open the author's profile.
QWidget* ProfileFeedScreen::buildPostRow(const PostFeedItem& post) {
    PostCardOptions options;
    options.currentUserId = viewer_;
    // Id and name are copied into the handler, because the post refers to an element of posts_
    // that a later load replaces while the card may still be alive.
    options.onProfileTap = [userId = post.userId, username = post.username] { openProfile(userId, username); };
    return new ProfilePostCard(post, std::move(options));
}

// Draws the whole screen from its members, so callers set the state first and call this after.
// With force the post cards are made anew instead of being carried over, as new colours and sizes
// require.
void ProfileFeedScreen::rebuild(bool force) {
    QLayout* barLayout = filterBarHost_->layout();
    while (QLayoutItem* item = barLayout->takeAt(0)) {
        // Deleted later and not at once, because the rebuild can start from a click on a chip in
        // this very bar, whose signal is still being handled. The layout item belongs to us after
        // takeAt() and is deleted directly.
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    barLayout->addWidget(buildFilterBar());

    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("feedContent"));
    auto* rows = new QVBoxLayout(content);
    rows->setContentsMargins(16, 12, 16, 12);
    rows->setSpacing(0);  // the cards keep their own space below
    if (loading_ || offline_ || error_ || posts_.empty()) {
        rows->addWidget(buildStateBody());
    } else {
        for (const PostFeedItem& post : posts_) rows->addWidget(buildPostRow(post));
        if (loadingMore_) {
            auto* more = new QProgressBar(content);
            more->setObjectName(QStringLiteral("feedLoadingMore"));
            more->setRange(0, 0);
            more->setTextVisible(false);
            more->setFixedSize(24, 24);
            rows->addSpacing(16);
            rows->addWidget(more, 0, Qt::AlignHCenter);
            rows->addSpacing(16);
        }
    }
    rows->addStretch(1);
    // Another page or a filter's options coming leave the card a player is writing a comment in
    // as it is, and the feed where it was read; a new feed starts at its top.
    const bool postsShownBefore = std::exchange(postsShown_, !(loading_ || offline_ || error_ || posts_.empty()));
    // True when posts were on view before and still are, as with another page. A fresh load passes
    // through the loading state, which sets postsShown_ to false, so its posts count as new and
    // start at the top.
    const bool samePosts = postsShownBefore && postsShown_;
    // Must run before setWidget() below, which deletes the old content and the cards still in it.
    keepShownPostCards(force || !samePosts ? nullptr : scroll_->widget(), content);
    // Read before the content is swapped, since the swap can move the scroll bar.
    const int place = scroll_->verticalScrollBar()->value();
    // Centred at the readable width and as tall as its rows, so the list scrolls.
    scroll_->setWidget(referenceui::readable(content, kProfileFeedScreenReadableWidth));
    if (samePosts) keepScrollPlace(scroll_->verticalScrollBar(), place);
}

// The sheet works with names while the filter works with keys, so keys become names here and are
// turned back when the sheet closes.
void ProfileFeedScreen::showGameSheet() {
    std::vector<std::string> names;
    for (const std::string& key : gameFilter_.offered()) {
        std::string n = FeedGameFilter::nameOf(key);
        // Repeated names are dropped, and a vector is used so that the offered order is kept.
        if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(std::move(n));
    }
    std::set<std::string> current;
    for (const std::string& key : gameFilter_.chosen()) current.insert(FeedGameFilter::nameOf(key));
    // The screen can be closed while the sheet is open; the pointer then turns null and the answer
    // is dropped.
    const QPointer<ProfileFeedScreen> self(this);
    whenDone(filterSheet(names, true, current, QStringLiteral("Filter by game")), [self](std::optional<std::set<std::string>> ticked) {
        // An empty result means the sheet was left or nothing changed. An empty set does go on to
        // choose().
        if (!self || !ticked) return;
        // Games that share a name are chosen together.
        std::vector<std::string> keys;
        for (const std::string& key : self->gameFilter_.offered())
            if (ticked->count(FeedGameFilter::nameOf(key))) keys.push_back(key);
        // Two keys "a" and "b" that share one name show as a single box, and ticking it passes
        // both keys on.
        self->applyGames(self->gameFilter_.choose(keys));
    });
}

// The options and the loaded flag are passed as they are now. A choice goes to chooseFactions(),
// which reloads the feed.
void ProfileFeedScreen::showFactionSheet() {
    const QPointer<ProfileFeedScreen> self(this);
    whenDone(filterSheet(factions_, factionsLoaded_, chosenFactions_, QStringLiteral("Filter by faction")),
             [self](std::optional<std::set<std::string>> ticked) {
                 if (self && ticked) self->chooseFactions(std::move(*ticked));
             });
}

void ProfileFeedScreen::showDetachmentSheet() {
    const QPointer<ProfileFeedScreen> self(this);
    // The title uses the same word as the chip, taken from the game filter.
    whenDone(filterSheet(detachments_, detachmentsLoaded_, chosenDetachments_,
                         QStringLiteral("Filter by ") + toQString(gameFilter_.subfactionTerm()).toLower()),
             [self](std::optional<std::set<std::string>> ticked) {
                 if (self && ticked) self->chooseDetachments(std::move(*ticked));
             });
}

// Opens a sheet that searches as the user types. Edits start a 400 ms timer again, the timer sends
// the request, and the answer is shown if it is still wanted.
void ProfileFeedScreen::showUserSearchSheet() {
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("feedUserSearchSheet"));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(16, 16, 16, 24);
    layout->addWidget(label(QStringLiteral("Search Users"), 17, content, AppColors::primaryText(), QFont::DemiBold));
    auto* field = new QLineEdit(content);
    field->setObjectName(QStringLiteral("feedUserSearchField"));
    field->setPlaceholderText(QStringLiteral("Search by username..."));
    layout->addWidget(field);
    auto* results = new QWidget(content);
    results->setObjectName(QStringLiteral("feedUserSearchResults"));
    auto* resultRows = new QVBoxLayout(results);
    resultRows->setContentsMargins(0, 8, 0, 8);
    layout->addWidget(results, 1);
    // A child of the content, so it stops with the sheet and cannot fire into deleted widgets.
    auto* timer = new QTimer(content);
    timer->setSingleShot(true);
    timer->setInterval(400);
    BottomSheet* sheet = BottomSheet::open(content);
    const QPointer<BottomSheet> guard(sheet);
    // Each search is numbered: only the answer to the latest one is shown.
    auto serial = std::make_shared<int>(0);
    // Replaces the rows with a busy bar, a message or the found users. It uses the results widgets
    // directly, so it may run only while the sheet's content exists.
    auto show = [results, resultRows, guard](const QString& message, const std::vector<UserSearchItem>* items, bool busy) {
        while (QLayoutItem* item = resultRows->takeAt(0)) {
            if (QWidget* w = item->widget()) w->deleteLater();
            delete item;
        }
        if (busy) {
            auto* spinner = new QProgressBar(results);
            spinner->setRange(0, 0);
            spinner->setTextVisible(false);
            spinner->setFixedSize(120, 6);
            resultRows->addSpacing(24);
            resultRows->addWidget(spinner, 0, Qt::AlignHCenter);
            resultRows->addSpacing(24);
            return;
        }
        if (!message.isEmpty()) resultRows->addWidget(label(message, 14, results, AppColors::mutedText()));
        if (items)
            for (const UserSearchItem& user : *items) {
                auto* row = new QPushButton(results);
                row->setObjectName(QStringLiteral("feedUserResult"));
                row->setFlat(true);
                row->setCursor(Qt::PointingHandCursor);
                // The display name is used if there is one that is not empty, else the username;
                // the second line shows the username in both cases.
                const QString name = toQString(user.displayName && !user.displayName->empty() ? *user.displayName : user.username);
                row->setText(name + QStringLiteral("\n@") + toQString(user.username));
                row->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 6px; }"));
                if (AppIcons::has(QStringLiteral("account-circle"))) row->setIcon(AppIcons::icon(QStringLiteral("account-circle"), AppColors::secondaryText()));
                // The id and name are copied, since the list of items is gone by the time of the
                // click. The sheet is dismissed before the profile opens.
                QObject::connect(row, &QPushButton::clicked, row, [guard, userId = user.userId, username = user.username] {
                    if (guard) guard->dismiss();
                    openProfile(userId, username);
                });
                resultRows->addWidget(row);
            }
        resultRows->addStretch(1);
    };
    connect(field, &QLineEdit::textChanged, content, [timer, field, show, serial] {
        timer->stop();
        // Raised on every edit, even one too short to search, so an answer still under way for the
        // former text is dropped.
        ++*serial;
        // Spaces at the ends do not count: " a " has one character and clears the results without
        // a request.
        if (field->text().trimmed().size() < 2) {
            show(QString(), nullptr, false);
            return;
        }
        // The busy bar appears at once, so the pause before the request does not look like a lack
        // of response.
        show(QString(), nullptr, true);
        timer->start();
    });
    connect(timer, &QTimer::timeout, content, [field, show, serial, guard] {
        PublicProfileApiService* api = ServiceRegistry::shared().find<PublicProfileApiService>();
        // The number of this search. If it starts at 2 and another letter raises the count to 3,
        // the answer finds 2 against 3 and is ignored.
        const int mine = *serial;
        auto finish = [show, serial, mine, guard](std::vector<UserSearchItem> items) {
            // The sheet is tested first, because show() would otherwise touch widgets that went
            // with it.
            if (!guard || mine != *serial) return;
            show(items.empty() ? QStringLiteral("No users found") : QString(), &items, false);
        };
        if (!api) {
            finish({});
            return;
        }
        const Future<UserSearchResponse> searching = api->searchUsers(toStdString(field->text().trimmed()));
        searching.onFinished([searching, finish] {
            std::vector<UserSearchItem> items;
            // A failed search leaves the list empty and so reads "No users found", as does a
            // missing service.
            if (!searching.hasError()) items = searching.result().items;
            finish(std::move(items));
        });
    });
    field->setFocus();
}

void registerProfileFeedScreens() {
    // Makes a new screen whenever the route table calls this; neither argument is used.
    RouteTables::setScreen(QStringLiteral("/profile"), [](const QString&, const QVariant&) -> QWidget* { return new ProfileFeedScreen; });
}

}  // namespace tallyhorn
