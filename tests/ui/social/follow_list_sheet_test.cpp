#include "ui/social/follow_list_sheet.h"

#include "app/account/auth_session_state.h"
#include "app/base/service_registry.h"
#include "app/social/public_profile_api_service.h"
#include "support/servers/mirror_stand_in.h"
#include "support/servers/mirror_stand_in_social.h"
#include "ui/social/social_screen_support.h"
#include "ui/widgets/bottom_sheet.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

namespace tallyhorn::test {
namespace {

class FollowListSheetTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        stand.installEnvironment();
        stand.social().putProfile("uA", "alpha", "Alpha One");
        // The empty name here and the three spaces below are different cases: the empty one falls
        // back to the username, while the spaces are kept as the name.
        stand.social().putProfile("uB", "bravo", "");
        stand.social().putProfile("uC", "c", "   ");
        ServiceRegistry::shared().put(std::make_shared<PublicProfileApiService>(PublicProfileApiService::Dependencies{&token, &session}));
    }
    void TearDown() override {
        for (auto* sheet : root_->findChildren<BottomSheet*>()) sheet->dismiss();
        processEvents();
        ShellFixture::TearDown();
    }
    // Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
    // It can therefore return null, and callers assert on the result.
    FollowListContent* openSheet(int count, const QString& kind, const QString& uid) {
        showFollowListSheet(count, kind, uid);
        auto* content = root_->findChild<FollowListContent*>();
        EXPECT_NE(content, nullptr);
        if (content) {
            EXPECT_TRUE(waitUntil([&] { return !content->loading(); }));
        }
        processEvents(30);
        return content;
    }
    // A missing label gives an empty string, so a comparison fails instead of crashing.
    QString message(FollowListContent* content) {
        auto* l = content->findChild<QLabel*>("followListMessage");
        return l ? l->text() : QString();
    }

    MirrorStandIn stand;
    SocialUserToken token{"uA"};
    AuthSessionState session;
};

TEST_F(FollowListSheetTest, RowsNameUsersByDisplayNameElseUsernameWithTheirInitials) {
    stand.social().follow("uA", "uX");
    stand.social().follow("uB", "uX");
    stand.social().follow("uC", "uX");
    stand.social().putProfile("uX", "xray", "X Ray");
    FollowListContent* content = openSheet(120, "followers", "uX");
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->findChild<QLabel*>("followListTitle")->text(), "120 Followers") << "the caller's count, not the rows'";
    ASSERT_EQ(content->users().size(), 3u);
    QStringList names, avatars, handles;
    for (auto* l : content->findChildren<QLabel*>("followListName")) names << l->text();
    for (auto* l : content->findChildren<QLabel*>("followListAvatar")) avatars << l->text();
    for (auto* l : content->findChildren<QLabel*>("followListHandle")) handles << l->text();
    // Sorting removes any dependence on row order. Each list is sorted by itself, so equal
    // positions do not mean the same row.
    names.sort();
    avatars.sort();
    handles.sort();
    EXPECT_EQ(names, (QStringList{"   ", "Alpha One", "bravo"}));
    // Two words give two first letters, so Alpha One becomes AO; the single word bravo gives its
    // first two, BR; a name of spaces gives a question mark.
    EXPECT_EQ(avatars, (QStringList{"?", "AO", "BR"}));
    EXPECT_EQ(handles, (QStringList{"@alpha", "@bravo", "@c"}));
    shootSocial(root_->findChild<BottomSheet*>(), "follow_list_sheet");
}

TEST_F(FollowListSheetTest, EmptyAndFailedListsSayWhy) {
    struct Case {
        QString kind;
        QString title;
        QString message;
    };
    for (const Case& c : {Case{"followers", "0 Followers", "No followers yet"}, Case{"following", "0 Following", "Not following anyone yet"}}) {
        FollowListContent* content = openSheet(0, c.kind, "uA");
        ASSERT_NE(content, nullptr);
        EXPECT_EQ(content->findChild<QLabel*>("followListTitle")->text(), c.title);
        EXPECT_EQ(message(content), c.message);
        // Closed before the next round, so that openSheet() finds the new content and not this
        // one.
        root_->findChild<BottomSheet*>()->dismiss();
        processEvents(30);
    }
    // Without the service the load cannot succeed, and the message must differ from that of an
    // empty list.
    ServiceRegistry::shared().remove<PublicProfileApiService>();
    FollowListContent* content = openSheet(4, "following", "uA");
    ASSERT_NE(content, nullptr);
    EXPECT_TRUE(content->error().has_value());
    EXPECT_EQ(message(content), "Failed to load");
}

TEST_F(FollowListSheetTest, InitialsOfNames) {
    // Only the first two words count, so the third adds nothing.
    EXPECT_EQ(followInitials("ann lee smith"), "AL");
    EXPECT_EQ(followInitials("q"), "Q");
    EXPECT_EQ(followInitials(" \t "), "?");
}

}  // namespace
}  // namespace tallyhorn::test
