#pragma once

#include "core/gamedata/reference_records.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tallyhorn {

// The two seams through which the detachment functions reach the edition's reference data and
// the installed homebrew packs; they speak in the reference's own records. The reference and
// homebrew subsystems implement the seams; until they are installed the empty defaults answer.

// What the detachment functions ask of an edition's reference data. Every answer is a list
// that is empty when the reference lacks the item; only getDispositionsForDetachmentName may
// throw (a missing cache), and its callers catch that.
class DetachmentReferenceProvider {
public:
    virtual ~DetachmentReferenceProvider() = default;

    // Whether this provider is derived from the installed catalogues, which hold no detachment
    // rules, stratagems or army rules of their own.
    virtual bool isCatalogueDerived() const { return false; }

    // The army rules of the detachment's factions, narrowed by the faction candidates (most
    // particular first) and the names of all chosen detachments; the roster's catalogue, when it
    // has one, is named for the rules that tell its chapter apart.
    virtual std::vector<ArmyRule> getArmyRules(const std::string& detachmentName,
                                               const std::vector<std::string>& factionCandidates,
                                               const std::vector<std::string>& chosenDetachments,
                                               const std::optional<std::string>& rosterCatalogue) = 0;
    virtual std::vector<ArmyRule> getArmyRulesByFaction(const std::string& factionName) = 0;
    virtual std::vector<DetachmentRule> getDetachmentRules(const std::string& detachmentName) = 0;
    virtual std::vector<Stratagem> getStratagemsByDetachment(const std::string& detachmentName) = 0;
    // The force dispositions the detachment allows, without repeats, in the reference's order.
    virtual std::vector<std::string> getDispositionsForDetachmentName(const std::string& detachmentName) = 0;
};

// The provider of a game without reference data: every answer is empty.
class EmptyDetachmentReferenceProvider : public DetachmentReferenceProvider {
public:
    std::vector<ArmyRule> getArmyRules(const std::string&, const std::vector<std::string>&,
                                       const std::vector<std::string>&, const std::optional<std::string>&) override {
        return {};
    }
    std::vector<ArmyRule> getArmyRulesByFaction(const std::string&) override { return {}; }
    std::vector<DetachmentRule> getDetachmentRules(const std::string&) override { return {}; }
    std::vector<Stratagem> getStratagemsByDetachment(const std::string&) override { return {}; }
    std::vector<std::string> getDispositionsForDetachmentName(const std::string&) override { return {}; }
};

// The hook that yields the active edition's provider. The application controller installs it
// when it is created; while none is installed (or it yields null) there is no provider.
using ReferenceProviderHook = std::function<std::shared_ptr<DetachmentReferenceProvider>()>;

// Installs the hook; an empty function removes it.
void setActiveReferenceProvider(ReferenceProviderHook hook);
// The provider the hook yields now; null without a hook.
std::shared_ptr<DetachmentReferenceProvider> activeReferenceProvider();

// The hook that yields the provider of a game system's edition (a list's, which need not be the
// active one). Installed beside the active hook; without it the active provider answers.
using EditionReferenceHook = std::function<std::shared_ptr<DetachmentReferenceProvider>(const std::string& gameSystemId)>;

// Installs the edition hook; an empty function removes it.
void setEditionReferenceProvider(EditionReferenceHook hook);
// The provider of the game system's edition; for an empty id, or without an edition hook, the
// active provider.
std::shared_ptr<DetachmentReferenceProvider> referenceProviderFor(const std::string& gameSystemId);

// Installs a hook for one scope (tests) and puts the previous one back. While it lives the
// edition hook is removed too, so that its provider answers for every edition.
class ScopedReferenceProviderHook {
public:
    explicit ScopedReferenceProviderHook(ReferenceProviderHook hook);
    ~ScopedReferenceProviderHook();
    ScopedReferenceProviderHook(const ScopedReferenceProviderHook&) = delete;
    ScopedReferenceProviderHook& operator=(const ScopedReferenceProviderHook&) = delete;

private:
    ReferenceProviderHook previous_;
    EditionReferenceHook previousEdition_;
};

// What the detachment functions read of one homebrew pack.
class HomebrewReferencePack {
public:
    virtual ~HomebrewReferencePack() = default;

    // The pack's texts are newer than the official reference.
    virtual bool aheadOfReference() const = 0;
    // The pack's base catalogue name, " - " and its name, trimmed (without " [Homebrew]").
    virtual std::string catalogueName() const = 0;
    // The stored reference stamp under the key ("army", "detachment:<trimmed lower-case name>").
    virtual std::optional<std::string> referenceStamp(const std::string& key) const = 0;
    // The names of the pack's detachments as written, in pack order.
    virtual std::vector<std::string> detachmentNames() const = 0;
    // For the pack's first detachment of exactly this name: its rule (at most one) and its
    // stratagems; those of its stratagems whose normalised names the reference lacks.
    virtual std::vector<DetachmentRule> detachmentRules(const std::string& detachmentName) const = 0;
    virtual std::vector<Stratagem> detachmentStratagems(const std::string& detachmentName) const = 0;
    virtual std::vector<Stratagem> packOnlyStratagems(const std::string& detachmentName,
                                                      const std::vector<Stratagem>& reference) const = 0;
    // The reference army rules with the pack's removals and changed texts, then its own rules.
    virtual std::vector<ArmyRule> packArmyRules(const std::vector<ArmyRule>& reference) const = 0;
};

// What the detachment functions ask of the homebrew store and registry. The default answers
// as if no pack were installed.
class DetachmentHomebrewSource {
public:
    virtual ~DetachmentHomebrewSource() = default;

    // Whether the detachment name was registered from a homebrew pack.
    virtual bool isHomebrewDetachment(const std::string&) { return false; }
    // The dispositions registered for a homebrew detachment.
    virtual std::vector<std::string> dispositionsFor(const std::string&) { return {}; }
    // The pack whose compiled catalogue has this name; null for none.
    virtual std::shared_ptr<const HomebrewReferencePack> packForCatalogueName(const std::string&) { return nullptr; }
    // The order-independent stamps of reference texts (16 hexadecimal digits).
    virtual std::string armyStamp(const std::vector<ArmyRule>&) { return {}; }
    virtual std::string detachmentStamp(const std::vector<DetachmentRule>&, const std::vector<Stratagem>&) {
        return {};
    }
};

// Installs the homebrew source; null puts the empty default back.
void setDetachmentHomebrewSource(std::shared_ptr<DetachmentHomebrewSource> source);
// The installed homebrew source, or the empty default; never null.
std::shared_ptr<DetachmentHomebrewSource> detachmentHomebrewSource();

// Installs a homebrew source for one scope (tests) and puts the previous one back.
class ScopedDetachmentHomebrewSource {
public:
    explicit ScopedDetachmentHomebrewSource(std::shared_ptr<DetachmentHomebrewSource> source);
    ~ScopedDetachmentHomebrewSource();
    ScopedDetachmentHomebrewSource(const ScopedDetachmentHomebrewSource&) = delete;
    ScopedDetachmentHomebrewSource& operator=(const ScopedDetachmentHomebrewSource&) = delete;

private:
    std::shared_ptr<DetachmentHomebrewSource> previous_;
};

}  // namespace tallyhorn
