// The settings screen's overlay switch over the real overlay server: it serves on the chosen port
// once switched on, a taken port is reported and the switch goes back, the port edit checks its
// text and restarts a running server, and the address and look controls store what they show.
#include "ui/support/ui_async.h"

#include "app/overlay/overlay_service.h"
#include "app/settings/preference_store.h"
#include "app/settings/prefs.h"
#include "app/base/service_registry.h"
#include "ui/settings/settings_content.h"
#include "ui/settings/settings_screen_state.h"
#include "ui/settings/data_and_overlay_settings.h"
#include "ui/settings/video_overlay_section.h"

#include <QtGui/QClipboard>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QColorDialog>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QToolButton>

#include <nlohmann/json.hpp>

namespace tallyhorn::test {
namespace {

// Drives the overlay section through its controls and methods and compares what the section shows
// with the overlay service, the stored preferences and real HTTP answers. SetUp stores a port that
// the system has just handed out, by listening on port 0 and letting the probe close as it goes
// out of scope. A test then calls open() to build the section and usually switches the server on.
// The service sits in the shared registry and outlives the section, so TearDown has to stop it.
int freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The status of a GET over a real socket, 0 when nothing answers.
int httpStatus(int port, const QByteArray& path) {
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
    QByteArray received;
    bool sent = false;
    QElapsedTimer timer;
    timer.start();
    // Turns the event loop in short steps instead of blocking on the socket, so a server living in
    // this same thread can accept the connection and answer.
    while (timer.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // The request goes out once, on the first pass that finds the socket connected.
        if (!sent && socket.state() == QAbstractSocket::ConnectedState) {
            socket.write("GET " + path + " HTTP/1.1\r\nHost: localhost:" + QByteArray::number(port) +
                         "\r\nConnection: close\r\n\r\n");
            sent = true;
        }
        received += socket.readAll();
        // Waits for a full first line so that the number cannot be cut short. "HTTP/1.1 200 OK"
        // split at spaces has "200" at index 1, and a line without a second word gives 0.
        if (received.contains("\r\n")) return received.split(' ').value(1).toInt();
        // An unconnected socket ends the wait at once after the request was sent, but only after
        // 500 ms before that, so a refused port costs about half a second. The read above comes
        // first, so a reply that arrives together with the close still counts.
        if (socket.state() == QAbstractSocket::UnconnectedState && (sent || timer.elapsed() > 500)) return 0;
    }
    return 0;
}

// Gives each test an in-memory preference store and a port of its own, and stops whatever server
// the test left running.
class VideoOverlaySectionTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        // The store has to be registered before the port is set, because PreferenceStore::to() is
        // used to write it.
        ServiceRegistry::shared().put<PreferenceStore>(PreferenceStore::memory());
        port = freePort();
        awaitValue(PreferenceStore::to().set(Prefs::overlayPort, port));
    }
    void TearDown() override {
        clearSnackbars();
        // The server is stopped before the base class takes the window down. The lookup allows for
        // a test that never made a service.
        if (auto* service = ServiceRegistry::shared().find<OverlayService>()) awaitValue(service->stopServer());
        ShellFixture::TearDown();
    }

    // The section as the settings screen builds it, after its first-shown step ran.
    VideoOverlaySection* open() {
        // Registering fills in the factory that the next line calls. A test may call open() twice,
        // and the second section then finds the service that is already registered.
        registerDataAndOverlaySettings();
        QWidget* content = SettingsContent::shared().videoOverlay(state, root_);
        auto* section = qobject_cast<VideoOverlaySection*>(content);
        // An EXPECT, because ASSERT macros can only be used in functions that return void.
        EXPECT_NE(section, nullptr);
        section->resize(800, 1400);
        section->show();
        // The first-shown step runs in this turn of the event loop, and the service exists only
        // after it.
        processEvents(5);
        return section;
    }
    // Gives an empty string for a missing label and for one hidden inside the given widget, so
    // comparing the text also checks that the label can be seen. isVisibleTo() leaves out whether
    // the outer window itself is shown.
    QString text(QWidget* within, const char* name) const {
        auto* label = within->findChild<QLabel*>(QString::fromLatin1(name));
        return label && label->isVisibleTo(within) ? label->text() : QString();
    }

    // A member rather than a local of open(), so it lives through TearDown and serves both
    // sections when a test opens two.
    SettingsScreenState state;
    int port = 0;
};

TEST_F(VideoOverlaySectionTest, TheSwitchServesThePagesOnTheStoredPortAndStopsThem) {
    VideoOverlaySection* section = open();
    ASSERT_NE(section->overlayService(), nullptr) << "the first-shown step makes and registers the service";
    EXPECT_EQ(ServiceRegistry::shared().find<OverlayService>(), section->overlayService());
    EXPECT_FALSE(section->isEnabled());
    EXPECT_EQ(section->port(), port);
    EXPECT_EQ(httpStatus(port, "/overlay.html"), 0);

    section->findChild<QAbstractButton*>("overlaySwitch")->click();
    // A click gives nothing to await, so the test polls the service until the server is up.
    ASSERT_TRUE(waitUntil([&] { return section->overlayService()->isRunning(); }));
    EXPECT_TRUE(section->isEnabled());
    EXPECT_TRUE(PreferenceStore::to().get(Prefs::overlayEnabled));
    EXPECT_EQ(snackbarTitle(), "Success");
    EXPECT_EQ(snackbarText(), QStringLiteral("Overlay server started at http://127.0.0.1:%1").arg(port));
    EXPECT_EQ(httpStatus(port, "/overlay.html"), 200);
    EXPECT_EQ(httpStatus(port, "/overlay-units.html?side=player2"), 200);
    processEvents(5);
    EXPECT_EQ(text(section, "overlayStatus"), "Server Running");
    EXPECT_EQ(text(section, "overlayUrl"), QStringLiteral("http://127.0.0.1:%1/overlay.html").arg(port));
    EXPECT_EQ(text(section, "overlayDimensions"), "Recommended Browser Source dimensions: 1920x1080");

    // Emptied so that the message checked below can only come from stopping the server.
    clearSnackbars();
    // Calls the method instead of clicking, which also shows that the switch follows a change it
    // did not start.
    awaitValue(section->toggleOverlay(false));
    EXPECT_FALSE(section->overlayService()->isRunning());
    EXPECT_FALSE(section->findChild<QAbstractButton*>("overlaySwitch")->isChecked());
    EXPECT_EQ(snackbarText(), "Overlay server stopped");
    EXPECT_EQ(httpStatus(port, "/overlay.html"), 0);
    EXPECT_FALSE(PreferenceStore::to().get(Prefs::overlayEnabled));
}

TEST_F(VideoOverlaySectionTest, ATakenPortIsReportedAndTheSwitchGoesBackOff) {
    QTcpServer squatter;
    // Holds the port from SetUp for the whole test, so the overlay server's attempt to listen on
    // it has to fail.
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, static_cast<quint16>(port)));
    VideoOverlaySection* section = open();
    awaitValue(section->toggleOverlay(true));
    EXPECT_FALSE(section->overlayService()->isRunning());
    EXPECT_FALSE(section->isEnabled());
    EXPECT_FALSE(section->findChild<QAbstractButton*>("overlaySwitch")->isChecked());
    EXPECT_EQ(snackbarTitle(), "Error");
    EXPECT_EQ(snackbarText(), "Failed to start overlay server. Port may be in use.");
    // The details are absent from the widget tree while the server is off, not merely hidden.
    EXPECT_EQ(section->findChild<QWidget*>("overlayDetails"), nullptr) << "no details while off";
}

TEST_F(VideoOverlaySectionTest, AfterARestartOfTheProgramTheSwitchShowsTheServerNotTheStoredChoice) {
    // The stored choice says on, but no server has been started in this test, so the section has
    // to go by the service and show off.
    awaitValue(PreferenceStore::to().set(Prefs::overlayEnabled, true));
    VideoOverlaySection* section = open();
    EXPECT_FALSE(section->isEnabled());
    EXPECT_FALSE(section->overlayService()->isRunning());

    // A server started earlier (the screen was closed and opened again) shows as running.
    awaitValue(section->toggleOverlay(true));
    // Deleting the section stands for closing the screen. Its service stays in the registry, where
    // the next section picks it up still running.
    delete section;
    processEvents(5);
    ASSERT_TRUE(ServiceRegistry::shared().find<OverlayService>()->isRunning()) << "closing the screen keeps the server";
    VideoOverlaySection* again = open();
    EXPECT_TRUE(again->isEnabled());
    EXPECT_EQ(text(again, "overlayStatus"), "Server Running");
}

TEST_F(VideoOverlaySectionTest, ThePortTextIsCheckedAndAnAcceptedPortRestartsTheServer) {
    VideoOverlaySection* section = open();
    awaitValue(section->toggleOverlay(true));
    section->findChild<QToolButton*>("overlayPortEdit")->click();
    processEvents(5);
    ASSERT_TRUE(section->isEditingPort());
    auto* field = section->findChild<QLineEdit*>("overlayPortField");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), QString::number(port));

    // 1023 and 65536 lie one outside each end of the accepted range. The others are a number with
    // a letter after it, no text at all and a negative number. A refusal leaves the form open, so
    // the next text can be set without starting the edit again.
    for (const char* refused : {"1023", "65536", "80a", "", "-9000"}) {
        SCOPED_TRACE(refused);
        clearSnackbars();
        section->setPortText(QString::fromLatin1(refused));
        awaitValue(section->changePort());
        EXPECT_EQ(snackbarTitle(), "Invalid Port");
        EXPECT_EQ(snackbarText(), "Port must be a number between 1024 and 65535.");
        EXPECT_EQ(section->portText(), QString::number(port)) << "the text goes back to the current port";
        EXPECT_TRUE(section->isEditingPort());
        EXPECT_EQ(section->port(), port);
    }

    // The same port only closes the form: the server keeps running as it was.
    LogCapture log;
    // The spaces around the number are dropped before it is compared with the current port. The
    // log capture starts just above, so a stop message in it could only come from this change.
    section->setPortText(QStringLiteral(" %1 ").arg(port));
    awaitValue(section->changePort());
    EXPECT_FALSE(section->isEditingPort());
    EXPECT_FALSE(log.contains("Overlay server stopped"));

    // The server still holds the old port here, so the system cannot hand out the same number
    // again.
    const int next = freePort();
    section->startEditingPort();
    section->setPortText(QStringLiteral("  %1 ").arg(next));
    clearSnackbars();
    awaitValue(section->changePort());
    EXPECT_EQ(section->port(), next);
    EXPECT_EQ(PreferenceStore::to().get(Prefs::overlayPort), next);
    EXPECT_EQ(snackbarText(), QStringLiteral("Overlay server restarted on port %1.").arg(next));
    EXPECT_EQ(httpStatus(next, "/overlay.html"), 200);
    // Checks that the restart moved the server instead of leaving a second one listening on the
    // old port.
    EXPECT_EQ(httpStatus(port, "/overlay.html"), 0) << "the old port is closed";
    EXPECT_EQ(text(section, "overlayPortValue"), QString::number(next));
}

TEST_F(VideoOverlaySectionTest, ARestartOnATakenPortTurnsTheSwitchOffAndKeepsTheNewPort) {
    VideoOverlaySection* section = open();
    awaitValue(section->toggleOverlay(true));
    const int taken = freePort();
    QTcpServer squatter;
    // The overlay server is running on its own port meanwhile, so only the restart meets the taken
    // one.
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, static_cast<quint16>(taken)));
    section->startEditingPort();
    section->setPortText(QString::number(taken));
    clearSnackbars();
    awaitValue(section->changePort());
    // A failed restart does not fall back to the old port: the server is down and the section
    // shows off.
    EXPECT_FALSE(section->isEnabled());
    EXPECT_FALSE(section->overlayService()->isRunning());
    EXPECT_FALSE(section->findChild<QAbstractButton*>("overlaySwitch")->isChecked());
    EXPECT_EQ(snackbarTitle(), "Error");
    EXPECT_EQ(snackbarText(), QStringLiteral("Failed to restart server on port %1.").arg(taken));
    // The new port is kept although the server could not start on it, so the next start tries that
    // port again.
    EXPECT_EQ(PreferenceStore::to().get(Prefs::overlayPort), taken);
}

TEST_F(VideoOverlaySectionTest, WithoutARunningServerANewPortIsOnlyStoredForTheNextStart) {
    VideoOverlaySection* section = open();
    const int next = freePort();
    section->startEditingPort();
    section->setPortText(QString::number(next));
    // With no server running, the change only writes the preference. The start below then has to
    // read the new port, not the one from SetUp.
    awaitValue(section->changePort());
    EXPECT_FALSE(section->overlayService()->isRunning());
    EXPECT_EQ(PreferenceStore::to().get(Prefs::overlayPort), next);
    awaitValue(section->toggleOverlay(true));
    EXPECT_EQ(httpStatus(next, "/overlay.html"), 200);
}

TEST_F(VideoOverlaySectionTest, SeparateSourcesShowOneAddressPerSideAndSectionAtTheChosenScale) {
    VideoOverlaySection* section = open();
    awaitValue(section->toggleOverlay(true));
    section->findChild<QAbstractButton*>("separateSourcesSwitch")->click();
    processEvents(5);
    EXPECT_TRUE(section->overlaySettings().useSeparateSources);
    EXPECT_TRUE(section->overlayService()->settings().useSeparateSources) << "the service keeps and serves the change";
    EXPECT_EQ(text(section, "sourceSizes"), "\u2022 Title: 600x180  \u2022 Rules: 800x600  \u2022 Units: 800x960");

    auto* resolution = section->findChild<QComboBox*>("resolutionCombo");
    ASSERT_NE(resolution, nullptr);
    resolution->setCurrentIndex(1);
    // Setting the index from code does not send activated(), which Qt keeps for a choice made by
    // the user, so the test sends it by hand.
    emit resolution->activated(1);
    processEvents(5);
    EXPECT_EQ(section->overlaySettings().resolution, OverlayResolution::res4k);
    // 4k doubles both sides of each source: the title goes from 600x180 to 1200x360 and the units
    // from 800x960 to 1600x1920.
    EXPECT_EQ(text(section, "sourceSizes"), "\u2022 Title: 1200x360  \u2022 Rules: 1600x1200  \u2022 Units: 1600x1920");

    struct Row {
        QString label, address, size;
    };
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
    // The order counts, since the rows are compared by index: title, rules and units for player1,
    // then the same three for player2.
    const std::vector<Row> expected = {
        {"Title", base + "/overlay-title.html?side=player1", "1200x360"},
        {"Rules", base + "/overlay-rules.html?side=player1", "1600x1200"},
        {"Units", base + "/overlay-units.html?side=player1", "1600x1920"},
        {"Title", base + "/overlay-title.html?side=player2", "1200x360"},
        {"Rules", base + "/overlay-rules.html?side=player2", "1600x1200"},
        {"Units", base + "/overlay-units.html?side=player2", "1600x1920"},
    };
    auto* block = section->findChild<QWidget*>("separateSourceUrls");
    ASSERT_NE(block, nullptr);
    std::vector<Row> shown;
    for (QWidget* item : block->findChildren<QWidget*>("urlItem"))
        shown.push_back({item->property("label").toString(), item->findChild<QLabel*>("overlayUrl")->text(),
                         item->property("sizeText").toString()});
    // Stops the test on a different count, so the loop below cannot read past the end of either
    // list.
    ASSERT_EQ(shown.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].address.toStdString());
        EXPECT_EQ(shown[i].label, expected[i].label);
        EXPECT_EQ(shown[i].address, expected[i].address);
        EXPECT_EQ(shown[i].size, expected[i].size);
        // Cutting off the base leaves the path and query, such as
        // "/overlay-title.html?side=player1", so each address shown is also requested from the
        // server.
        EXPECT_EQ(httpStatus(port, shown[i].address.mid(base.size()).toLatin1()), 200);
    }

    // A copy button puts its address on the clipboard.
    auto* copy = block->findChildren<QToolButton*>("copyUrl").value(4);
    // Index 4 is the fifth button, which belongs to the rules of player2. value() gives null when
    // there are fewer buttons, and the test then stops here.
    ASSERT_NE(copy, nullptr);
    clearSnackbars();
    copy->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), expected[4].address);
    EXPECT_EQ(snackbarText(), "URL copied to clipboard");

    // Reads the stored JSON itself. The fallbacks, an empty string and false, differ from the
    // expected values, so a missing key fails the checks too.
    const Json stored = PreferenceStore::to().get(Prefs::overlaySettings.record());
    EXPECT_EQ(stored.value("resolution", std::string()), "4k");
    EXPECT_EQ(stored.value("showKilledUnits", false), true) << "changes keep the show flags";
}

TEST_F(VideoOverlaySectionTest, TheFontSliderRunsFromFiftyToTwoHundredPercentInTensAndStoresEachStep) {
    VideoOverlaySection* section = open();
    awaitValue(section->toggleOverlay(true));
    auto* slider = section->findChild<QSlider*>("fontSizeSlider");
    ASSERT_NE(slider, nullptr);
    // The slider counts in tenths of the normal size, so 13 means a scale of 1.3 and the label
    // "Font Size: 130%".
    struct Step {
        int tenths;
        const char* label;
        double scale;
    };
    // The two ends come from the slider itself, and the expected labels and scales pin them to 5
    // and 20. Each value differs from the one before it, as setValue() reports only a real change.
    const Step steps[] = {{slider->minimum(), "Font Size: 50%", 0.5}, {slider->maximum(), "Font Size: 200%", 2.0}, {13, "Font Size: 130%", 1.3}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.label);
        slider->setValue(step.tenths);
        processEvents(5);
        EXPECT_EQ(section->findChild<QLabel*>("fontSizeLabel")->text(), QString::fromLatin1(step.label));
        EXPECT_DOUBLE_EQ(section->overlayService()->settings().baseFontSize, step.scale);
    }
    EXPECT_EQ(slider->maximum() - slider->minimum(), 15) << "15 steps of 10 %";
    // The pointer found before the moves must still be the one in the section, because a slider
    // replaced during a drag would lose the pointer's grip.
    EXPECT_EQ(section->findChild<QSlider*>("fontSizeSlider"), slider) << "moving it does not rebuild it under the pointer";

    auto* family = section->findChild<QComboBox*>("fontFamilyCombo");
    ASSERT_NE(family, nullptr);
    QStringList entries;
    for (int i = 0; i < family->count(); ++i) entries << family->itemText(i);
    EXPECT_EQ(entries, QStringList({"Roboto", "Arial", "Helvetica", "Verdana", "Tahoma", "Georgia", "Times New Roman",
                                    "Courier New", "Teko"}));
    // Index 8 is the last of the nine entries, "Teko". As with the resolution, activated() has to
    // be sent by hand.
    family->setCurrentIndex(8);
    emit family->activated(8);
    EXPECT_EQ(section->overlayService()->settings().fontFamily, "Teko");
}

TEST_F(VideoOverlaySectionTest, APickedColourIsStoredInTheRgbaFormAndCancelOrNoChangeKeepsTheText) {
    VideoOverlaySection* section = open();
    awaitValue(section->toggleOverlay(true));
    // Opens the colour dialog from the named row, sets a colour if one is given, and closes the
    // dialog with the named button. An empty colour leaves the picker untouched.
    const auto pick = [&](const char* row, std::optional<QColor> colour, const char* button) {
        auto* tile = section->findChild<QPushButton*>(QString::fromLatin1(row));
        ASSERT_NE(tile, nullptr);
        tile->click();
        processEvents(5);
        auto* dialog = root_->findChild<QDialog*>("overlayColorDialog");
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->findChild<QLabel*>("dialogTitle")->text(), "Pick Text Color");
        auto* picker = dialog->findChild<QColorDialog*>();
        ASSERT_NE(picker, nullptr);
        // Opaque white is the text "#FFFFFF" with full alpha. This holds for the three calls below
        // because the first two leave the colour as it was. A further pick after the third would
        // start from the new colour and fail here.
        EXPECT_EQ(picker->currentColor().rgba(), 0xFFFFFFFFu) << "the picker starts at the row's colour";
        if (colour) picker->setCurrentColor(*colour);
        dialog->findChild<QPushButton*>(QStringLiteral("dialogButton:") + QString::fromLatin1(button))->click();
        processEvents(5);
    };
    // Cancel comes after the picker has moved to another colour, so the check shows that the
    // choice is dropped.
    pick("colorRow:player1TextColor", QColor(18, 52, 86), "Cancel");
    EXPECT_EQ(section->overlaySettings().player1TextColor, "#FFFFFF");
    // The text has to stay "#FFFFFF" and not be rewritten as the same white in the rgba form.
    pick("colorRow:player1TextColor", std::nullopt, "OK");
    EXPECT_EQ(section->overlaySettings().player1TextColor, "#FFFFFF") << "OK without a change keeps the text";
    pick("colorRow:player1TextColor", QColor(18, 52, 86), "OK");
    // The colour channels are written as whole numbers and the alpha as a fraction with two
    // decimals, so an opaque colour ends in 1.00.
    EXPECT_EQ(section->overlaySettings().player1TextColor, "rgba(18, 52, 86, 1.00)");
    EXPECT_EQ(section->overlayService()->settings().player1TextColor, "rgba(18, 52, 86, 1.00)");
    EXPECT_EQ(section->overlaySettings().player2TextColor, "#FFFFFF") << "only the picked field changes";
    // The row is looked up again by name, so the check reads the tile that is in the section after
    // the change.
    auto* tile = section->findChild<QPushButton*>("colorRow:player1TextColor");
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->property("colorText").toString(), "rgba(18, 52, 86, 1.00)") << "the row shows the new text";
}

}  // namespace
}  // namespace tallyhorn::test
