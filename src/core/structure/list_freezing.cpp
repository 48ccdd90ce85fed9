/*
 * Builds the texts and the stored state for freezing and unfreezing a list. The frozenAt stamp is
 * the whole state: stampFor makes it, applyTo writes it to the list, and label turns it back into
 * a short local date for the badge and the panel note. refreshMetadata copies the summary from the
 * list, so it has to run after applyTo to pick up the new stamp.
 */
#include "core/structure/list_freezing.h"

#include <ctime>

#include <fmt/format.h>

#include "core/roster/army_list.h"
#include "core/roster/army_list_metadata.h"

namespace tallyhorn {
namespace {

constexpr std::int64_t microsPerSecond = 1000000;
constexpr std::int64_t microsPerDay = 86400 * microsPerSecond;

constexpr const char* weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Rounds towards minus infinity, where plain division rounds towards zero. One microsecond before
// 1970 gives -1 / 1000000 = 0 with a remainder, corrected to -1, so times before 1970 stay in
// their own second and day.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Short weekday, short month and day of the month of the time on the local clock.
std::string localMediumDate(const DateTime& time) {
    int weekday = 0, month = 1, day = 1;
    if (time.isUtc) {
        const auto seconds = static_cast<std::time_t>(floorDiv(time.micros, microsPerSecond));
        std::tm local{};
        // Converts to the machine's time zone, so a stamp from late evening UTC can show the next
        // day. The result goes into the caller's own struct, not a buffer shared between threads.
        localtime_r(&seconds, &local);
        weekday = local.tm_wday;
        // tm_mon counts from 0; adding 1 brings it in line with the month of the other branch.
        month = local.tm_mon + 1;
        day = local.tm_mday;
    } else {
        // A time not marked as UTC is taken as clock time already and is not shifted. Its weekday
        // follows from the day count: day 0 gives (0 + 7 + 4) % 7 = 4, "Thu", and day -1 gives (-1
        // + 7 + 4) % 7 = 3, "Wed".
        const auto fields = time.fields();
        month = fields.month;
        day = fields.day;
        // 1970-01-01 was a Thursday.
        weekday = static_cast<int>(((floorDiv(time.micros, microsPerDay) % 7) + 7 + 4) % 7);
    }
    return fmt::format("{}, {} {}", weekdays[weekday], months[(month - 1) % 12], day);
}

}  // namespace

// The text starts with "Frozen" even for an absent or unreadable stamp, so it cannot tell whether
// a list is frozen.
std::string ListFreezeService::label(const std::optional<std::string>& frozenAt) {
    if (!frozenAt) return "Frozen";
    const auto time = DateTime::parseIso8601(*frozenAt);
    if (!time) return "Frozen";
    return "Frozen " + localMediumDate(*time);
}

// isFrozen is the state before the change, so the texts offer the opposite one. The list name is
// passed as a format argument, which keeps braces in it as plain text.
FreezeDialogTexts ListFreezeService::dialogTexts(bool isFrozen, std::string_view listName) {
    FreezeDialogTexts texts;
    texts.confirm = isFrozen ? "Unfreeze" : "Freeze";
    texts.title = texts.confirm + " List";
    texts.cancel = "Cancel";
    if (isFrozen)
        texts.body = fmt::format(
            "Unfreezing lets \"{}\" be edited again. The next time you open it, its points and options are brought up "
            "to the current game data. This cannot be undone.\n\nTip: duplicate the list first if you want to keep "
            "the frozen version.",
            listName);
    else
        texts.body = fmt::format(
            "Freezing keeps \"{}\" exactly as it is now. Game data updates and points hotfixes skip it, and it opens "
            "read-only until you unfreeze it.\n\nStratagems and rules text shown with the list always follow the "
            "current reference data.",
            listName);
    return texts;
}

std::optional<std::string> ListFreezeService::stampFor(bool frozen, const DateTime& nowUtc) {
    if (!frozen) return std::nullopt;
    return nowUtc.toIso8601();
}

// Freezing a list again overwrites its earlier stamp with the new time.
std::optional<std::string> ListFreezeService::applyTo(ArmyList& list, bool frozen, const DateTime& nowUtc) {
    list.frozenAt = stampFor(frozen, nowUtc);
    return list.frozenAt;
}

bool ListFreezeService::refreshMetadata(std::vector<ArmyListMetadata>& entries, const ArmyList& list) {
    for (auto& entry : entries) {
        if (entry.id != list.id) continue;
        auto fresh = ArmyListMetadata::fromArmyList(list);
        // Must be read before the entry is replaced below. Keeping the old time means that
        // freezing does not show up as an edit.
        fresh.lastModified = entry.lastModified;
        entry = std::move(fresh);
        return true;
    }
    return false;
}

// Here frozen is the state after the change, the reverse of isFrozen in dialogTexts.
std::string ListFreezeService::changeLogLine(std::string_view listId, bool frozen) {
    return fmt::format("List {}: {}", frozen ? "frozen" : "unfrozen", listId);
}

std::string ListFreezeService::panelNote(const std::optional<std::string>& frozenAt) {
    return label(frozenAt) + ". Units and points stay as they were. Rules and stratagems show the current reference data.";
}

}  // namespace tallyhorn
