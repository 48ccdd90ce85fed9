#pragma once

// A Drumvale world for the kit's tests: the force fixture's system installed in a temporary
// data directory with its art, a reference side file that explains a few terms, and an art
// service whose pictures come from a table of addresses (held back on request).

#include "app/drumvale/art/dru_art_service.h"
#include "app/reference/catalogue_reference_provider.h"
#include "app/base/service_registry.h"
#include "app/util/atomic_file.h"
#include "support/drumvale/art_fixture.h"
#include "support/drumvale/force_fixture.h"
#include "ui/theme/app_fonts.h"
#include "ui/theme/app_theme.h"
#include "app/shell/app_controller.h"
#include "ui/support/installed_game_data.h"
#include "ui/support/ui_async.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include <QtCore/QPointer>
#include <vector>

namespace tallyhorn::test {

inline const std::string druSystem = drumvale::kSystemDir;  // "drumvale_main"
inline const std::string artBase = "https://art.test";

// The reference side file: stat and keyword summaries, a later section that must not win, a
// term stored only under its hyphenated id and a timing.
inline const char* kDruReferenceJson = R"({"sections": [
  {"id": "glossary", "title": "Glossary", "entries": [
    {"id": "martial", "name": "Martial", "type": "stat", "summary": "A later definition."}]},
  {"id": "stats-keywords", "title": "Stats and keywords", "entries": [
    {"id": "martial", "name": "Martial", "type": "stat", "summary": "Skill in close combat."},
    {"id": "armor", "name": "Armor", "type": "stat", "summary": "Damage stopped by plates."},
    {"id": "shield-wall", "name": "Shieldwall", "type": "keyword", "summary": "Locks shields with the unit beside it."},
    {"id": "timing-reaction", "name": "Reaction", "type": "timing", "summary": "Used in the opponent's turn."},
    {"id": "infantry", "name": "Infantry", "type": "keyword", "summary": "Fights on foot."}]}
]})";

// A small picture of one colour, as PNG bytes.
inline QByteArray pngBytes(QColor colour, QSize size = QSize(64, 64)) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(colour);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(4, 4, size.width() - 8, size.height() - 8));
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Pictures by address; an address in `held` waits until `release` answers it.
struct PictureTable {
    std::map<std::string, QByteArray> bodies;
    std::map<std::string, int> calls;
    std::map<std::string, Promise<std::optional<QByteArray>>> held;
    bool holdAll = false;

    DruArtService::Downloader downloader() {
        return [this](const QUrl& url) {
            const std::string address = url.toString().toStdString();
            ++calls[address];
            if (holdAll) {
                Promise<std::optional<QByteArray>> promise;
                held[address] = promise;
                return promise.future();
            }
            return Future<std::optional<QByteArray>>::ready(answer(address));
        };
    }
    std::optional<QByteArray> answer(const std::string& address) const {
        const auto it = bodies.find(address);
        return it == bodies.end() ? std::nullopt : std::optional(it->second);
    }
    void release(const std::string& address) {
        auto it = held.find(address);
        if (it == held.end()) return;
        auto promise = it->second;
        held.erase(it);
        promise.setValue(answer(address));
    }
};

class DruKitTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetUiState();
        AppFonts::install();
        AppTheme::apply();
        const std::filesystem::path root = std::filesystem::path(data_.path().toStdString()) / "BSData";
        drumvale::install(root);
        drumvale::writeArt(root, artBase);
        writeStringAtomic(data_.path() + QStringLiteral("/BSData/") + QString::fromStdString(druSystem) + "/meta/reference.json",
                          kDruReferenceJson);
        const QColor colours[] = {QColor(0x5f, 0xd4, 0xe0), QColor(0xf5, 0xa5, 0x24), QColor(0xaa, 0x78, 0xff)};
        int i = 0;
        for (const char* path : {"/factions/iron.png", "/units/captain-s.webp", "/units/spearmen-s.jpg", "/loadouts/captain-axe-s.webp",
                                 "/stats/martial.png", "/stats/armor.png", "/stats/resonance.png", "/logo.png", "/upgrades/banner.png"})
            pictures.bodies[artBase + path] = pngBytes(colours[i++ % 3], std::string(path) == "/logo.png" ? QSize(240, 60) : QSize(64, 64));
        CatalogueReferenceProvider::invalidate();
    }
    void TearDown() override {
        // A host can own other top-level widgets (its dialogs): guard each before reading it.
        std::vector<QPointer<QWidget>> hosts;
        for (auto* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("druKitHost")) hosts.emplace_back(w);
        for (const auto& w : hosts) delete w.data();
        settleDeletes();
        runDueResumptions();
        CatalogueReferenceProvider::invalidate();
        resetUiState();
    }

    // A registered application controller that lists these installed systems.
    static std::shared_ptr<AppController> registerController(const QStringList& systems) {
        registerGameDataServices();
        AppController::Dependencies deps;
        auto controller = test::registerController(std::move(deps));
        controller->gameData().gameSystems.set(systems);
        return controller;
    }

    DruArtService& registerArt() {
        return ServiceRegistry::shared().put(std::make_shared<DruArtService>(pictures.downloader()));
    }

    // Shows a widget in a window of the given width.
    QWidget* host(QWidget* content, int width = 420) {
        auto* window = new QWidget;
        window->setObjectName(QStringLiteral("druKitHost"));
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(content);
        window->resize(width, std::max(80, window->sizeHint().height()));
        window->show();
        processEvents();
        return window;
    }

    // With TALLYHORN_SCREENSHOT_DIR set, saves a picture of the widget there.
    static void shoot(QWidget* widget, const QString& name) {
        const QString folder = qEnvironmentVariable("TALLYHORN_SCREENSHOT_DIR");
        if (folder.isEmpty() || !QDir().mkpath(folder)) return;
        processEvents();
        widget->grab().save(folder + "/" + name + ".png");
    }

    TemporaryDataDirectory data_;
    PictureTable pictures;
};

}  // namespace tallyhorn::test
