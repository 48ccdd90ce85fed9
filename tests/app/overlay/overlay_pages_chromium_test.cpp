// The overlay pages as streaming software's browser shows them: Debian's Chromium, headless,
// loads the combined page and the units section page from the real server for a real 10th-edition
// list (a Captain attached to an Intercessor Squad, a killed Rhino) and the state the list view
// would build. The web-font address points at a loopback stand-in and the host resolver knows no
// name but localhost, so nothing leaves 127.0.0.1.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QTcpServer>

#include "../../core/building/building_world.h"
#include "app/overlay/overlay_service.h"
#include "app/overlay/overlay_state_builder.h"
#include "app/settings/key_value_store.h"
#include "app/view/roster_view_state.h"
#include "core/building/update_passes.h"
#include "core/util/log.h"
#include "support/servers/overlay_font_stand_in.h"
#include "support/test_data.h"

namespace tallyhorn::test {
namespace {

// The page's DOM after its scripts ran for a few seconds of virtual time.
QString renderedDom(const QString& url, QTemporaryDir& profile) {
    QProcess chromium;
    chromium.setProgram(QStandardPaths::findExecutable(QStringLiteral("chromium")));
    chromium.setArguments({QStringLiteral("--headless=new"), QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"),
                           QStringLiteral("--no-first-run"), QStringLiteral("--disable-extensions"),
                           QStringLiteral("--disable-background-networking"), QStringLiteral("--disable-component-update"),
                           QStringLiteral("--disable-sync"), QStringLiteral("--metrics-recording-only"),
                           QStringLiteral("--user-data-dir=") + profile.path(),
                           QStringLiteral("--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE localhost, EXCLUDE 127.0.0.1"),
                           QStringLiteral("--virtual-time-budget=6000"), QStringLiteral("--dump-dom"), url});
    chromium.start();
    QElapsedTimer timer;
    timer.start();
    // The server answers on this thread: keep the event loop turning while the browser works.
    while (chromium.state() != QProcess::NotRunning && timer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (chromium.state() != QProcess::NotRunning) {
        chromium.kill();
        chromium.waitForFinished(5000);
        ADD_FAILURE() << "chromium did not finish";
    }
    // The script sets the two colour variables on every element; the checks read the markup.
    return QString::fromUtf8(chromium.readAllStandardOutput()).remove(QRegularExpression(QStringLiteral(" style=\"[^\"]*\"")));
}

int freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

TEST(OverlayPagesInChromium, ARealListWithAnAttachedLeaderAndAKilledUnit) {
    TALLYHORN_REQUIRE_GAME_DATA(dir, "wh40k-10e");
    if (QStandardPaths::findExecutable(QStringLiteral("chromium")).isEmpty())
        GTEST_SKIP() << "chromium is not installed (scripts/setup installs it)";
    const RealGameData& data = realGameData(dir);
    ScopedLogSink quiet([](LogLevel, std::string_view) {}, LogLevel::error);
    BuildingWorld world(data, data.byFileName("Imperium - Space Marines.cat"));
    auto [list, force] = world.freshList();
    const SelectionEntry* squadEntry = world.rootEntry("Intercessor Squad");
    const SelectionEntry* captainEntry = world.rootEntry("Captain");
    const SelectionEntry* rhinoEntry = world.rootEntry("Rhino");
    ASSERT_TRUE(squadEntry && captainEntry && rhinoEntry);
    Selection& squad = addSelectionFromEntry(world.state, *force, *squadEntry);
    Selection& captain = addSelectionFromEntry(world.state, *force, *captainEntry);
    Selection& rhino = addSelectionFromEntry(world.state, *force, *rhinoEntry);
    captain.attached = squad.id;
    squad.notes = "**^^fly^^** and ^^infantry^^ 2+: hit";
    runUpdatePasses(world.state.rules(), *list);

    auto kv = KeyValueStore::memory();
    auto sources = std::make_shared<OverlaySources>();
    sources->state = std::make_shared<RosterViewState>(kv.get());
    sources->playerList = list;
    sources->state->expandedUnits[squad.id] = true;
    sources->state->player.killedUnitIds.insert(rhino.id);

    OverlayFontStandIn fonts;
    qputenv("TALLYHORN_OVERLAY_FONT_BASE", fonts.baseUrl().toUtf8());
    OverlayService service;
    service.setStateProvider([sources] { return buildOverlayState(*sources, nullptr); });
    const int port = freePort();
    auto started = service.startServer(port);
    ASSERT_TRUE(started.isReady() && started.result());

    QTemporaryDir profile;
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
    const QString combined = renderedDom(base + QStringLiteral("/overlay.html"), profile);
    const QString units = renderedDom(base + QStringLiteral("/overlay-units.html?side=player"), profile);
    service.stopServer().detach();
    if (qEnvironmentVariableIsSet("TALLYHORN_OVERLAY_DOM_DIR")) {
        // Where to look at the pages when a check fails.
        for (const auto& [name, dom] : {std::pair{"combined.html", &combined}, std::pair{"units.html", &units}}) {
            QFile out(qEnvironmentVariable("TALLYHORN_OVERLAY_DOM_DIR") + "/" + name);
            if (out.open(QIODevice::WriteOnly)) out.write(dom->toUtf8());
        }
    }
    qunsetenv("TALLYHORN_OVERLAY_FONT_BASE");

    for (const QString* dom : {&combined, &units}) {
        SCOPED_TRACE(dom == &combined ? "combined page" : "units page");
        ASSERT_FALSE(dom->isEmpty());
        // One card for the squad with its leader, titled "B + L (n)", first among the units.
        const int card = dom->indexOf(QStringLiteral("<div class=\"unit-name\">Intercessor Squad + Captain ("));
        EXPECT_NE(card, -1) << dom->left(4000).toStdString();
        EXPECT_EQ(dom->indexOf(QStringLiteral("<div class=\"unit-name\">Captain")), -1);
        // The killed Rhino in the killed section under the skull.
        const int killed = dom->indexOf(QStringLiteral("<span class=\"skull-icon\">\U0001F480</span> Killed Units"));
        EXPECT_NE(killed, -1);
        EXPECT_GT(dom->indexOf(QStringLiteral("<div class=\"unit-name\">Rhino</div>")), killed);
        EXPECT_NE(dom->indexOf(QStringLiteral("unit-card killed")), -1);
        // The weapon table puts the one BS/WS column straight after "A".
        const QString header = dom == &combined ? QStringLiteral("<th>A</th><th class=\"bs-ws-column\">BS/WS</th>")
                                                : QStringLiteral("<th>A</th><th>BS/WS</th>");
        EXPECT_NE(dom->indexOf(header), -1);
        EXPECT_EQ(dom->indexOf(QStringLiteral("<th>BS</th>")), -1);
        EXPECT_EQ(dom->indexOf(QStringLiteral("<th>WS</th>")), -1);
    }
    // Notes: plain escaped text on the combined page, rich text on section pages.
    EXPECT_NE(combined.indexOf(QStringLiteral("<div class=\"notes-content\">**^^fly^^** and ^^infantry^^ 2+: hit</div>")), -1);
    EXPECT_NE(units.indexOf(QStringLiteral("<div class=\"notes-content\"><strong>FLY</strong> and INFANTRY <br><br><strong>2+:</strong> hit</div>")),
              -1)
        << units.mid(units.indexOf(QStringLiteral("notes-content")) - 20, 300).toStdString();
    // The header and logo of the combined page; the font stylesheet came from the stand-in.
    EXPECT_NE(combined.indexOf(QStringLiteral("<div class=\"list-title\">List</div>")), -1);
    EXPECT_NE(combined.indexOf(QStringLiteral("logo-overlay.png?v=")), -1);
    EXPECT_GE(fonts.stylesheetRequests(), 1);
}

}  // namespace
}  // namespace tallyhorn::test
