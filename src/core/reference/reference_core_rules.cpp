/*
 * Serves the sections, containers and search index of two rule books, the core rules and Chapter
 * Approved, from the same tables. The top-level lists and the indexes first find the publication
 * id of their book, then share topSections and searchIndex, told apart by the chapterApproved
 * flag; the children of a section are found without a publication. The core rules id is remembered
 * in the object for the current tables, while the Chapter Approved id is looked up each time it is
 * needed.
 */
#include "core/reference/reference_components.h"
#include "core/reference/reference_queries.h"
#include "core/reference/reference_text.h"
#include "core/util/log.h"
#include "core/util/text_utils.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <unordered_set>

namespace tallyhorn {

namespace rows = reference_rows;
namespace comp = reference_components;

namespace {

constexpr const char* kReferenceCoreRulesPrefix = "[StratagemService] ";

RuleSection sectionOf(const ReferenceJson& row) {
    return {rows::text(row, "id").value_or(""), cleanReferenceText(rows::text(row, "name")), comp::strictDisplayOrder(row)};
}

std::vector<RuleSection> sortedSections(comp::RowList list) {
    comp::sortByStrictOrder(list);
    std::vector<RuleSection> out;
    for (const ReferenceJson* row : list) out.push_back(sectionOf(*row));
    return out;
}

bool hasParent(const ReferenceJson& row) { return !rows::value(row, "parentId").is_null(); }

// Handles more types than armyComponentText and takes an absent type as text. Bold and italic
// pieces carry no line feed at the end, so what follows starts on the next line, while plain text
// is set off by a blank line.
std::string containerComponentText(const ReferenceJson& part) {
    auto column = [&](const char* name) { return cleanReferenceText(rows::text(part, name)); };
    const std::string type = rows::text(part, "type").value_or("text");
    if (type == "header" || type == "textBold" || type == "boxedText") return "**" + column("textContent") + "**";
    if (type == "textItalic" || type == "quote") return "_" + column("textContent") + "_";
    if (type == "bullets") {
        std::string body = column("textContent");
        // A bullet body of just a hyphen becomes empty text, which joinComponentTexts then skips.
        return body == "-" ? std::string() : body;
    }
    if (type == "loreAccordion" || type == "image") return {};
    if (type == "accordion" || type == "triggerEffectAccordion") return comp::armyComponentText(part);
    return column("textContent") + "\n";
}

std::string containerText(const ReferenceJson& tables, const std::optional<std::string>& containerId) {
    comp::RowList parts;
    for (const auto& c : rows::table(tables, "rule_container_component"))
        if (containerId && rows::text(c, "ruleContainerId") == containerId) parts.push_back(&c);
    // Strict order, so a displayOrder that is not a number throws here, whereas
    // armyRuleDescription puts such a component last.
    comp::sortByStrictOrder(parts);
    std::vector<std::string> texts;
    for (const ReferenceJson* p : parts) texts.push_back(containerComponentText(*p));
    return comp::joinComponentTexts(texts);
}

// Used by getSectionContainers and searchIndex alike, so that a search does not offer a container
// the section view leaves out for its type.
bool skippedContainerType(const ReferenceJson& row) {
    const auto type = rows::text(row, "containerType");
    return type == "introduction" || type == "stratagem";
}

}  // namespace

// Must run before the remembered id is read, since an id found in one set of tables may be wrong
// for another. It compares the pointers, not the contents.
void ReferenceQueries::resetCoreRulesIfChanged(const ReferenceTablesPtr& tables) {
    if (coreRulesSource_ != tables) {
        coreRulesPublicationId_.reset();
        coreRulesSource_ = tables;
    }
}

// Success is remembered and failure is not, so without a core book each call searches and warns
// again. A matching row without an id yields an empty string, which counts as found.
std::optional<std::string> ReferenceQueries::resolveCoreRulesPublicationId(const ReferenceTablesPtr& tables) {
    if (!tables) return std::nullopt;
    resetCoreRulesIfChanged(tables);
    if (coreRulesPublicationId_) return coreRulesPublicationId_;
    const ReferenceJson& publications = rows::table(*tables, "publication");
    // The flag is tried on the whole table before any name, so a flagged book wins over one called
    // Core Rules that stands earlier.
    for (const auto& row : publications)
        if (rows::flag(row, "isCoreRules")) return coreRulesPublicationId_ = rows::text(row, "id").value_or("");
    for (const auto& row : publications)
        if (rows::text(row, "name") == "Core Rules") return coreRulesPublicationId_ = rows::text(row, "id").value_or("");
    Log::warning(std::string(kReferenceCoreRulesPrefix) + "Could not resolve core rules publication ID");
    return std::nullopt;
}

std::optional<std::string> ReferenceQueries::resolveChapterApprovedPublicationId(const ReferenceTables& tables) {
    for (const auto& row : rows::table(tables, "publication")) {
        if (!row.is_object()) continue;
        if (rows::text(row, "name") == "Chapter Approved") return rows::text(row, "id");
    }
    return std::nullopt;
}

// Gives the sections without a parent in table order; callers that list them sort afterwards. For
// the core rules, a non-empty coreRulesTopSectionNames_ holds the names let through, compared
// exactly, and an empty one lets every name pass. For Chapter Approved, just Introduction is left
// out.
comp::RowList ReferenceQueries::topSections(const ReferenceJson& tables, const std::string& publicationId, bool chapterApproved) const {
    comp::RowList list;
    for (const auto& row : rows::table(tables, "rule_section")) {
        if (hasParent(row) || rows::text(row, "publicationId") != publicationId) continue;
        const std::string name = rows::text(row, "name").value_or("");
        if (chapterApproved) {
            if (name == "Introduction") continue;
        } else if (!coreRulesTopSectionNames_.empty() &&
                   std::find(coreRulesTopSectionNames_.begin(), coreRulesTopSectionNames_.end(), name) == coreRulesTopSectionNames_.end()) {
            continue;
        }
        list.push_back(&row);
    }
    return list;
}

// Goes by parent alone, so it serves both books and applies none of the name filters of
// topSections.
std::vector<RuleSection> ReferenceQueries::childSections(const ReferenceJson& tables, const std::string& parentId) {
    comp::RowList list;
    for (const auto& row : rows::table(tables, "rule_section"))
        if (rows::text(row, "parentId") == parentId) list.push_back(&row);
    return sortedSections(std::move(list));
}

std::vector<RuleSection> ReferenceQueries::getCoreRuleSections(const ReferenceTablesPtr& tables,
                                                               const std::optional<std::string>& sectionId) {
    if (sectionId) return childSections(*tables, *sectionId);
    const auto publication = resolveCoreRulesPublicationId(tables);
    if (!publication) return {};
    return sortedSections(topSections(*tables, *publication, false));
}

std::vector<RuleSection> ReferenceQueries::getChapterApprovedSections(const ReferenceTablesPtr& tables,
                                                                      const std::optional<std::string>& parentId) const {
    if (parentId) return childSections(*tables, *parentId);
    const auto publication = resolveChapterApprovedPublicationId(*tables);
    if (!publication) return {};
    return sortedSections(topSections(*tables, *publication, true));
}

// A book whose only top section is Introduction counts as absent, because topSections drops that
// one.
bool ReferenceQueries::hasChapterApproved(const ReferenceTablesPtr& tables) const {
    return !getChapterApprovedSections(tables, std::nullopt).empty();
}

std::vector<RuleContainer> ReferenceQueries::getSectionContainers(const ReferenceTablesPtr& tables, const std::string& sectionId) const {
    comp::RowList list;
    for (const auto& row : rows::table(*tables, "rule_container"))
        if (rows::text(row, "ruleSectionId") == sectionId) list.push_back(&row);
    comp::sortByStrictOrder(list);
    std::vector<RuleContainer> out;
    for (const ReferenceJson* row : list) {
        if (skippedContainerType(*row)) continue;
        std::string text = containerText(*tables, rows::text(*row, "id"));
        // Behaviour type fields are a fallback: components with text of their own take precedence.
        if (text.empty() && rows::text(*row, "containerType") == "behaviourType")
            text = comp::behaviourTypeDescription(*tables, rows::text(*row, "behaviourTypeId"));
        std::string title = cleanReferenceText(rows::text(*row, "title"));
        // Title or text alone is enough to keep a container; a subtitle alone is not.
        if (title.empty() && text.empty()) continue;
        out.push_back({rows::text(*row, "id").value_or(""), std::move(title), cleanReferenceText(rows::text(*row, "subtitle")),
                       std::move(text)});
    }
    return out;
}

// Works in passes: map the sections, walk down from the top ones to find those in scope, then make
// one entry for each titled container in them that is not of a skipped type. Entries follow the
// table order of rule_container, not displayOrder.
std::vector<CoreRuleSearchEntry> ReferenceQueries::searchIndex(const ReferenceJson& tables, const std::string& publicationId,
                                                               bool chapterApproved) const {
    std::unordered_map<std::string, const ReferenceJson*> sections;
    std::unordered_map<std::string, std::vector<std::string>> childrenOf;
    for (const auto& row : rows::table(tables, "rule_section")) {
        const auto id = rows::text(row, "id");
        if (!id) continue;
        sections[*id] = &row;
    }
    // Built from the map and not the table, so a repeated section id is listed once as a child;
    // listed twice, it would be reported as a loop.
    for (const auto& [id, row] : sections)
        if (auto parent = rows::text(*row, "parentId")) childrenOf[*parent].push_back(id);

    // The sections below the top ones. The data should form a tree; a loop ends the walk
    // where it closes, with one warning, rather than running forever.
    std::unordered_set<std::string> scope;
    std::vector<std::string> pending;
    for (const ReferenceJson* top : topSections(tables, publicationId, chapterApproved))
        if (auto id = rows::text(*top, "id")) pending.push_back(*id);
    // Shared by the walk down and by rootCategory, so one build of the index logs at most one loop
    // warning.
    bool loopWarned = false;
    auto warnLoop = [&](const std::string& id) {
        if (loopWarned) return;
        loopWarned = true;
        Log::warning(std::string(kReferenceCoreRulesPrefix) + "rule_section parent links form a loop at section " + id + "; walk stopped there");
    };
    while (!pending.empty()) {
        std::string id = std::move(pending.back());
        pending.pop_back();
        if (!scope.insert(id).second) {
            warnLoop(id);
            continue;
        }
        if (auto it = childrenOf.find(id); it != childrenOf.end())
            for (const auto& child : it->second) pending.push_back(child);
    }

    std::unordered_map<std::string, std::string> rootNames;
    // Climbs the parent links to a section without a parent and returns its name. For C below B
    // below A it gives A's name and remembers it for C, so further containers in C skip the climb.
    // A parent that does not exist, or a loop, gives an empty name, which is remembered as well.
    auto rootCategory = [&](const std::string& sectionId) -> std::string {
        if (auto cached = rootNames.find(sectionId); cached != rootNames.end()) return cached->second;
        std::unordered_set<std::string> visited;
        std::string current = sectionId;
        std::string root;
        while (true) {
            auto it = sections.find(current);
            if (it == sections.end()) break;
            if (!visited.insert(current).second) {
                warnLoop(current);
                break;
            }
            const auto parent = rows::text(*it->second, "parentId");
            if (!parent) {
                root = cleanReferenceText(rows::text(*it->second, "name"));
                break;
            }
            current = *parent;
        }
        rootNames.emplace(sectionId, root);
        return root;
    };

    std::unordered_map<std::string, std::vector<const ReferenceJson*>> componentsOf;
    for (const auto& c : rows::table(tables, "rule_container_component"))
        if (auto id = rows::text(c, "ruleContainerId")) componentsOf[*id].push_back(&c);

    std::vector<CoreRuleSearchEntry> index;
    for (const auto& row : rows::table(tables, "rule_container")) {
        const auto sectionId = rows::text(row, "ruleSectionId");
        if (!sectionId || !scope.count(*sectionId) || skippedContainerType(row)) continue;
        std::string title = cleanReferenceText(rows::text(row, "title"));
        // An entry needs a title, although getSectionContainers also shows untitled containers
        // that have text.
        if (title.empty()) continue;
        const auto section = sections.find(*sectionId);
        std::string sectionName = section == sections.end() ? std::string() : cleanReferenceText(rows::text(*section->second, "name"));
        std::string componentText;
        if (auto id = rows::text(row, "id"); id) {
            if (auto it = componentsOf.find(*id); it != componentsOf.end())
                for (const ReferenceJson* c : it->second) {
                    const auto type = rows::text(*c, "type");
                    if (type == "loreAccordion" || type == "image") continue;
                    const std::string text = rows::text(*c, "title").value_or("") + " " + rows::text(*c, "textContent").value_or("");
                    // The joined text always holds at least the space between the two columns, so
                    // it has to be trimmed before the test for emptiness.
                    if (TextUtils::trim(text).empty()) continue;
                    if (!componentText.empty()) componentText += " ";
                    componentText += text;
                }
        }
        if (!chapterApproved && TextUtils::trim(componentText).empty() && rows::text(row, "containerType") == "behaviourType")
            componentText = comp::behaviourTypeDescription(tables, rows::text(row, "behaviourTypeId"));
        // Must come before the title is moved away below. A title Deep Strike and a component with
        // no title and the text Set up are joined with two spaces between them, one added here and
        // one in the component loop.
        std::string search = referenceLowerCase(title + " " + componentText);
        index.push_back({std::move(title), std::move(search), *sectionId, std::move(sectionName), rootCategory(*sectionId)});
    }
    return index;
}

std::vector<CoreRuleSearchEntry> ReferenceQueries::getCoreRulesSearchIndex(const ReferenceTablesPtr& tables) {
    // Null tables come back from here without an id, so the dereference below is not reached.
    const auto publication = resolveCoreRulesPublicationId(tables);
    if (!publication) return {};
    auto index = searchIndex(*tables, *publication, false);
    if (Log::debugEnabled())
        Log::debug(std::string(kReferenceCoreRulesPrefix) + "Built core rules search index: " + std::to_string(index.size()) + " entries");
    return index;
}

std::vector<CoreRuleSearchEntry> ReferenceQueries::getChapterApprovedSearchIndex(const ReferenceTablesPtr& tables) const {
    const auto publication = resolveChapterApprovedPublicationId(*tables);
    if (!publication) return {};
    auto index = searchIndex(*tables, *publication, true);
    if (Log::debugEnabled())
        Log::debug(std::string(kReferenceCoreRulesPrefix) + "Built Chapter Approved search index: " + std::to_string(index.size()) + " entries");
    return index;
}

}  // namespace tallyhorn
