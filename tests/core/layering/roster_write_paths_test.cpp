// A roster is changed only by the edits (src/core/edit), which report what they changed, and by
// the building and update passes (src/core/building), which report what they recompute: a
// roster setter called anywhere else is a write no screen hears of. The roster model's own files
// define the setters; the few other callers are listed below with what they change instead.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "support/test_data.h"

namespace tallyhorn::test::roster_write_paths {
namespace {

namespace fs = std::filesystem;

// The methods of the roster tree (list, force, selection) that change it.
const std::vector<std::string>& rosterSetters() {
    static const std::vector<std::string> names = {
        "setCounter",   "incrementCounter", "decrementCounter",  "removeCounter",   "duplicateCounter",
        "setNamedNote", "removeNamedNote",  "duplicateNamedNote", "setNotes",       "rename",
        "toggleDeployed", "addSelection",   "removeSelection",   "addForce",        "addChild",
        "setAssociatedToIds",
    };
    return names;
}

// Writes of the list's own details that an edit owns (SetDispositionEdit, SetFrozenStampEdit,
// SetCompanionForceEdit), looked for in app and ui.
const std::vector<std::string>& detailFields() {
    static const std::vector<std::string> names = {"disposition", "frozenAt", "druForce"};
    return names;
}

// Folders (under src/) whose files may call the setters.
bool writerFolder(const std::string& rel) {
    for (const char* folder : {"core/edit/", "core/building/", "core/roster/"})
        if (rel.starts_with(folder)) return true;
    return false;
}

// Calls outside those folders that change no roster a screen shows, as "file: name".
const std::set<std::string>& knownCalls() {
    static const std::set<std::string> known = {
        // Splits models of a copy made for an export; the list itself is not touched.
        "core/structure/yellow_scribe_model_splitter.cpp: addChild",
        // Files renamed on disk, not units.
        "app/util/atomic_file.cpp: rename",
        "app/gamedata/staging_paths.cpp: rename",
        // A game's notes, not a list's.
        "ui/games/game_tracking_screen.cpp: setNotes",
        // A list being built from the companion game's answer, before anything holds it.
        "app/drumvale/force/dru_force_list_store.cpp: druForce",
    };
    return known;
}

// The text with comments, string and character literals blanked, so a setter named in any of
// them is not a call.
std::string codeOnly(const std::string& text) {
    std::string out = text;
    enum { code, line, block, quoted, character } state = code;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const char c = out[i];
        const char next = i + 1 < out.size() ? out[i + 1] : '\0';
        switch (state) {
            case code:
                if (c == '/' && next == '/') state = line, out[i] = ' ';
                else if (c == '/' && next == '*') state = block, out[i] = ' ';
                else if (c == '"') state = quoted;
                // Not a digit separator (1'000).
                else if (c == '\'' && (i == 0 || !std::isalnum(static_cast<unsigned char>(out[i - 1])))) state = character;
                break;
            case character:
                if (c == '\\') {
                    out[i] = ' ';
                    if (i + 1 < out.size()) out[++i] = ' ';
                } else if (c == '\'') {
                    state = code;
                } else {
                    out[i] = ' ';
                }
                break;
            case line:
                if (c == '\n') state = code;
                else out[i] = ' ';
                break;
            case block:
                if (c == '*' && next == '/') {
                    out[i] = out[i + 1] = ' ';
                    ++i;
                    state = code;
                } else if (c != '\n') {
                    out[i] = ' ';
                }
                break;
            case quoted:
                if (c == '\\') {
                    out[i] = ' ';
                    if (i + 1 < out.size()) out[++i] = ' ';
                } else if (c == '"') {
                    state = code;
                } else {
                    out[i] = ' ';
                }
                break;
        }
    }
    return out;
}

bool identifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The identifier that ends just before `end`.
std::string receiverBefore(const std::string& code, std::size_t end) {
    std::size_t start = end;
    while (start > 0 && identifierChar(code[start - 1])) --start;
    return code.substr(start, end - start);
}

// Whether the code holds a member access ("." or "->") to the name whose receiver `receiver`
// accepts, followed by what `after` accepts (after spaces).
template <class Receiver, class After>
bool memberAccess(const std::string& code, const std::string& name, Receiver receiver, After after) {
    for (std::size_t at = code.find(name); at != std::string::npos; at = code.find(name, at + 1)) {
        const std::size_t end = at + name.size();
        if (end < code.size() && identifierChar(code[end])) continue;
        const bool dot = at >= 1 && code[at - 1] == '.';
        const bool arrow = at >= 2 && code[at - 2] == '-' && code[at - 1] == '>';
        if (!dot && !arrow) continue;
        if (!receiver(receiverBefore(code, at - (dot ? 1 : 2)))) continue;
        std::size_t rest = end;
        while (rest < code.size() && (code[rest] == ' ' || code[rest] == '\t')) ++rest;
        if (after(code, rest)) return true;
    }
    return false;
}

// The setter calls and detail writes under `src`, as "file: name", outside the writer folders.
std::vector<std::string> writeSitesUnder(const fs::path& src) {
    std::vector<std::string> found;
    for (const auto& item : fs::recursive_directory_iterator(src)) {
        if (!item.is_regular_file()) continue;
        const auto ext = item.path().extension();
        if (ext != ".cpp" && ext != ".h") continue;
        const std::string rel = fs::relative(item.path(), src).generic_string();
        if (writerFolder(rel)) continue;
        std::ifstream in(item.path());
        std::stringstream text;
        text << in.rdbuf();
        const std::string code = codeOnly(text.str());
        const auto anyReceiver = [](const std::string&) { return true; };
        // A field of a game record or a summary is not the list's: only writes through a list.
        const auto aList = [](const std::string& r) { return r.ends_with("list") || r.ends_with("List"); };
        const auto call = [](const std::string& c, std::size_t at) { return at < c.size() && c[at] == '('; };
        const auto assignment = [](const std::string& c, std::size_t at) {
            return at + 1 < c.size() && c[at] == '=' && c[at + 1] != '=';
        };
        for (const auto& name : rosterSetters())
            if (memberAccess(code, name, anyReceiver, call)) found.push_back(rel + ": " + name);
        // The core's readers fill records of their own with these names; the layers above hold the
        // open list.
        const bool aboveTheCore = rel.starts_with("app/") || rel.starts_with("ui/");
        for (const auto& name : detailFields())
            if (aboveTheCore && memberAccess(code, name, aList, assignment)) found.push_back(rel + ": " + name);
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) out += (out.empty() ? "" : "\n") + item;
    return out;
}

fs::path projectRoot() { return fixturesDir().parent_path().parent_path(); }

TEST(RosterWritePaths, NoRosterSetterIsCalledOutsideTheEditsAndThePasses) {
    const std::vector<std::string> sites = writeSitesUnder(projectRoot() / "src");
    std::vector<std::string> unknown;
    for (const auto& site : sites)
        if (!knownCalls().contains(site)) unknown.push_back(site);
    EXPECT_EQ(joined(unknown), "") << "write these through an edit of src/core/edit";
    // An exception that no longer matches is taken out of the list, so it cannot hide a new call.
    std::vector<std::string> stale;
    for (const auto& known : knownCalls())
        if (std::find(sites.begin(), sites.end(), known) == sites.end()) stale.push_back(known);
    EXPECT_EQ(joined(stale), "");
}

// The scanner on a small tree of its own: calls and writes are found, names in comments and
// strings, reads, comparisons and the writer folders are not.
TEST(RosterWritePaths, ScannerFindsCallsAndWritesButNotMentions) {
    const fs::path tree = fs::temp_directory_path() / ("tallyhorn-write-paths-" + std::to_string(::getpid()));
    fs::remove_all(tree);
    const auto write = [&](const std::string& rel, const std::string& text) {
        fs::create_directories((tree / rel).parent_path());
        std::ofstream(tree / rel) << text;
    };
    write("ui/view/panel.cpp", "void f(Selection* unit) {\n  unit->incrementCounter(\"Kills\");\n}\n");
    write("app/shell/controller.cpp", "void g(ArmyList* list) { list->disposition = \"Siege\"; }\n");
    write("ui/view/quiet.cpp",
          "// unit->setNotes(text) would be wrong here\n"
          "void h(ArmyList* list) {\n"
          "  log(\"list->rename(x)\");\n"
          "  if (list->disposition == other) use(list->frozenAt);\n"
          "  summary.disposition = list->disposition;\n"
          "  list->counters.size(); renameFile(a);\n"
          "}\n");
    write("core/edit/edits.cpp", "void e(Selection& s) { s.rename(\"n\"); }\n");
    write("core/account/reader.cpp", "void r(Shared& list) { list.disposition = read(); }\n");
    write("ui/view/chars.cpp", "char q = '\"'; void k(Selection& s) { s.toggleDeployed(); }\n");
    const std::vector<std::string> sites = writeSitesUnder(tree);
    fs::remove_all(tree);
    EXPECT_EQ(sites, (std::vector<std::string>{"app/shell/controller.cpp: disposition", "ui/view/chars.cpp: toggleDeployed",
                                               "ui/view/panel.cpp: incrementCounter"}));
}

}  // namespace
}  // namespace tallyhorn::test::roster_write_paths
