/*
 * Shows one post as a card in a scroll area and keeps it fresh on a timer. The constructor draws
 * the waiting state and starts init(), which finds out who is signed in and then either shows the
 * post it was given or fetches it by its ids. Both ways end in showPost(), which redraws and
 * starts the polling. rebuild() chooses what to draw from loading_, error_ and post_ alone, so
 * these must be set before it is called.
 */
#include "ui/social/post_detail_screen.h"

#include "app/account/firebase_rest_service.h"
#include "app/base/service_registry.h"
#include "app/social/public_profile_api_service.h"
#include "app/util/error_text.h"
#include "app/util/qt_text.h"
#include "core/util/log.h"
#include "ui/reference/reference_widgets.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "ui/base/navigation_service.h"
#include "ui/base/route_tables.h"
#include "ui/theme/text_style.h"
#include "ui/social/profile_post_card.h"

#include <QtCore/QTimer>
#include <QtCore/QVariantMap>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

constexpr int kReadableWidth = 760;

// Tells "absent" from "zero": a missing, null or unconvertible value gives nullopt, so the text
// "12" yields 12 while "abc" yields nothing.
std::optional<std::int64_t> integerArgument(const QVariantMap& map, const char* key) {
    const QVariant value = map.value(QString::fromLatin1(key));
    if (!value.isValid() || value.isNull()) return std::nullopt;
    bool ok = false;
    const qlonglong n = value.toLongLong(&ok);
    return ok ? std::optional<std::int64_t>(n) : std::nullopt;
}

}  // namespace

// An empty currentUser falls back to currentIdentityUser(). scroll_ has to exist before rebuild()
// and init(), as both put their content into it.
PostDetailScreen::PostDetailScreen(std::optional<PostFeedItem> post, std::optional<std::int64_t> postId, std::optional<std::string> userId,
                                   NotificationBadgeIcon::UserSource currentUser, QWidget* parent)
    : Page(QStringLiteral("Post"), parent),
      currentUser_(currentUser ? std::move(currentUser) : NotificationBadgeIcon::UserSource([] { return currentIdentityUser(); })) {
    setObjectName(QStringLiteral("postDetailScreen"));
    addHeaderAction(new NotificationBadgeIcon(currentUser_, this));
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("postDetailScroll"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    body()->addWidget(scroll_, 1);
    rebuild();
    init(std::move(post), postId, std::move(userId)).detach();
}

PostDetailScreen::~PostDetailScreen() = default;

PostDetailScreen* PostDetailScreen::fromArguments(const QVariant& arguments) {
    const QVariantMap map = arguments.toMap();
    std::optional<PostFeedItem> post;
    // canConvert alone would also let through a value of another type with a registered
    // conversion; the type comparison accepts only a stored PostFeedItem. Anything else leaves the
    // post empty, and the ids decide.
    if (const QVariant given = map.value(QStringLiteral("post")); given.canConvert<PostFeedItem>() && given.metaType() == QMetaType::fromType<PostFeedItem>())
        post = given.value<PostFeedItem>();
    std::optional<std::string> userId;
    if (const QVariant given = map.value(QStringLiteral("userId")); given.isValid() && !given.isNull()) userId = toStdString(given.toString());
    return new PostDetailScreen(std::move(post), integerArgument(map, "postId"), std::move(userId));
}

bool PostDetailScreen::polling() const { return pollTimer_ && pollTimer_->isActive(); }

Future<void> PostDetailScreen::init(std::optional<PostFeedItem> post, std::optional<std::int64_t> postId, std::optional<std::string> userId) {
    // A post is enough by itself, but the ids work only as a pair: a postId of 7 without a userId
    // ends here with the error.
    if (!post && (!postId || !userId)) {
        error_ = "No post data provided";
        loading_ = false;
        rebuild();
        co_return;
    }
    try {
        // The user is read before any post is drawn, because rebuild() copies currentUserId_ into
        // the card's options when it makes the card. Later polls hand the card a new post, not new
        // options.
        auto reading = currentUser_();
        const std::optional<nlohmann::ordered_json> user = co_await lifetime_.guard(reading);
        if (user && user->is_object()) {
            // A missing or non-boolean isAnonymous counts as not anonymous. So {"localId": "u1"}
            // sets "u1", while the same object with isAnonymous true leaves currentUserId_ empty.
            const auto anonymous = user->find("isAnonymous");
            const bool isAnonymous = anonymous != user->end() && anonymous->is_boolean() && anonymous->get<bool>();
            const auto id = user->find("localId");
            if (!isAnonymous && id != user->end() && id->is_string()) currentUserId_ = id->get<std::string>();
        }
    } catch (...) {
        // If the page is gone, the exception has to leave here, since the code below goes on to
        // use its members.
        rethrowIfOwnerGone();
        // Signed out as far as the card is concerned: it asks the user to sign in.
    }
    // A post that was passed in is drawn as it is, without a fetch; its first refresh comes with
    // the first timer tick.
    if (post) {
        showPost(std::move(*post));
        co_return;
    }
    auto fetching = fetchPost(*postId, *userId);
    co_await lifetime_.guard(fetching);
}

// On failure only the error is set and drawn. The timer is started from showPost() alone, so a
// failed first load is not tried again by polling.
Future<void> PostDetailScreen::fetchPost(std::int64_t postId, std::string userId) {
    try {
        auto& registry = ServiceRegistry::shared();
        PublicProfileApiService* api = registry.find<PublicProfileApiService>();
        // The service is made on first use and put into the registry, where pollPost() later looks
        // for it. The throw lands in the catch below and shows the same error as a failed request.
        if (!api) {
            if (!registry.find<FirebaseRestService>()) throw std::runtime_error("Services not available");
            api = &registry.put(std::make_shared<PublicProfileApiService>());
        }
        auto fetching = api->getPost(userId, postId);
        PostFeedItem fetched = co_await lifetime_.guard(fetching);
        showPost(std::move(fetched));
    } catch (...) {
        rethrowIfOwnerGone();
        Log::error("PostDetailScreen fetch error: " + describeCurrentError());
        error_ = "Could not load post";
        loading_ = false;
        rebuild();
    }
}

// loading_ is cleared before rebuild(), which would otherwise draw the spinner again despite the
// new post.
void PostDetailScreen::showPost(PostFeedItem post) {
    post_ = std::move(post);
    loading_ = false;
    rebuild();
    startPolling();
}

// The timer is made and connected once; a second call just restarts its interval, so ticks are
// never connected twice.
void PostDetailScreen::startPolling() {
    if (!pollTimer_) {
        pollTimer_ = new QTimer(this);
        pollTimer_->setObjectName(QStringLiteral("postDetailPoll"));
        pollTimer_->setInterval(kPollInterval);
        connect(pollTimer_, &QTimer::timeout, this, [this] { pollPost().detach(); });
    }
    pollTimer_->start();
}

// Does nothing without a post or a registered service; unlike fetchPost() it doesn't create the
// service.
Future<void> PostDetailScreen::pollPost() {
    if (!post_) co_return;
    PublicProfileApiService* api = ServiceRegistry::shared().find<PublicProfileApiService>();
    if (!api) co_return;
    try {
        auto fetching = api->getPost(post_->userId, post_->postId);
        PostFeedItem fresh = co_await lifetime_.guard(fetching);
        post_ = std::move(fresh);
        // The same card takes the newer post, so the user's likes and open comments stay.
        if (card_)
            card_->setPost(*post_);
        else
            rebuild();
    } catch (...) {
        rethrowIfOwnerGone();
        // A failed refresh keeps the last post on screen.
    }
}

// Loading wins over an error, and an error over the post. QScrollArea::setWidget() deletes the
// widget it held before, which also clears card_, a QPointer, when a card is replaced.
void PostDetailScreen::rebuild() {
    auto centred = [this](QWidget* content) {
        auto* box = new QWidget();
        auto* column = new QVBoxLayout(box);
        column->addStretch(1);
        column->addWidget(content, 0, Qt::AlignHCenter);
        column->addStretch(1);
        scroll_->setWidget(box);
    };
    auto message = [](const QString& text, const QString& name) {
        auto* l = new QLabel(text);
        l->setObjectName(name);
        l->setTextFormat(Qt::PlainText);
        l->setAlignment(Qt::AlignCenter);
        l->setWordWrap(true);
        TextStyle::apply(l, 15);
        AppTheme::styleWith(l, [] { return QStringLiteral("color: %1;").arg(AppTheme::css(AppColors::secondaryText())); });
        return l;
    };
    if (loading_) {
        auto* spinner = new QProgressBar();
        spinner->setObjectName(QStringLiteral("postDetailLoading"));
        // An equal minimum and maximum of 0 turns the bar into a busy indicator without a
        // percentage.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(120, 6);
        centred(spinner);
        return;
    }
    if (error_) {
        centred(message(toQString(*error_), QStringLiteral("postDetailError")));
        return;
    }
    if (!post_) {
        centred(message(QStringLiteral("Post not found"), QStringLiteral("postDetailError")));
        return;
    }
    PostCardOptions options;
    options.currentUserId = currentUserId_;
    options.initiallyShowComments = true;
    // The ids are copied into the closure, so a tap doesn't depend on post_, which each successful
    // poll replaces.
    options.onProfileTap = [userId = post_->userId, username = post_->username] {
        NavigationService::toNamed(QStringLiteral("/public-profile-view"),
                                   QVariantMap{{QStringLiteral("userId"), toQString(userId)}, {QStringLiteral("username"), toQString(username)}});
    };
    card_ = new ProfilePostCard(*post_, std::move(options));
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->addWidget(card_);
    column->addStretch(1);
    scroll_->setWidget(referenceui::readable(content, kReadableWidth));
}

void registerPostDetailScreens() {
    RouteTables::setScreen(QStringLiteral("/post-detail"),
                           [](const QString&, const QVariant& arguments) -> QWidget* { return PostDetailScreen::fromArguments(arguments); });
}

}  // namespace tallyhorn
