// A roster is changed only by the edits (src/core/edit), which report what they changed, and by
// the building and update passes (src/core/building), which report what they recompute: a
// roster setter called anywhere else, or a field of the tree written directly above the core, is
// a write no screen hears of. The roster model's own files define the setters; the few other
// callers and writers are listed below with what they change instead.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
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

// Fields of the roster tree (list, force, selection) that the edits and the passes write: a
// direct write of one above the core is a change no screen hears of. Looked for in app and ui on
// receivers declared as a list, a force or a selection (or as `auto` from the tree).
const std::vector<std::string>& treeFields() {
    static const std::vector<std::string> names = {
        "notes",  "name",   "number", "deployed",       "attached",  "counters",   "associatedTo",
        "selections", "loadout", "hidden", "points", "gameSystemName", "catalogue", "costLimits",
        "costs", "categories", "profiles", "entryId",
    };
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
        "app/drumvale/force/dru_force_list_store.cpp: list->notes",
        "app/drumvale/force/dru_force_list_store.cpp: list->counters",
        // New lists before anything holds them: one being created, a duplicate, one made from a code.
        "app/shell/list_library.cpp: list->gameSystemName",
        "app/shell/list_library.cpp: list->catalogue",
        "app/shell/list_library.cpp: copy->name",
        "app/shell/list_library.cpp: copy->points",
        "app/drumvale/force/force_code_actions.cpp: list->gameSystemName",
        "app/drumvale/force/force_code_actions.cpp: list->catalogue",
        "app/drumvale/force/force_code_actions.cpp: list->points",
        // The heal of a list as its file is read, before anything holds it (and of a list about
        // to be put under edit, whose followers then hear it replaced).
        "app/lists/list_store.cpp: force->selections (bound by reference)",
        // The saved default of a unit, on the selection the building pass is adding.
        "app/lists/unit_defaults.cpp: selection.number",
        "app/lists/unit_defaults.cpp: selection.notes",
        // Lists read from a text before they are stored (an import, an opponent's list).
        "ui/library/create/create_options.cpp: list->name",
        "ui/games/set_opponent_dialog.cpp: list->name",
        // Selections of the screens' own, made to ask a question of a model, not of a list.
        "ui/view/roster_panel.cpp: tapped.name",
        "ui/dice/mathhammer_screen.cpp: s.name",
        "ui/dice/mathhammer_screen.cpp: s.number",
        "ui/dice/mathhammer_screen.cpp: s.entryId",
        // A unit made only to price a candidate of the Add-units list.
        "ui/list_editor/add_unit_candidates.cpp: probe.costs",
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

bool wholeWordAt(const std::string& code, std::size_t at, std::size_t length) {
    return (at == 0 || !identifierChar(code[at - 1])) && (at + length >= code.size() || !identifierChar(code[at + length]));
}

// The word itself, not a name inside it (`ArmyList::Changes` is not a list).
bool containsWord(const std::string& text, const std::string& word) {
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        if (wholeWordAt(text, at, word.size()) && text.compare(at + word.size(), 2, "::") != 0) return true;
    return false;
}

// What an expression that reaches the roster tree says of it: its types or the ways into it.
bool mentionsTheTree(const std::string& text) {
    for (const char* type : {"Selection", "Force", "ArmyList"})
        if (containsWord(text, type)) return true;
    for (const char* way : {"selections", "forces()", "findSelection", "selectionById", "loadFullArmyList", "armyListCell",
                            "editorListCell", "editorSelectedCell", "list()", "openList", "listUnderEdit", "selected()"})
        if (text.find(way) != std::string::npos) return true;
    return false;
}

// Whether the declaration of `name` nearest before `at` in `code` gives it a roster type (a
// list, a force, a selection, a pointer or reference to one, or `auto` from the tree). Nothing
// declared there: `fallback` (the file's header, for members) is searched whole.
bool declaredInTheTree(const std::string& code, std::size_t at, const std::string& name, const std::string* fallback,
                       int depth = 0);

// Where the initialiser or the range-for's range that begins at `from` ends: its `;`, the `{` of
// a body, or the `)` that closes the for.
std::size_t initialiserEnd(const std::string& code, std::size_t from) {
    int depth = 0;
    for (std::size_t i = from; i < code.size(); ++i) {
        const char c = code[i];
        if (c == '(' || c == '[') ++depth;
        else if ((c == ')' || c == ']') && --depth < 0) return i;
        else if (depth == 0 && (c == ';' || c == '{')) return i;
    }
    return code.size();
}

// Whether an initialiser or a range (`expression`, found at `at` in `code`) reaches the tree: it
// names it, or it is one variable declared of it.
bool reachesTheTree(const std::string& code, std::size_t at, std::string expression, const std::string* fallback, int depth) {
    if (mentionsTheTree(expression)) return true;
    const auto first = expression.find_first_not_of(" \t\n*&(");
    const auto last = expression.find_last_not_of(" \t\n)");
    if (first == std::string::npos || depth > 3) return false;
    expression = expression.substr(first, last - first + 1);
    if (expression.empty() || !std::all_of(expression.begin(), expression.end(), identifierChar)) return false;
    return declaredInTheTree(code, at, expression, fallback, depth + 1);
}

// A name bound by a structured binding at `p` (`auto& [id, unit] : units`): whether what it
// unpacks reaches the tree. Nothing when `p` is not inside one.
std::optional<bool> boundFromTheTree(const std::string& code, std::size_t p, const std::string* fallback, int depth) {
    std::size_t open = p;
    while (open > 0 && (identifierChar(code[open - 1]) || code[open - 1] == ',' || std::isspace(static_cast<unsigned char>(code[open - 1]))))
        --open;
    if (open == 0 || code[open - 1] != '[') return std::nullopt;
    std::size_t q = open - 1;
    while (q > 0 && (std::isspace(static_cast<unsigned char>(code[q - 1])) || code[q - 1] == '&')) --q;
    if (q < 4 || code.compare(q - 4, 4, "auto") != 0) return std::nullopt;
    const std::size_t close = code.find(']', p);
    if (close == std::string::npos) return std::nullopt;
    std::size_t from = close + 1;
    while (from < code.size() && std::isspace(static_cast<unsigned char>(code[from]))) ++from;
    if (from >= code.size() || (code[from] != ':' && code[from] != '=')) return std::nullopt;
    const std::size_t end = initialiserEnd(code, from + 1);
    return reachesTheTree(code, q, code.substr(from + 1, end - from - 1), fallback, depth);
}

bool declaredInTheTree(const std::string& code, std::size_t at, const std::string& name, const std::string* fallback, int depth) {
    for (std::size_t p = at == 0 ? std::string::npos : code.rfind(name, at - 1); p != std::string::npos;
         p = p == 0 ? std::string::npos : code.rfind(name, p - 1)) {
        if (!wholeWordAt(code, p, name.size())) continue;
        std::size_t after = p + name.size();
        while (after < code.size() && std::isspace(static_cast<unsigned char>(code[after]))) ++after;
        if (after < code.size() && (code[after] == ']' || code[after] == ','))
            if (const auto bound = boundFromTheTree(code, p, fallback, depth)) return *bound;
        if (after >= code.size() || std::string("=:({;,)[").find(code[after]) == std::string::npos) continue;
        const char next = after + 1 < code.size() ? code[after + 1] : '\0';
        if ((code[after] == '=' && next == '=') || (code[after] == ':' && next == ':')) continue;
        // Back over the declarator: spaces, pointers, references, const.
        std::size_t q = p;
        for (bool moved = true; moved;) {
            moved = false;
            while (q > 0 && (std::isspace(static_cast<unsigned char>(code[q - 1])) || code[q - 1] == '*' || code[q - 1] == '&'))
                --q, moved = true;
            if (q >= 5 && code.compare(q - 5, 5, "const") == 0 && wholeWordAt(code, q - 5, 5)) q -= 5, moved = true;
        }
        if (q == 0) continue;
        std::string type;
        if (code[q - 1] == '>') {
            if (q >= 2 && code[q - 2] == '-') continue;  // an arrow, not a template
            int depth = 0;
            std::size_t open = q;
            while (open > 0) {
                --open;
                if (code[open] == '>') ++depth;
                else if (code[open] == '<' && --depth == 0) break;
            }
            std::size_t start = open;
            while (start > 0 && (identifierChar(code[start - 1]) || code[start - 1] == ':')) --start;
            type = code.substr(start, q - start);
        } else if (identifierChar(code[q - 1])) {
            std::size_t start = q;
            while (start > 0 && (identifierChar(code[start - 1]) || code[start - 1] == ':')) --start;
            type = code.substr(start, q - start);
            static const std::set<std::string> notTypes = {"return", "co_return", "co_await", "co_yield", "case", "else",
                                                           "delete", "new", "throw", "typename", "sizeof", "not", "and", "or"};
            if (notTypes.contains(type)) continue;
            // A member access (`a.b name` cannot be a declaration).
            if (start > 0 && (code[start - 1] == '.' || (start > 1 && code[start - 1] == '>' && code[start - 2] == '-'))) continue;
        } else {
            continue;
        }
        if (type == "auto") {
            // Past the `=` or the range-for's `:`.
            const std::size_t end = initialiserEnd(code, after + 1);
            return reachesTheTree(code, q, code.substr(after + 1, end - after - 1), fallback, depth);
        }
        return mentionsTheTree(type);
    }
    return fallback && declaredInTheTree(*fallback, fallback->size(), name, nullptr, depth);
}

// Whether the text at `rest` (just after a field) writes the field.
bool writesTheField(const std::string& code, std::size_t rest, const std::string& field) {
    if (rest >= code.size()) return false;
    const char c = code[rest];
    const char next = rest + 1 < code.size() ? code[rest + 1] : '\0';
    if (c == '=' && next != '=') return true;
    if (std::string("+-*/%^|&").find(c) != std::string::npos && next == '=') return true;
    if ((c == '<' || c == '>') && next == c && rest + 2 < code.size() && code[rest + 2] == '=') return true;
    if ((c == '+' && next == '+') || (c == '-' && next == '-')) return true;
    // A map field's subscript inserts.
    const bool aMap = field == "counters" || field == "notes";
    std::size_t at = rest;
    if (aMap && c == ')') ++at;
    if (aMap && at < code.size() && code[at] == '[') return true;
    // An element of a vector field replaced (`selections[i] = ...`, `selections[i].reset()`).
    if (c == '[') {
        int depth = 0;
        std::size_t close = rest;
        for (; close < code.size(); ++close) {
            if (code[close] == '[') ++depth;
            else if (code[close] == ']' && --depth == 0) break;
        }
        std::size_t then = close + 1;
        while (then < code.size() && code[then] == ' ') ++then;
        if (then + 1 < code.size() && code[then] == '=' && code[then + 1] != '=') return true;
        for (const char* replacing : {".reset(", ".swap(", "->swap("})
            if (code.compare(then, std::char_traits<char>::length(replacing), replacing) == 0) return true;
        return false;
    }
    // A changing member call on the field (through `.`, or `->` of an optional).
    std::size_t call = rest;
    if (c == '.') call += 1;
    else if (c == '-' && next == '>') call += 2;
    else return false;
    for (const char* changing : {"push_back", "emplace_back", "insert", "insert_or_assign", "try_emplace", "erase", "clear",
                                 "reset", "emplace", "swap", "pop_back", "resize", "assign", "pop_front", "push_front",
                                 "append", "replace", "extract", "merge", "emplace_hint"}) {
        const std::size_t length = std::char_traits<char>::length(changing);
        if (code.compare(call, length, changing) != 0 || !wholeWordAt(code, call, length)) continue;
        std::size_t paren = call + length;
        while (paren < code.size() && code[paren] == ' ') ++paren;
        if (paren < code.size() && code[paren] == '(') return true;
    }
    return false;
}

// Where the access chain that ends at `end` (`a.b()->c[i]`) begins.
std::size_t chainStart(const std::string& code, std::size_t end) {
    std::size_t i = end;
    while (i > 0) {
        const char c = code[i - 1];
        if (identifierChar(c) || c == ':' || c == '.') {
            --i;
        } else if (c == '>' && i >= 2 && code[i - 2] == '-') {
            i -= 2;
        } else if (c == ')' || c == ']') {
            const char open = c == ')' ? '(' : '[';
            int depth = 0;
            while (i > 0) {
                --i;
                if (code[i] == c) ++depth;
                else if (code[i] == open && --depth == 0) break;
            }
        } else {
            break;
        }
    }
    return i;
}

// Whether the text before the receiver at `start` writes what follows: `++`/`--`, or a
// reordering algorithm handed it first.
bool writesBefore(const std::string& code, std::size_t start) {
    std::size_t q = start;
    while (q > 0 && (code[q - 1] == ' ' || code[q - 1] == '(' || code[q - 1] == '*')) --q;
    if (q >= 2 && ((code[q - 1] == '+' && code[q - 2] == '+') || (code[q - 1] == '-' && code[q - 2] == '-'))) return true;
    for (const char* algorithm : {"std::sort", "std::stable_sort", "std::reverse", "std::rotate", "std::shuffle", "std::swap",
                                  "std::iter_swap", "std::erase_if", "std::ranges::sort", "std::ranges::stable_sort",
                                  "std::ranges::reverse", "std::exchange", "std::move"}) {
        const std::size_t length = std::char_traits<char>::length(algorithm);
        std::size_t r = start;
        while (r > 0 && code[r - 1] == ' ') --r;
        if (r == 0 || code[r - 1] != '(') continue;
        --r;
        while (r > 0 && code[r - 1] == ' ') --r;
        if (r >= length && code.compare(r - length, length, algorithm) == 0) return true;
    }
    return false;
}

// Whether the field access from `start` to `rest` initialises a reference that may change it
// (`auto& kids = unit.selections;`, not `const auto&`).
bool boundByReference(const std::string& code, std::size_t start, std::size_t rest) {
    if (rest >= code.size() || code[rest] != ';') return false;
    const std::size_t statement = code.find_last_of(";{}", start == 0 ? 0 : start - 1);
    const std::size_t from = statement == std::string::npos || statement >= start ? 0 : statement + 1;
    std::string declaration = code.substr(from, start - from);
    const auto trimEnd = [&] {
        while (!declaration.empty() && std::isspace(static_cast<unsigned char>(declaration.back()))) declaration.pop_back();
    };
    trimEnd();
    if (declaration.empty() || declaration.back() != '=') return false;
    declaration.pop_back();
    trimEnd();
    if (declaration.empty() || !identifierChar(declaration.back())) return false;
    while (!declaration.empty() && identifierChar(declaration.back())) declaration.pop_back();
    trimEnd();
    if (declaration.empty() || declaration.back() != '&') return false;
    return !containsWord(declaration, "const");
}

// The function called by the call whose closing parenthesis is at `close`.
std::pair<std::string, std::size_t> calleeOf(const std::string& code, std::size_t close) {
    int depth = 0;
    std::size_t open = close;
    for (std::size_t i = close + 1; i > 0; --i) {
        if (code[i - 1] == ')') ++depth;
        else if (code[i - 1] == '(' && --depth == 0) {
            open = i - 1;
            break;
        }
    }
    std::size_t end = open;
    while (end > 0 && code[end - 1] == ' ') --end;
    const std::string name = receiverBefore(code, end);
    return {name, end - name.size()};
}

// The direct writes of the fields in `code` on receivers of the tree, as "receiver->field" (or
// "field (through a call)").
std::vector<std::string> treeFieldWrites(const std::string& code, const std::string* header, const std::vector<std::string>& fields) {
    std::vector<std::string> found;
    for (const auto& field : fields) {
        for (std::size_t at = code.find(field); at != std::string::npos; at = code.find(field, at + 1)) {
            if (!wholeWordAt(code, at, field.size())) continue;
            const bool dot = at >= 1 && code[at - 1] == '.';
            const bool arrow = at >= 2 && code[at - 2] == '-' && code[at - 1] == '>';
            if (!dot && !arrow) continue;
            const std::size_t accessEnd = at - (dot ? 1 : 2);
            std::size_t rest = at + field.size();
            while (rest < code.size() && (code[rest] == ' ' || code[rest] == '\t')) ++rest;
            const std::string receiver = receiverBefore(code, accessEnd);
            const std::size_t receiverStart = accessEnd - receiver.size();
            const std::size_t start = chainStart(code, accessEnd);
            const bool bound = boundByReference(code, start, rest);
            if (!bound && !writesTheField(code, rest, field) && !writesBefore(code, start)) continue;
            if (receiver.empty()) {
                // A call's or a subscript's result: the statement, or the called function's
                // declaration, says whether it is the tree's.
                if (accessEnd == 0 || (code[accessEnd - 1] != ')' && code[accessEnd - 1] != ']')) continue;
                const std::size_t statement = code.find_last_of(";{}", accessEnd);
                const std::size_t from = statement == std::string::npos ? 0 : statement + 1;
                bool reached = mentionsTheTree(code.substr(from, accessEnd - from));
                if (!reached && code[accessEnd - 1] == ')') {
                    const auto [callee, at] = calleeOf(code, accessEnd - 1);
                    reached = !callee.empty() && (at == 0 || (code[at - 1] != '.' && code[at - 1] != '>')) &&
                              declaredInTheTree(code, at, callee, header);
                }
                if (reached) found.push_back(field + (bound ? " (bound by reference, through a call)" : " (through a call)"));
                continue;
            }
            if (receiver == "this") continue;
            if (declaredInTheTree(code, receiverStart, receiver, header))
                found.push_back(receiver + (dot ? "." : "->") + field + (bound ? " (bound by reference)" : ""));
        }
    }
    return found;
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
        if (aboveTheCore) {
            // A member's declaration is in the file's header.
            std::string header;
            if (ext == ".cpp") {
                fs::path headerPath = item.path();
                headerPath.replace_extension(".h");
                if (std::ifstream headerIn(headerPath); headerIn) {
                    std::stringstream headerText;
                    headerText << headerIn.rdbuf();
                    header = codeOnly(headerText.str());
                }
            }
            const std::string* members = header.empty() ? nullptr : &header;
            // On a receiver named as a list, or of any name declared as one or reached through one.
            for (const auto& name : detailFields())
                if (memberAccess(code, name, aList, assignment) || !treeFieldWrites(code, members, {name}).empty())
                    found.push_back(rel + ": " + name);
            for (const auto& write : treeFieldWrites(code, members, treeFields())) found.push_back(rel + ": " + write);
        }
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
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

// Direct writes of the tree's fields above the core are found on receivers of the tree's types
// (by pointer, reference, smart pointer, `auto` from the tree, a member declared in the header,
// a call into the tree); the same names on other records, reads and comparisons are not.
TEST(RosterWritePaths, ScannerFindsDirectWritesOfTheTreesFields) {
    struct Case {
        const char* code;
        std::vector<std::string> found;
    };
    const std::vector<Case> cases = {
        {"void f(Selection* unit, const QString& t) { unit->notes = t.toStdString(); }", {"unit->notes"}},
        {"void f(Selection& unit) { unit.name = \"Sergeant\"; }", {"unit.name"}},
        {"void f(Selection& unit) { ++unit.number; }", {"unit.number"}},
        {"void f(Selection& unit, int n) { unit.number += n; }", {"unit.number"}},
        {"void f(ArmyList& l, const std::string& id) {\n  auto* unit = findSelection(l, id);\n  unit->deployed = true;\n}",
         {"unit->deployed"}},
        {"void f(std::shared_ptr<Selection> leader, const Selection& body) { leader->attached = body.id; }", {"leader->attached"}},
        {"void f(Selection& unit) { (*unit.counters)[\"Kills\"] += 1; }", {"unit.counters"}},
        {"void f(Selection& unit) { unit.counters->insert_or_assign(\"Kills\", 1); }", {"unit.counters"}},
        {"void f(std::shared_ptr<ArmyList> list) { list->notes->erase(\"Plan\"); }", {"list->notes"}},
        {"void f(Force& force, std::unique_ptr<Selection> s) { force.selections.push_back(std::move(s)); }",
         {"force.selections"}},
        {"void f(ArmyList& list) { std::stable_sort(list.forces().front()->selections.begin(), e, by); }",
         {"selections (through a call)"}},
        {"void f(ArmyList& list) { list.forces()[0]->name = \"A\"; }", {"name (through a call)"}},
        {"void f(ArmyList& list) { for (const auto& force : list.forces()) force->name = \"A\"; }", {"force->name"}},
        // The open list reached through the documents' cells, as screens and tests reach it.
        {"void f(ListDocuments& d) { auto list = d.editorListCell().value(); list->notes = \"x\"; }", {"list->notes"}},
        {"void f(ListDocuments& d) { auto* unit = d.editorSelectedCell().value(); unit->number = 2; }", {"unit->number"}},
        // A child replaced by subscript, a children vector bound to a reference that changes it,
        // a text appended to, other compound assignments, a value taken out by exchange or move.
        {"void f(Selection& unit, std::unique_ptr<Selection> c) { unit.selections[0] = std::move(c); }", {"unit.selections"}},
        {"void f(Selection& unit) { unit.selections[1].reset(); }", {"unit.selections"}},
        {"void f(Selection& unit) { auto& kids = unit.selections; kids.clear(); }", {"unit.selections (bound by reference)"}},
        {"void f(ArmyList& list) { list.name.append(\" (copy)\"); }", {"list.name"}},
        {"void f(Selection* s) { s->deployed ^= true; s->number <<= 1; }", {"s->deployed", "s->number"}},
        {"void f(Selection& s) { auto old = std::exchange(s.notes, std::nullopt); }", {"s.notes"}},
        {"void f(Selection& unit) { auto kids = std::move(unit.selections); }", {"unit.selections"}},
        // Units reached through a structured binding, a range of a variable of the tree's, or a
        // function declared to return one.
        {"void f(std::map<std::string, Selection*>& byId) { for (auto& [id, unit] : byId) unit->number = 1; }",
         {"unit->number"}},
        {"void f(const std::vector<Selection*>& units) { for (auto* unit : units) unit->deployed = true; }",
         {"unit->deployed"}},
        {"Selection* pick(int i);\nvoid f() { pick(2)->notes = \"x\"; }", {"notes (through a call)"}},
        // Other records with the same field names, reads and comparisons.
        {"void f(Folder& folder) { folder.name = \"New\"; }", {}},
        {"void f(GameRecord& g) { g.notes = text; g.notes.reset(); }", {}},
        {"void f(SelectionEntry& entry) { entry.name = \"X\"; entry.hidden = true; }", {}},
        {"void f(const Selection& unit) { if (unit.name == other) use(unit.notes); }", {}},
        {"void f(Selection& unit) { label = unit.name; n = unit.number + 1; m = unit.counters->size(); }", {}},
        {"void f(Summary& s, const ArmyList& list) { s.points = list.points; }", {}},
        {"void f(const ArmyList& list) { ArmyList::Changes changes; changes.name = list.name; }", {}},
        {"void f(const Selection& unit) { const auto& kids = unit.selections; auto& name = unit.name == a ? b : c; }", {}},
        {"void f(Selection& unit) { if (unit.selections[0] == other) use(unit.selections[1]->name); }", {}},
        {"void f(std::map<std::string, Folder*>& byId) { for (auto& [id, folder] : byId) folder->name = \"x\"; }", {}},
        {"Folder* pick(int i);\nvoid f() { pick(2)->name = \"x\"; }", {}},
        // The fields the passes compute, and the path to the unit's entry.
        {"void f(Selection& unit) { unit.costs = {}; }", {"unit.costs"}},
        {"void f(Selection* unit, const Category& c) { unit->categories->push_back(c); }", {"unit->categories"}},
        {"void f(Selection& unit, std::vector<Profile> p) { unit.profiles = std::move(p); }", {"unit.profiles"}},
        {"void f(std::shared_ptr<Selection> unit) { unit->entryId = \"a::b\"; }", {"unit->entryId"}},
        // The list's own details on receivers of any name, declared as a list or reached through one.
        {"void f(ArmyList& roster) { roster.disposition = \"Siege\"; }", {"disposition"}},
        {"void f(std::shared_ptr<ArmyList> open, UtcTime now) { open->frozenAt = now; }", {"frozenAt"}},
        {"void f(ListDocument& d) { d.list()->disposition = \"Siege\"; }", {"disposition"}},
        {"void f(ArmyListMetadata& m, const ArmyList& l) { m.disposition = l.disposition; m.frozenAt = l.frozenAt; }", {}},
    };
    const fs::path tree = fs::temp_directory_path() / ("tallyhorn-field-writes-" + std::to_string(::getpid()));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].code);
        fs::remove_all(tree);
        fs::create_directories(tree / "ui/editor");
        std::ofstream(tree / "ui/editor/plant.cpp") << cases[i].code << "\n";
        std::vector<std::string> expected;
        for (const auto& write : cases[i].found) expected.push_back("ui/editor/plant.cpp: " + write);
        EXPECT_EQ(writeSitesUnder(tree), expected);
    }
    // A member declared in the file's header; the core's own files may write the fields.
    fs::remove_all(tree);
    fs::create_directories(tree / "ui/editor");
    fs::create_directories(tree / "core/building");
    std::ofstream(tree / "ui/editor/panel.h") << "class Panel {\n  Selection* unit_ = nullptr;\n};\n";
    std::ofstream(tree / "ui/editor/panel.cpp") << "void Panel::f() { unit_->notes = \"x\"; }\n";
    std::ofstream(tree / "core/building/pass.cpp") << "void p(Selection& s) { s.number = 2; }\n";
    EXPECT_EQ(writeSitesUnder(tree), std::vector<std::string>{"ui/editor/panel.cpp: unit_->notes"});
    fs::remove_all(tree);
}

}  // namespace
}  // namespace tallyhorn::test::roster_write_paths
