#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace tallyhorn {

// The names a raw catalogue text (XML or JSON) declares: every value of a key ending in "name"
// ("name=", "name:", with optional quotes), folded to lower case with typographic apostrophes
// plain. Built once per file so that any number of names are looked up without a pattern each.
class DeclaredNames {
public:
    explicit DeclaredNames(std::string_view rawText);
    // Whether the text declares the name, as the caseless pattern name["']?\s*[:=]\s*["']NAME["']
    // (apostrophes either way) would find it.
    bool declares(std::string_view name) const;
    // Whether answering for the name needs the text itself (a name holding a double quote, or a
    // very long one), which the set of values cannot answer.
    static bool needsText(std::string_view name);

private:
    friend class ScannedCatalogue;
    std::unordered_set<std::string> values_;
    std::string_view raw_;  // kept for names holding a double quote, which the set cannot answer
};

// What the detachment scan asks of one raw catalogue text: the names it declares, its id and
// the ids it links to. Built once per file; without its text it is small enough to keep for as
// long as the file stays the same, and then answers every name DeclaredNames::needsText passes.
class ScannedCatalogue {
public:
    ScannedCatalogue(std::string rawText, bool keepText);
    ScannedCatalogue(const ScannedCatalogue&) = delete;
    ScannedCatalogue& operator=(const ScannedCatalogue&) = delete;

    const DeclaredNames& declared() const { return declared_; }
    const std::optional<std::string>& id() const { return id_; }
    // Whether the text links to the id through a "targetId" key (an id holds no double quote).
    bool linksTo(std::string_view id) const;

private:
    std::string raw_;  // empty unless kept; the declared names view it
    DeclaredNames declared_;
    std::optional<std::string> id_;
    std::unordered_set<std::string> linkTargets_;
};

// Finding the catalogue that fields a detachment by scanning raw catalogue files.
class DetachmentCatalogueScan {
public:
    // The ordered fragments of a detachment line worth looking for (see the .cpp).
    static std::vector<std::string> partsOf(std::string_view detachmentLine);
    // The names the raw text declares, in the order given, each once.
    static std::vector<std::string> matchedParts(std::string_view rawText, const std::vector<std::string>& names);
    static std::vector<std::string> matchedParts(const DeclaredNames& declared, const std::vector<std::string>& names);
    // The catalogue's id from the first 4096 characters, or none.
    static std::optional<std::string> catalogueIdOf(std::string_view rawText);
    // The faction catalogue a library belongs to ("Library - X", "X - Library", "X Library").
    static std::optional<std::string> libraryOwnerOf(std::string_view libraryName,
                                                     const std::set<std::string, std::less<>>& factions);
    // Whether the raw text links to the id through a "targetId" key.
    static bool linksTo(std::string_view rawText, std::string_view id);

    // The catalogues the scan of the line reads, in its order (none when the line has no
    // fragment), so that a caller can fetch their texts before the scan runs.
    static std::vector<std::string> catalogueNamesToRead(const std::vector<std::string>& catalogueNames,
                                                         std::string_view detachmentLine, std::string_view exclude);

    // Reads one catalogue's raw text: none when it has no file; throws when reading fails.
    using RawReader = std::function<std::optional<std::string>(const std::string& catalogueName)>;

    // The one catalogue that fields the detachment line, refined by the unit names; none when no
    // catalogue or several tie. Libraries count for their faction, "Unaligned" and homebrew
    // catalogues never win, nor does the excluded one; where only the excluded one's files declare
    // the line (and the reader has them), the one other catalogue that links the declaring library
    // wins. Logs its finding with the "[textImport] " tag.
    static std::optional<std::string> catalogueFieldingDetachments(const std::vector<std::string>& catalogueNames,
                                                                   const RawReader& readRaw,
                                                                   std::string_view detachmentLine,
                                                                   std::string_view exclude,
                                                                   const std::vector<std::string>& unitNames);

    // Whether scanning for the line and unit names needs the catalogues' texts themselves, not
    // only their scanned form without the text.
    static bool scanNeedsText(std::string_view detachmentLine, const std::vector<std::string>& unitNames);

    // Gives one catalogue's scanned form: none when it has no file; throws when reading fails.
    using ScannedReader = std::function<std::shared_ptr<const ScannedCatalogue>(const std::string& catalogueName)>;

    // The same scan over scanned catalogues (kept without their text unless scanNeedsText).
    static std::optional<std::string> catalogueFieldingDetachmentsIn(const std::vector<std::string>& catalogueNames,
                                                                     const ScannedReader& readScanned,
                                                                     std::string_view detachmentLine,
                                                                     std::string_view exclude,
                                                                     const std::vector<std::string>& unitNames);
};

}  // namespace tallyhorn
