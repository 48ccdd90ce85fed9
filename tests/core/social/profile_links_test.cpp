/*
 * Checks how profile links are read and presented: the host is taken from an address, the site is
 * recognised from that host, and a label and an icon cache file name are formed. Throughout, an
 * address with no host differs from one that cannot be parsed: linkHost gives an empty string for
 * the first and none for the second. Initials for profile names are covered too.
 */
#include "core/social/profile_links.h"

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

TEST(ProfileLinksTest, SitesAreRecognisedByTheirHostInTableOrder) {
    struct Case {
        const char* url;
        LinkSiteType site;
    };
    // The capitals in the Patreon row show that the host is compared without regard to case. A
    // port that is not a number makes the address unreadable, so that row ends as other although
    // the host looks right.
    const Case cases[] = {
        {"https://www.youtube.com/@maker", LinkSiteType::youtube},
        {"https://youtu.be/abc123", LinkSiteType::youtube},
        {"HTTPS://WWW.PATREON.COM/maker", LinkSiteType::patreon},
        {"https://twitter.com/maker", LinkSiteType::twitter},
        {"https://x.com/maker", LinkSiteType::twitter},
        // A substring test: any host ending in the letters of X's domain counts.
        {"https://box.com/files", LinkSiteType::twitter},
        {"https://instagram.com/maker", LinkSiteType::instagram},
        {"https://www.tiktok.com/@maker", LinkSiteType::tiktok},
        {"https://twitch.tv/maker", LinkSiteType::twitch},
        {"https://discord.gg/invite", LinkSiteType::discord},
        {"https://discord.com/channels/1", LinkSiteType::discord},
        {"https://old.reddit.com/r/x", LinkSiteType::reddit},
        // The host decides, not the path.
        {"https://example.com/youtube.com", LinkSiteType::other},
        // Without a scheme the host is empty.
        {"youtube.com/@maker", LinkSiteType::other},
        {"https://youtube.com:abc/", LinkSiteType::other},
        {"", LinkSiteType::other},
    };
    for (const Case& c : cases) EXPECT_EQ(detectSiteType(c.url), c.site) << c.url;
    // The text form carries the enum's type name in front of the value.
    EXPECT_EQ(toString(LinkSiteType::tiktok), "LinkSiteType.tiktok");
    EXPECT_EQ(toString(LinkSiteType::other), "LinkSiteType.other");
}

TEST(ProfileLinksTest, LabelsPreferTheGivenLabelThenTheSiteThenTheHost) {
    struct Case {
        ProfileLink link;
        const char* label;
    };
    // A given label wins even over a known site. The host label is in small letters, without user
    // name or port. An address without a scheme has an empty host and so an empty label, while an
    // unclosed bracket or a space in the host makes it unreadable and gives "Link".
    const Case cases[] = {
        {{"https://youtu.be/abc", ""}, "YouTube"},
        {{"https://youtu.be/abc", "My channel"}, "My channel"},
        {{"https://Shop.Example.org/painted", ""}, "shop.example.org"},
        {{"https://user@example.org:8443/x", ""}, "example.org"},
        {{"example.org/page", ""}, ""},
        {{"https://[::1/", ""}, "Link"},
        {{"https://exa mple.org/", ""}, "Link"},
    };
    for (const Case& c : cases) EXPECT_EQ(profileLinkLabel(c.link), c.label) << c.link.url;
}

TEST(ProfileLinksTest, HostsOfAddresses) {
    // The brackets are removed and the port is cut, and the colons inside the IPv6 address are not
    // taken for the start of a port.
    EXPECT_EQ(linkHost("https://[2001:db8::1]:443/x"), "2001:db8::1");
    EXPECT_EQ(linkHost("https://example.org?q=1"), "example.org");
    // A mail address parses but has no host part, hence empty and not none.
    EXPECT_EQ(linkHost("mailto:me@example.org"), "");
    EXPECT_EQ(linkHost("https://example.org:12a/"), std::nullopt);
}

TEST(ProfileLinksTest, CacheFileNamesKeepOnlyLettersDigitsDotsAndDashes) {
    EXPECT_EQ(faviconCacheFilename("www.you-tube.com"), "www.you-tube.com");
    // Every replaced byte gives its own underscore, so the double colon becomes two of them and is
    // not merged.
    EXPECT_EQ(faviconCacheFilename("2001:db8::1"), "2001_db8__1");
    EXPECT_EQ(faviconCacheFilename("caf\xC3\xA9.fr"), "caf__.fr") << "each byte of a non-ASCII letter is replaced";
    EXPECT_EQ(faviconCacheFilename("../etc"), ".._etc") << "a path separator cannot leave the folder";
}

TEST(ProfileLinksTest, InitialsOfNames) {
    struct Case {
        const char* name;
        std::optional<std::string> initials;
    };
    // Words are split on runs of spaces and the third one is ignored. A blank name gives none,
    // which callers must handle, rather than an empty string.
    const Case cases[] = {
        {"ann lee", "AL"},
        {"  ann   lee   smith ", "AL"},
        {"a", "A"},
        {"bravo", "BR"},
        {"   ", std::nullopt},
        {"", std::nullopt},
        {"\xC3\xA9mile zola", "\xC3\x89Z"},
    };
    for (const Case& c : cases) EXPECT_EQ(profileInitials(c.name), c.initials) << c.name;
}

}  // namespace
}  // namespace tallyhorn
