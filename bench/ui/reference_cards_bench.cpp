// The datasheet cards of the list view's Datasheet tab, one at a time: the profile cards (stat
// line, abilities) and the option cards (wargear and its weapon profiles) of the ten units the
// window benchmark's list holds, from the real 10th-edition catalogues, each made, laid out and
// painted once, either made apart and moved into the column or made in it. Reports the time per
// card and the widgets a card is made of.
#include "app/reference/catalogue_reference_provider.h"
#include "app/util/app_data_directory.h"
#include "app/util/qt_text.h"
#include "core/reference/catalogue_reference.h"
#include "core/reference/reference_elements.h"
#include "support/test_data.h"
#include "ui/reference/catalogue_reference_widgets.h"
#include "ui/support/ui_test_support.h"
#include "ui/theme/app_theme.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

namespace fs = std::filesystem;

template <class T>
T awaited(const Future<T>& future) {
    while (!future.isReady()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return future.result();
}

struct CardMaker {
    QString what;
    // Made under `into` when given, else apart (moved into the column after).
    std::function<QWidget*(QWidget* into)> make;
};

// The cards of the ten units, made the way the unit's page makes them: the profile cards (the
// first view of a page: stat lines, weapons, abilities), or the option cards.
std::vector<CardMaker> realCards(QTemporaryDir& dir, benchmark::State& state, bool options) {
    const auto data = test::gameDataDir("wh40k-10e");
    if (!data) {
        state.SkipWithError("game data not found; set TALLYHORN_TEST_DATA");
        return {};
    }
    const QString systemDir = dir.path() + "/BSData/wh40k-10e_main";
    QDir().mkpath(systemDir);
    for (const auto& entry : fs::directory_iterator(*data))
        QFile::link(toQString(entry.path().string()), systemDir + "/" + toQString(entry.path().filename().string()));
    AppDataDirectory::shared().reset();
    const QString path = dir.path();
    AppDataDirectory::shared().setResolver([path] { return path; });
    GameProfile profile = GameProfiles::wh40k10e();
    profile.referenceKind = ReferenceKind::catalogueDerived;
    auto provider = std::make_shared<CatalogueReferenceProvider>("wh40k-10e_main", profile);
    const ReferenceTerms terms{profile};
    std::string faction;
    for (const auto& f : awaited(provider->getAllFactions()))
        if (f == "Imperium - Space Marines" || (faction.empty() && f.find("Space Marines") != std::string::npos)) faction = f;
    std::vector<CardMaker> cards;
    if (faction.empty()) {
        state.SkipWithError("no Space Marines catalogue in the game data");
        return cards;
    }
    const std::vector<Unit> units = awaited(provider->getUnitsByFaction(faction));
    for (const char* wanted : {"Captain", "Intercessor Squad", "Lieutenant", "Assault Intercessor Squad", "Redemptor Dreadnought",
                               "Hellblaster Squad", "Predator Destructor", "Infernus Squad", "Eradicator Squad", "Terminator Squad"}) {
        auto unit = std::find_if(units.begin(), units.end(), [&](const Unit& u) { return u.name == wanted; });
        if (unit == units.end()) continue;
        auto details = std::make_shared<const ReferenceJson>(awaited(provider->getUnitDetailsIn(unit->id, faction)).toJson());
        const ReferenceJson* profiles = details->contains("profiles") ? &details->at("profiles") : nullptr;
        const QString unitName = toQString(unit->name);
        const QString factionName = toQString(faction);
        for (const auto& group : referenceelements::profileGroups(profiles, nullptr)) {
            if (options) break;
            auto list = std::make_shared<ReferenceJson>(ReferenceJson::array());
            for (const ReferenceJson* p : group.profiles) list->push_back(*p);
            const QString title = group.typeName.empty() ? QStringLiteral("Profiles") : toQString(group.typeName);
            cards.push_back({unitName + QStringLiteral(": ") + title, [details, list, title, factionName](QWidget* into) -> QWidget* {
                                 if (!into) return new ReferenceSectionCard(title, {referenceProfiles(*list, {}, factionName)}, true);
                                 return new ReferenceSectionCard(
                                     into, title,
                                     [&](QWidget* body) { return std::vector<QWidget*>{referenceProfiles(*list, {}, factionName, body)}; },
                                     true);
                             }});
        }
        if (options && details->contains("optionGroups"))
            for (const ReferenceJson& group : details->at("optionGroups")) {
                if (!group.is_object() || !group.contains("options")) continue;
                const QString title = toQString(group.value("name", std::string("Options")));
                cards.push_back({unitName + QStringLiteral(": ") + title, [details, &group, title, terms](QWidget* into) -> QWidget* {
                                     auto tiles = [&](QWidget* body) {
                                         std::vector<QWidget*> made;
                                         for (const ReferenceJson& option : group.at("options")) {
                                             if (!option.is_object()) continue;
                                             const auto tag = referenceelements::optionTag(option, group, terms);
                                             made.push_back(new CatalogueOptionTile(toQString(option.value("name", std::string())),
                                                                                    tag ? std::optional<QString>(toQString(*tag)) : std::nullopt,
                                                                                    toQString(option.value("restriction", std::string())),
                                                                                    option.value("profiles", ReferenceJson()), true, std::nullopt, body));
                                         }
                                         return made;
                                     };
                                     if (!into) return new ReferenceSectionCard(title, tiles(nullptr), true);
                                     return new ReferenceSectionCard(into, title, tiles, true);
                                 }});
            }
    }
    return cards;
}

// Makes every card once, one after another, in a scrolled column of the given width (the page's
// own frame: a resizable scroll area over a column of cards), and lets each be laid out and
// painted before the next: what the first showing of each card costs in a session (texts that
// cards before it measured are not measured again).
void BM_ReferenceCard_MadeLaidOutAndPainted(benchmark::State& state) {
    test::resetUiState();
    QTemporaryDir dir;
    const std::vector<CardMaker> cards = realCards(dir, state, state.range(1) != 0);
    const bool inPlace = state.range(2) != 0;
    if (cards.empty()) return;
    QWidget window;
    AppTheme::styleWith(&window, catalogueReferenceStyle);
    auto* outer = new QVBoxLayout(&window);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(&window);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    scroll->setWidget(column);
    outer->addWidget(scroll);
    window.setFixedSize(static_cast<int>(state.range(0)), 900);
    window.show();
    QCoreApplication::processEvents();
    std::vector<double> each(cards.size(), 1e9);
    std::size_t widgets = 0;
    for (auto _ : state) {
        widgets = 0;
        for (std::size_t i = 0; i < cards.size(); ++i) {
            const auto start = std::chrono::steady_clock::now();
            QWidget* card = cards[i].make(inPlace ? column : nullptr);
            layout->insertWidget(0, card);
            card->show();
            window.repaint();  // laid out and painted once
            QCoreApplication::processEvents();
            each[i] = std::min(each[i], std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            widgets += static_cast<std::size_t>(card->findChildren<QWidget*>().size()) + 1;
            delete card;
        }
    }
    double total = 0, worst = 0;
    for (double t : each) {
        total += t;
        worst = std::max(worst, t);
    }
    state.counters["cards"] = static_cast<double>(cards.size());
    state.counters["per_card_ms"] = total / static_cast<double>(cards.size());
    state.counters["worst_card_ms"] = worst;
    state.counters["widgets_per_card"] = static_cast<double>(widgets) / static_cast<double>(cards.size());
    AppDataDirectory::shared().reset();
    test::resetUiState();
}
BENCHMARK(BM_ReferenceCard_MadeLaidOutAndPainted)
    ->Args({560, 0, 0})
    ->Args({560, 1, 0})
    ->Args({560, 0, 1})
    ->Args({560, 1, 1})
    ->ArgNames({"width", "options", "in_place"})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace tallyhorn
