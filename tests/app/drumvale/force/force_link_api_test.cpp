// The force-link client against the Drumvale stand-in: making short links, resolving them, the
// answers it refuses, and the page link it falls back to.
#include "app/drumvale/force/force_link_api.h"

#include "app/gamedata/game_data_error.h"
#include "app/gamedata/game_data_test_support.h"
#include "support/servers/drumvale_stand_in_force_links.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <gtest/gtest.h>

namespace tallyhorn {
namespace {

using test::awaitFuture;

// One code serves the whole suite, and the tests treat it as opaque text: it must come back from
// the server and from pasted text unchanged, character for character.
const std::string kCode = "DRU1.eJyrVkrOz0nNS8nIzyvJzMvMK1ayUjA0MjZR0lFKSSxJVbKqVkopKkpNUaoFAEKyDyY";

class DruForceLinkApiTest : public ::testing::Test {
protected:
    // The routes are attached in the constructor body, after api has been built; that is early
    // enough, as the first request is made in a test.
    DruForceLinkApiTest() { routes.attachTo(standIn); }

    test::DrumvaleStandIn standIn;
    // The client reads its base address when it is made.
    bool environmentInstalled = (standIn.installEnvironment(), true);
    test::DrumvaleForceLinkRoutes routes;
    DruForceLinkApi api{DruForceLinkApi::defaultBase() + "/"};
};

TEST_F(DruForceLinkApiTest, KeepsAndReadsLinksWithoutCredentials) {
    EXPECT_EQ(api.base(), standIn.baseUrl());  // the trailing "/" is dropped
    const auto link = awaitFuture(api.keep(kCode));
    ASSERT_TRUE(link);
    EXPECT_EQ(*link, "https://drumvale.com/f/Lnk10001");
    // ASSERT rather than EXPECT, since the lines below index the first body and would read past
    // the end of an empty vector.
    ASSERT_EQ(routes.keptBodies.size(), 1u);
    EXPECT_EQ(QJsonDocument::fromJson(routes.keptBodies[0]).object().value("code").toString().toStdString(), kCode);
    EXPECT_EQ(routes.keptContentTypes[0], "application/json");

    // Reads back the id that keep() was just given, so this half depends on the one above having
    // stored the code.
    const DruForceLinkRead read = awaitFuture(api.read("Lnk10001"));
    EXPECT_EQ(read.code, kCode);
    EXPECT_FALSE(read.failure);
    EXPECT_FALSE(routes.sawAuthorization);
}

TEST_F(DruForceLinkApiTest, ReadFailuresAreNotFoundOrUnreachable) {
    struct Case {
        std::string id;
        std::optional<std::pair<int, QByteArray>> answer;
        DruForceLinkFailure failure;
        bool asked;
    };
    // The first two ids are turned down by their form, without a request. The 503 case carries a
    // body with a code in it, so its status alone has to make it a failure.
    const Case cases[] = {
        {"short", std::nullopt, DruForceLinkFailure::notFound, false},
        {"../../etc1234", std::nullopt, DruForceLinkFailure::notFound, false},
        {"Missing123", std::nullopt, DruForceLinkFailure::notFound, true},
        {"Empty1234", std::pair<int, QByteArray>{200, R"({"code":""})"}, DruForceLinkFailure::unreachable, true},
        {"NoJson1234", std::pair<int, QByteArray>{200, "DRU1.abc"}, DruForceLinkFailure::unreachable, true},
        {"Server1234", std::pair<int, QByteArray>{503, R"({"code":"DRU1.abc"})"}, DruForceLinkFailure::unreachable, true},
    };
    for (const Case& c : cases) {
        routes.readAnswer = c.answer;
        // Cleared for each case, or a request made for an earlier id would count as asked for this
        // one.
        routes.readIds.clear();
        const DruForceLinkRead read = awaitFuture(api.read(c.id));
        EXPECT_FALSE(read.code) << c.id;
        EXPECT_EQ(read.failure, c.failure) << c.id;
        EXPECT_EQ(!routes.readIds.empty(), c.asked) << c.id;
    }
}

TEST_F(DruForceLinkApiTest, TransportFailuresAndTimeOutsAreUnreachable) {
    std::vector<std::chrono::milliseconds> timeouts;
    DruForceLinkApi failing(standIn.baseUrl(), [&](QByteArray, QUrl, HttpHeaders, std::optional<QByteArray>, std::chrono::milliseconds timeout) {
        timeouts.push_back(timeout);
        return Future<HttpResponse>::failed(std::make_exception_ptr(HttpError("timed out")));
    });
    EXPECT_EQ(awaitFuture(failing.read("Abcd1234")).failure, DruForceLinkFailure::unreachable);
    EXPECT_FALSE(awaitFuture(failing.keep(kCode)));
    // The limits stand in the order of the calls above, 8 seconds for read() and 4 for keep(). The
    // check comes before linkFor(), which also tries to keep the code and would add an entry.
    EXPECT_EQ(timeouts, (std::vector<std::chrono::milliseconds>{std::chrono::seconds(8), std::chrono::seconds(4)}));
    // Sharing works without the server: the web page of the code.
    EXPECT_EQ(awaitFuture(failing.linkFor(kCode)), standIn.baseUrl().toStdString() + "/force?c=" + kCode);
}

TEST_F(DruForceLinkApiTest, OnlyShortLinksForTheAnsweredIdAreShared) {
    // The code is appended without escaping, which works because it has only letters, digits and a
    // dot.
    const std::string page = standIn.baseUrl().toStdString() + "/force?c=" + kCode;
    struct Case {
        QByteArray answer;
        std::string shared;
    };
    // The host is not compared, as the first case shows, and its trailing slash survives. What
    // counts is an http-like scheme and a path of /f/ plus the answered id, with no query or
    // fragment; the id Abc1234 is refused at seven characters although its link agrees with it.
    const Case cases[] = {
        {R"({"id":"Abcd1234","url":"https://elsewhere.example/f/Abcd1234/"})", "https://elsewhere.example/f/Abcd1234/"},
        {R"({"id":"Abcd1234","url":"https://drumvale.com/g/Abcd1234"})", page},
        {R"({"id":"Abcd1234","url":"https://drumvale.com/f/Abcd1234?x=1"})", page},
        {R"({"id":"Abcd1234","url":"https://drumvale.com/f/Abcd1234#top"})", page},
        {R"({"id":"Abcd1234","url":"https://drumvale.com/f/Other1234"})", page},
        {R"({"id":"Abc1234","url":"https://drumvale.com/f/Abc1234"})", page},
        {R"({"id":"Abcd1234","url":"javascript:/f/Abcd1234"})", page},
        {R"({"id":"Abcd1234"})", page},
        {R"([1,2])", page},
    };
    for (const Case& c : cases) {
        routes.keepAnswer = std::pair<int, QByteArray>{200, c.answer};
        EXPECT_EQ(awaitFuture(api.linkFor(kCode)), c.shared) << c.answer.toStdString();
    }
    // This link would be shared with status 200, so the 201 alone causes the fallback to the page.
    routes.keepAnswer = std::pair<int, QByteArray>{201, R"({"id":"Abcd1234","url":"https://drumvale.com/f/Abcd1234"})"};
    EXPECT_EQ(awaitFuture(api.linkFor(kCode)), page);
}

TEST_F(DruForceLinkApiTest, PastedTextBecomesTheTextToRead) {
    routes.codes["Abcd1234"] = kCode;
    struct Case {
        std::string text;
        std::optional<std::string> read;
        std::optional<DruForceLinkFailure> failure;
    };
    // A code in the text wins: the text is returned whole and its link is not followed. With only
    // a link, the kept code replaces the entire text, and with neither the text passes through
    // unchanged.
    const Case cases[] = {
        {"look: " + kCode + " https://drumvale.com/f/Abcd1234", "look: " + kCode + " https://drumvale.com/f/Abcd1234", std::nullopt},
        {"my force https://drumvale.com/f/Abcd1234 enjoy", kCode, std::nullopt},
        {"https://drumvale.com/f/Zzzz9999", std::nullopt, DruForceLinkFailure::notFound},
        {"just words", "just words", std::nullopt},
    };
    for (const Case& c : cases) {
        const DruForceImportText read = awaitFuture(api.importText(c.text));
        EXPECT_EQ(read.text, c.read) << c.text;
        EXPECT_EQ(read.failure, c.failure) << c.text;
    }
    // Four texts led to two requests, so the text with a code and the plain words asked the server
    // nothing.
    EXPECT_EQ(routes.readIds, (std::vector<std::string>{"Abcd1234", "Zzzz9999"}));
}

TEST(DruForceLinkSiteTest, TheSiteFollowsTheServer) {
    const QByteArray savedSite = qgetenv("TALLYHORN_DRUMVALE_SITE");
    // Kept apart from the value because an unset variable and an empty one both read as empty, and
    // the end of the test has to restore the right one of the two.
    const bool hadSite = qEnvironmentVariableIsSet("TALLYHORN_DRUMVALE_SITE");
    qunsetenv("TALLYHORN_DRUMVALE_SITE");
    // Without the variable the site comes from the base address: the "api." in front of the host
    // is dropped.
    EXPECT_EQ(DruForceLinkApi("https://api.drumvale.com").site(), "https://drumvale.com");
    EXPECT_EQ(DruForceLinkApi(DruForceLinkApi::stagingBase()).site(), "https://stage.drumvale.com");
    qputenv("TALLYHORN_DRUMVALE_SITE", "https://site.example/");
    // The variable wins over the base address, and its trailing slash is removed. The checks are
    // EXPECTs, so a mismatch still reaches the restoring lines below.
    EXPECT_EQ(DruForceLinkApi("https://api.drumvale.com").site(), "https://site.example");
    if (hadSite) qputenv("TALLYHORN_DRUMVALE_SITE", savedSite);
    else qunsetenv("TALLYHORN_DRUMVALE_SITE");
}

}  // namespace
}  // namespace tallyhorn
