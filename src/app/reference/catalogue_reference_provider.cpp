#include "app/reference/catalogue_reference_provider.h"

#include "app/gamedata/catalogue_service.h"
#include "app/gamedata/system_dir_utils.h"
#include "app/util/error_text.h"
#include "core/util/log.h"

#include <QtCore/QFile>

#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>

namespace tallyhorn {

using catalogue_reference::Faction;
using catalogue_reference::System;

namespace {

constexpr const char* kPrefix = "[CatalogueReference] ";

std::string inQuotes(const std::string& s) { return "\"" + s + "\""; }

std::map<std::string, std::shared_ptr<CatalogueReferenceProvider>>& instances() {
    static std::map<std::string, std::shared_ptr<CatalogueReferenceProvider>> map;
    return map;
}

}  // namespace

CatalogueReferenceProvider::CatalogueReferenceProvider(std::string systemId, std::optional<GameProfile> profile)
    : systemId_(std::move(systemId)), profile_(profile ? *profile : GameProfiles::forSystemId(systemId_)) {}

std::shared_ptr<CatalogueReferenceProvider> CatalogueReferenceProvider::forSystem(const std::string& systemId) {
    auto& map = instances();
    auto it = map.find(systemId);
    if (it == map.end()) it = map.emplace(systemId, std::make_shared<CatalogueReferenceProvider>(systemId)).first;
    return it->second;
}

void CatalogueReferenceProvider::invalidate(const std::optional<std::string>& systemId) {
    if (systemId)
        instances().erase(*systemId);
    else
        instances().clear();
}

// ---- loading ----

std::optional<ReferenceJson> CatalogueReferenceProvider::readSideFile(const char* fileName) const {
    const QString path = systemDirPath(QString::fromStdString(systemId_)) + QStringLiteral("/meta/") + QString::fromLatin1(fileName);
    QFile file(path);
    if (!file.exists()) return std::nullopt;
    try {
        if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
        const QByteArray bytes = file.readAll();
        ReferenceJson doc = ReferenceJson::parse(bytes.constBegin(), bytes.constEnd());
        if (!doc.is_object()) return std::nullopt;
        return doc;
    } catch (const std::exception& e) {
        Log::warning(std::string(kPrefix) + "could not read meta/" + fileName + " of " + inQuotes(systemId_) + ": " + e.what());
        return std::nullopt;
    }
}

Future<CatalogueReferenceProvider::SystemPtr> CatalogueReferenceProvider::loadSystem() {
    if (!systemMemo_) systemMemo_ = runLoadSystem();
    return *systemMemo_;
}

Future<CatalogueReferenceProvider::SystemPtr> CatalogueReferenceProvider::runLoadSystem() {
    auto self = shared_from_this();
    std::shared_ptr<const GameSystem> gameSystem;
    std::exception_ptr failure;
    try {
        CatalogueService service;
        auto pendingLoad = service.loadGameSystem(QString::fromStdString(systemId_));
        gameSystem = std::make_shared<const GameSystem>(co_await lifetime_.guard(pendingLoad));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) Log::warning(std::string(kPrefix) + "no game system for " + inQuotes(systemId_) + ": " + describeError(failure));
    co_return buildSystem(std::move(gameSystem));
}

CatalogueReferenceProvider::SystemPtr CatalogueReferenceProvider::buildSystem(std::shared_ptr<const GameSystem> gameSystem) {
    const auto reference = readSideFile("reference.json");
    const auto ids = readSideFile("ids.json");
    SystemPtr system = System::build(std::move(gameSystem), reference, ids);  // a type error fails the load
    hasSections_ = !system->sections.empty();
    return system;
}

void CatalogueReferenceProvider::adopt(std::shared_ptr<const GameSystem> gameSystem, const std::string& factionName,
                                       std::shared_ptr<const Catalogue> catalogue, std::shared_ptr<const std::vector<Catalogue>> libraries) {
    if (!systemMemo_ && gameSystem) {
        std::exception_ptr failure;
        try {
            systemMemo_ = Future<SystemPtr>::ready(buildSystem(std::move(gameSystem)));
        } catch (...) {
            failure = std::current_exception();
        }
        // Left to a load of its own, which reports it as it always has.
        if (failure) Log::warning(std::string(kPrefix) + "could not take the loaded game system of " + inQuotes(systemId_) + ": " +
                                  describeError(failure));
    }
    if (!catalogue || catalogue->library || factionName.empty() || !systemMemo_ || !systemMemo_->isReady() || factionMemo_.count(factionName))
        return;
    SystemPtr system;
    try {
        system = systemMemo_->result();
    } catch (...) {
        return;  // the game system failed: the faction's own load says so
    }
    std::vector<Catalogue> linked = libraries ? *libraries : std::vector<Catalogue>{};
    factionMemo_.emplace(factionName,
                         Future<FactionPtr>::ready(std::make_shared<const Faction>(factionName, catalogue, std::move(linked), system, profile_)));
}

Future<std::vector<std::string>> CatalogueReferenceProvider::getAllFactions() {
    auto self = shared_from_this();
    co_await lifetime_.guard(loadSystem());
    if (factionNames_) co_return *factionNames_;
    std::exception_ptr failure;
    try {
        CatalogueService service;
        auto pendingLoadCatalogues = service.loadCatalogues(QString::fromStdString(systemId_));
        const QStringList names = co_await lifetime_.guard(pendingLoadCatalogues);
        std::vector<std::string> kept;
        for (const QString& n : names)
            if (!n.contains(QStringLiteral("Library")) && !n.contains(QStringLiteral("Unaligned"))) kept.push_back(n.toStdString());
        std::sort(kept.begin(), kept.end());
        factionNames_ = kept;
        co_return kept;
    } catch (...) {
        failure = std::current_exception();
    }
    Log::warning(std::string(kPrefix) + "could not list " + inQuotes(systemId_) + ": " + describeError(failure));
    co_return std::vector<std::string>{};
}

Future<CatalogueReferenceProvider::FactionPtr> CatalogueReferenceProvider::faction(std::string name) {
    auto it = factionMemo_.find(name);
    if (it == factionMemo_.end()) it = factionMemo_.emplace(name, runLoadFaction(name)).first;
    return it->second;
}

Future<CatalogueReferenceProvider::FactionPtr> CatalogueReferenceProvider::runLoadFaction(std::string name) {
    auto self = shared_from_this();
    std::exception_ptr failure;
    try {
        SystemPtr system = co_await lifetime_.guard(loadSystem());
        CatalogueService service;
        auto pendingLoad = service.loadCatalogue(QString::fromStdString(systemId_), QString::fromStdString(name));
        auto catalogue = std::make_shared<const Catalogue>(co_await lifetime_.guard(pendingLoad));
        if (catalogue->library) co_return FactionPtr{};
        co_return std::make_shared<const Faction>(name, catalogue, service.loadedLibraries(), system, profile_);
    } catch (...) {
        failure = std::current_exception();
    }
    Log::warning(std::string(kPrefix) + "could not read " + inQuotes(name) + ": " + describeError(failure));
    co_return FactionPtr{};
}

Future<std::vector<CatalogueReferenceProvider::FactionPtr>> CatalogueReferenceProvider::allFactions() {
    auto self = shared_from_this();
    const std::vector<std::string> names = co_await lifetime_.guard(getAllFactions());
    std::vector<FactionPtr> out;
    for (const auto& n : names)
        if (FactionPtr f = co_await lifetime_.guard(faction(n))) out.push_back(std::move(f));
    co_return out;
}

Future<std::pair<const SelectionEntry*, CatalogueReferenceProvider::FactionPtr>> CatalogueReferenceProvider::subfaction(std::string name) {
    auto self = shared_from_this();
    const std::vector<FactionPtr> factions = co_await lifetime_.guard(allFactions());
    for (const FactionPtr& f : factions)
        for (const SelectionEntry* entry : f->subfactions())
            if (entry->name == name) co_return std::make_pair(entry, f);
    co_return std::make_pair(static_cast<const SelectionEntry*>(nullptr), FactionPtr{});
}

// ---- faction queries ----

Future<std::vector<Unit>> CatalogueReferenceProvider::getUnitsByFaction(std::string factionName, bool) {
    auto self = shared_from_this();
    const FactionPtr f = co_await lifetime_.guard(faction(factionName));
    co_return f ? f->units() : std::vector<Unit>{};
}

Future<std::vector<std::string>> CatalogueReferenceProvider::getUnitCategories(std::string factionName) {
    auto self = shared_from_this();
    const FactionPtr f = co_await lifetime_.guard(faction(factionName));
    co_return f ? f->unitCategories() : std::vector<std::string>{};
}

Future<std::vector<Enhancement>> CatalogueReferenceProvider::getUpgradesByFaction(std::string factionName) {
    auto self = shared_from_this();
    const FactionPtr f = co_await lifetime_.guard(faction(factionName));
    co_return f ? f->upgrades() : std::vector<Enhancement>{};
}

Future<std::vector<std::string>> CatalogueReferenceProvider::getDetachmentsByFaction(std::string factionName) {
    auto self = shared_from_this();
    const FactionPtr f = co_await lifetime_.guard(faction(factionName));
    std::vector<std::string> out;
    if (f)
        for (const SelectionEntry* s : f->subfactions()) out.push_back(s->name);
    co_return out;
}

Future<std::vector<ArmyRule>> CatalogueReferenceProvider::getArmyRulesByFaction(std::string factionName) {
    auto self = shared_from_this();
    const FactionPtr f = co_await lifetime_.guard(faction(factionName));
    std::vector<ArmyRule> out;
    if (f && f->host())
        for (const auto& p : f->host()->profiles) out.push_back({p.id, p.name, catalogue_reference::describeProfile(p)});
    co_return out;
}

Future<std::vector<Profile>> CatalogueReferenceProvider::getFactionAbilityProfiles(std::string factionName) {
    auto self = shared_from_this();
    const FactionPtr f = co_await lifetime_.guard(faction(factionName));
    co_return f && f->host() ? f->host()->profiles.toVector() : std::vector<Profile>{};
}

Future<std::string> CatalogueReferenceProvider::getFactionIntroduction(std::string factionName) {
    auto self = shared_from_this();
    const SystemPtr system = co_await lifetime_.guard(loadSystem());
    const FactionPtr f = co_await lifetime_.guard(faction(factionName));
    co_return f ? system->factionText(f->catalogueId()) : std::string();
}

// ---- subfaction queries ----

Future<std::optional<std::string>> CatalogueReferenceProvider::getSubfactionFaction(std::string name) {
    auto self = shared_from_this();
    const auto found = co_await lifetime_.guard(subfaction(name));
    const auto& [entry, f] = found;
    co_return entry ? std::optional<std::string>(f->name()) : std::nullopt;
}

Future<std::vector<Profile>> CatalogueReferenceProvider::getSubfactionProfiles(std::string name) {
    auto self = shared_from_this();
    const auto found = co_await lifetime_.guard(subfaction(name));
    const auto& [entry, f] = found;
    co_return entry ? entry->profiles.toVector() : std::vector<Profile>{};
}

Future<ReferenceJson> CatalogueReferenceProvider::getSubfactionLore(std::string name) {
    auto self = shared_from_this();
    const SystemPtr system = co_await lifetime_.guard(loadSystem());
    const auto found = co_await lifetime_.guard(subfaction(name));
    const auto& [entry, f] = found;
    co_return entry ? system->subfactionLore(entry->id) : ReferenceJson::object();
}

Future<std::vector<DetachmentRule>> CatalogueReferenceProvider::getDetachmentRules(std::string name) {
    auto self = shared_from_this();
    const auto found = co_await lifetime_.guard(subfaction(name));
    const auto& [entry, f] = found;
    std::vector<DetachmentRule> out;
    if (entry)
        for (const auto& p : entry->profiles) out.push_back({p.id, p.name, catalogue_reference::describeProfile(p)});
    co_return out;
}

Future<std::vector<ArmyRule>> CatalogueReferenceProvider::getArmyRules(std::string detachmentName, std::vector<std::string>,
                                                                      std::vector<std::string>, bool) {
    auto self = shared_from_this();
    const auto found = co_await lifetime_.guard(subfaction(detachmentName));
    const auto& [entry, f] = found;
    if (!entry) co_return std::vector<ArmyRule>{};
    co_return co_await lifetime_.guard(getArmyRulesByFaction(f->name()));
}

Future<std::vector<Enhancement>> CatalogueReferenceProvider::getEnhancementsByDetachment(std::string name) {
    auto self = shared_from_this();
    const auto found = co_await lifetime_.guard(subfaction(name));
    const auto& [entry, f] = found;
    std::vector<Enhancement> out;
    if (entry)
        for (const auto& u : f->upgrades())
            if (u.detachmentId == entry->id) out.push_back(u);
    co_return out;
}

// ---- whole-game queries ----

Future<std::vector<Unit>> CatalogueReferenceProvider::getAllUnits() {
    auto self = shared_from_this();
    std::vector<Unit> out;
    const std::vector<FactionPtr> factions = co_await lifetime_.guard(allFactions());
    for (const FactionPtr& f : factions) out.insert(out.end(), f->units().begin(), f->units().end());
    co_return out;
}

Future<std::vector<std::pair<Unit, std::vector<std::string>>>> CatalogueReferenceProvider::getUnitsWithFactions() {
    auto self = shared_from_this();
    std::vector<std::pair<Unit, std::vector<std::string>>> out;
    const std::vector<FactionPtr> factions = co_await lifetime_.guard(allFactions());
    for (const FactionPtr& f : factions)
        for (const Unit& u : f->units()) out.emplace_back(u, std::vector<std::string>{f->name()});
    co_return out;
}

Future<std::vector<std::pair<std::string, std::vector<std::string>>>> CatalogueReferenceProvider::getUnitKeywordsIndex() {
    auto self = shared_from_this();
    std::vector<std::pair<std::string, std::vector<std::string>>> out;
    std::map<std::string, std::size_t> at;
    const std::vector<FactionPtr> factions = co_await lifetime_.guard(allFactions());
    for (const FactionPtr& f : factions)
        for (const Unit& u : f->units()) {
            std::vector<std::string> keywords;
            const auto kw = u.data->find("keywords");
            if (kw != u.data->end() && kw->is_array())
                for (const auto& k : *kw)
                    if (k.is_string()) keywords.push_back(k.get<std::string>());
            const auto [it, inserted] = at.emplace(u.id, out.size());
            if (inserted)
                out.emplace_back(u.id, std::move(keywords));
            else
                out[it->second].second = std::move(keywords);
        }
    co_return out;
}

Future<ReferenceDataProvider::Pairs<Enhancement>> CatalogueReferenceProvider::getAllEnhancementsWithDetachments() {
    auto self = shared_from_this();
    Pairs<Enhancement> out;
    const std::vector<FactionPtr> factions = co_await lifetime_.guard(allFactions());
    for (const FactionPtr& f : factions)
        for (const Enhancement& e : f->upgrades()) {
            const auto sub = e.raw->find("subfaction");
            out.emplace_back(e, sub != e.raw->end() && sub->is_string() ? sub->get<std::string>() : std::string());
        }
    co_return out;
}

Future<std::vector<std::pair<std::string, std::string>>> CatalogueReferenceProvider::getDetachmentsWithFactions() {
    auto self = shared_from_this();
    std::vector<std::pair<std::string, std::string>> out;
    const std::vector<FactionPtr> factions = co_await lifetime_.guard(allFactions());
    for (const FactionPtr& f : factions)
        for (const SelectionEntry* s : f->subfactions()) {
            auto it = std::find_if(out.begin(), out.end(), [&](const auto& p) { return p.first == s->name; });
            if (it != out.end())
                it->second = f->name();
            else
                out.emplace_back(s->name, f->name());
        }
    co_return out;
}

Future<std::vector<std::string>> CatalogueReferenceProvider::getAllDetachments() {
    auto self = shared_from_this();
    std::vector<std::string> out;
    const auto pairs = co_await lifetime_.guard(getDetachmentsWithFactions());
    for (const auto& [name, owner] : pairs) out.push_back(name);
    co_return out;
}

Future<UnitDetails> CatalogueReferenceProvider::getUnitDetails(std::string unitId) {
    auto self = shared_from_this();
    const std::vector<FactionPtr> factions = co_await lifetime_.guard(allFactions());
    for (const FactionPtr& f : factions)
        if (auto details = f->unitDetails(unitId)) co_return std::move(*details);
    co_return UnitDetails{};
}

Future<UnitDetails> CatalogueReferenceProvider::getUnitDetailsIn(std::string unitId, std::string factionName) {
    auto self = shared_from_this();
    if (!factionName.empty()) {
        const FactionPtr named = co_await lifetime_.guard(faction(factionName));
        if (named)
            if (auto details = named->unitDetails(unitId)) co_return std::move(*details);
    }
    co_return co_await lifetime_.guard(getUnitDetails(std::move(unitId)));
}

Future<CatalogueReferenceProvider::DetailsPtr> CatalogueReferenceProvider::unitDetailsJsonIn(std::string unitId, std::string factionName) {
    auto self = shared_from_this();
    const std::pair<std::string, std::string> key(factionName, unitId);
    if (auto kept = detailsMemo_.find(key); kept != detailsMemo_.end()) co_return kept->second;
    const UnitDetails details = co_await lifetime_.guard(getUnitDetailsIn(unitId, factionName));
    ++detailsWorkedOut_;
    ReferenceJson json = details.toJson();
    // A unit no faction has is not kept: a faction loaded later may have it.
    if (json.empty() || !json.is_object()) co_return DetailsPtr{};
    DetailsPtr made = std::make_shared<const ReferenceJson>(std::move(json));
    detailsMemo_.emplace(key, made);
    co_return made;
}

CatalogueReferenceProvider::FactionPtr CatalogueReferenceProvider::loadedFaction(const std::string& name) const {
    const auto memo = factionMemo_.find(name);
    // A load that failed answers null and has logged why.
    if (memo == factionMemo_.end() || !memo->second.isReady() || memo->second.hasError()) return nullptr;
    return memo->second.result();
}

bool CatalogueReferenceProvider::prepareUnitDetails(const std::string& unitId, const std::string& factionName) {
    const std::pair<std::string, std::string> key(factionName, unitId);
    if (detailsMemo_.count(key)) return true;
    const FactionPtr f = unitId.empty() ? nullptr : loadedFaction(factionName);
    std::optional<UnitDetails> details = f ? f->unitDetails(unitId) : std::nullopt;
    if (!details) return false;
    ++detailsWorkedOut_;
    ReferenceJson json = details->toJson();
    if (json.empty() || !json.is_object()) return false;
    detailsMemo_.emplace(key, std::make_shared<const ReferenceJson>(std::move(json)));
    return true;
}

std::optional<Unit> CatalogueReferenceProvider::loadedUnit(const std::string& unitId, const std::string& factionName) const {
    if (const FactionPtr f = unitId.empty() ? nullptr : loadedFaction(factionName))
        for (const Unit& u : f->units())
            if (u.id == unitId) return u;
    return std::nullopt;
}

Future<std::optional<Unit>> CatalogueReferenceProvider::getUnitById(std::string unitId, std::string factionName) {
    auto self = shared_from_this();
    if (unitId.empty()) co_return std::nullopt;
    auto find = [&](const FactionPtr& f) -> std::optional<Unit> {
        if (!f) return std::nullopt;
        for (const Unit& u : f->units())
            if (u.id == unitId) return u;
        return std::nullopt;
    };
    if (!factionName.empty()) {
        const FactionPtr named = co_await lifetime_.guard(faction(factionName));
        if (auto u = find(named)) co_return u;
    }
    const std::vector<FactionPtr> factions = co_await lifetime_.guard(allFactions());
    for (const FactionPtr& f : factions)
        if (auto u = find(f)) co_return u;
    co_return std::nullopt;
}

// ---- rule sections and terms ----

Future<std::vector<RuleSection>> CatalogueReferenceProvider::getCoreRuleSections(std::optional<std::string> parentId) {
    auto self = shared_from_this();
    const SystemPtr system = co_await lifetime_.guard(loadSystem());
    if (parentId) co_return std::vector<RuleSection>{};
    co_return catalogue_reference::ruleSections(*system);
}

Future<std::vector<RuleContainer>> CatalogueReferenceProvider::getSectionContainers(std::string sectionId) {
    auto self = shared_from_this();
    const SystemPtr system = co_await lifetime_.guard(loadSystem());
    co_return catalogue_reference::sectionContainers(*system, sectionId);
}

Future<std::vector<CoreRuleSearchEntry>> CatalogueReferenceProvider::getCoreRulesSearchIndex() {
    auto self = shared_from_this();
    const SystemPtr system = co_await lifetime_.guard(loadSystem());
    co_return catalogue_reference::rulesSearchIndex(*system);
}

Future<std::optional<RuleContainer>> CatalogueReferenceProvider::describeTerm(std::string term) {
    auto self = shared_from_this();
    const SystemPtr system = co_await lifetime_.guard(loadSystem());
    co_return catalogue_reference::describeTerm(*system, term);
}

Future<CatalogueReferenceProvider::TermSummaries> CatalogueReferenceProvider::termSummaries() {
    if (!termSummariesMemo_)
        termSummariesMemo_ = [](std::shared_ptr<CatalogueReferenceProvider> self) -> Future<TermSummaries> {
            const SystemPtr system = co_await self->loadSystem();
            TermSummaries map = catalogue_reference::termSummaries(*system);
            self->termSummaries_ = map;
            co_return map;
        }(shared_from_this());
    return *termSummariesMemo_;
}

}  // namespace tallyhorn
