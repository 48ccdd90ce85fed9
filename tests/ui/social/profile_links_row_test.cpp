#include "ui/social/profile_links_row.h"

#include "app/base/service_registry.h"
#include "app/social/favicon_cache.h"
#include "support/servers/favicon_stand_in.h"
#include "ui/social/social_screen_support.h"

#include <QtCore/QBuffer>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

namespace tallyhorn::test {
namespace {

QByteArray pngBytes() {
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(QColor(0x22, 0x88, 0xEE));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class ProfileLinksRowTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        icons.installEnvironment();
        icons.icons["youtu.be"] = pngBytes();
        // Bytes that do not decode, to tell a bad answer apart from a missing icon; hosts not
        // listed here are answered with 404.
        icons.icons["broken.example"] = "not a picture";
        // The raw pointer is borrowed from the registry, so do not use it once another cache has
        // been put in its place.
        cache = &ServiceRegistry::shared().put(std::make_shared<FaviconCache>(dir.path()));
        ServiceRegistry::shared().put<LinkOpener>(opener);
    }
    void TearDown() override {
        // A QPointer is null once its object is gone, so this does nothing when a test has already
        // deleted the row.
        delete row.data();
        ShellFixture::TearDown();
    }
    void show(std::vector<ProfileLink> links) {
        row = new ProfileLinksRow(std::move(links), root_);
        row->resize(420, 120);
        row->show();
        // An icon counts as loaded once its lookup has ended, with or without a picture; otherwise
        // the hosts without an icon would keep this waiting until it times out.
        ASSERT_TRUE(waitUntil([&] {
            for (auto* icon : row->findChildren<FaviconIcon*>())
                if (!icon->loaded()) return false;
            return true;
        }));
    }
    QStringList labels() {
        QStringList out;
        for (auto* l : row->findChildren<QLabel*>("profileLinkLabel")) out << l->text();
        return out;
    }

    FaviconStandIn icons;
    QTemporaryDir dir;
    FaviconCache* cache = nullptr;
    std::shared_ptr<RecordingLinkOpener> opener = std::make_shared<RecordingLinkOpener>();
    QPointer<ProfileLinksRow> row;
};

TEST_F(ProfileLinksRowTest, ChipsShowLabelsAndFetchEachFaviconOnce) {
    // The labels come from four cases: a known host gives its service name, another host gives
    // itself, a given label wins, and text without a host becomes "Link".
    show({{"https://youtu.be/abc", ""}, {"https://shop.example.org/x", ""}, {"https://www.patreon.com/me", "Support me"},
          {"https://broken.example/", ""}, {"not a url at all", ""}});
    EXPECT_EQ(labels(), (QStringList{"YouTube", "shop.example.org", "Support me", "broken.example", "Link"}));
    const auto chips = row->findChildren<FaviconIcon*>();
    ASSERT_EQ(chips.size(), 5);
    EXPECT_TRUE(chips[0]->showsFavicon()) << "the service had an icon for youtu.be";
    EXPECT_FALSE(chips[1]->showsFavicon()) << "a 404 keeps the site's own icon";
    EXPECT_FALSE(chips[3]->showsFavicon()) << "bytes that are no picture keep the fallback";
    EXPECT_TRUE(QFile::exists(dir.path() + "/favicons/youtu.be.png"));
    EXPECT_FALSE(QFile::exists(dir.path() + "/favicons/shop.example.org.png"));
    const int asked = icons.server().countRequests("/s2/favicons");
    EXPECT_EQ(asked, 4) << "no request for an address without a host";
    // The outer optional tells whether the host was looked up, the inner one whether an icon was
    // found. A filled outer one around an empty inner one is a remembered miss.
    EXPECT_EQ(cache->known("shop.example.org"), std::optional<std::optional<QString>>(std::optional<QString>()));

    // The same hosts again: the misses and the hits are remembered for the process.
    delete row.data();
    // Other paths on the same hosts show that answers are kept per host and not per full address.
    show({{"https://youtu.be/other", ""}, {"https://shop.example.org/y", ""}});
    EXPECT_EQ(icons.server().countRequests("/s2/favicons"), asked);
    shootSocial(row, "profile_links_row");

    // A new process finds the stored file without asking.
    ServiceRegistry::shared().put(std::make_shared<FaviconCache>(dir.path()));
    icons.server().clearRequests();
    delete row.data();
    show({{"https://youtu.be/again", ""}});
    EXPECT_TRUE(row->findChild<FaviconIcon*>()->showsFavicon());
    EXPECT_EQ(icons.server().countRequests("/s2/favicons"), 0);
}

TEST_F(ProfileLinksRowTest, ATapAsksBeforeOpeningTheBrowser) {
    show({{"https://twitch.tv/painter", "My stream"}});
    auto* chip = row->findChild<QPushButton*>("profileLinkChip");
    ASSERT_NE(chip, nullptr);
    chip->click();
    processEvents();
    MessageDialog* dialog = openMessageDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Open link?");
    EXPECT_EQ(dialog->messageLabel()->text(), "Open \"My stream\" in your browser?");
    dialog->press("Cancel");
    processEvents();
    EXPECT_TRUE(opener->opened.empty());

    chip->click();
    processEvents();
    ASSERT_NE(openMessageDialog(), nullptr);
    openMessageDialog()->press("Open");
    ASSERT_TRUE(waitUntil([&] { return !opener->opened.empty(); }));
    EXPECT_EQ(opener->opened.front(), "https://twitch.tv/painter");
}

TEST_F(ProfileLinksRowTest, NoLinksDrawNothing) {
    // Built without the helper, because show() makes the row visible and would undo the hidden
    // state checked here.
    row = new ProfileLinksRow({}, root_);
    EXPECT_TRUE(row->isHidden());
    EXPECT_TRUE(row->findChildren<QPushButton*>().isEmpty());
}

}  // namespace
}  // namespace tallyhorn::test
