/*
 * Cleans names and note texts for storage, and copies and adjusts counters; counterNameForm builds
 * on nameForm and supplies the base of a duplicated counter's key.
 */
#include "core/roster/counters_notes.h"

#include "core/util/text_sanitization_utils.h"

namespace tallyhorn {

std::string CountersNotes::nameForm(std::string_view name) {
    return TextSanitizationUtils::sanitizeText(name, maxNameLength, /*allowNewlines=*/false, /*trim=*/true);
}

std::string CountersNotes::counterNameForm(std::string_view name) {
    std::string out = nameForm(name);
    // Erasing one colon and searching again from the same spot also collapses longer runs: "a:::b"
    // becomes "a::b", then "a:b".
    for (auto at = out.find("::"); at != std::string::npos; at = out.find("::", at)) out.erase(at, 1);
    return out;
}

std::string CountersNotes::noteForm(std::string_view text, bool trim) {
    return TextSanitizationUtils::sanitizeText(text, maxNoteLength, /*allowNewlines=*/true, trim);
}

void CountersNotes::duplicateCounter(std::optional<CounterMap>& counters, std::string_view name) {
    if (!counters) return;
    const std::int64_t* value = counters->find(name);
    if (!value) return;
    // Read out before set changes the map, since the pointer may not survive an insertion.
    std::int64_t copied = *value;
    std::string key = copyKey(*counters, counterNameForm(name));
    counters->set(std::move(key), copied);
}

void CountersNotes::incrementBy(CounterMap& counters, std::string key, std::int64_t delta) {
    const std::int64_t* current = counters.find(key);
    counters.set(std::move(key), (current ? *current : 0) + delta);
}

}  // namespace tallyhorn
