/*
 * Shows two name fields with character counters and stores what is typed in them. Text passes
 * through one cleaning step before either way of saving, and the cleaned form goes back into the
 * field so that the screen shows what was handed to the store. Enter saves one field silently,
 * while the button runs a coroutine that saves both in turn and shows a message. The coroutine
 * works on local copies once it has started waiting, since the widget may be gone by then.
 */
#include "ui/settings/player_information_section.h"
#include "ui/theme/role_widgets.h"

#include "app/settings/preference_store.h"
#include "app/settings/prefs.h"
#include "app/util/error_text.h"
#include "core/util/log.h"
#include "ui/settings/preference_sections.h"
#include "ui/settings/settings_screen_state.h"
#include "ui/theme/app_colors.h"
#include "ui/base/app_snackbar.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/text_style.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <chrono>
#include <stdexcept>

namespace tallyhorn {
namespace {

// Tab, line feed and carriage return (0x09, 0x0A, 0x0D) are left out of the ranges: the tab is
// kept, and sanitizeText turns the other two into blanks.
bool isRemovedControl(char16_t c) { return c <= 0x08 || c == 0x0B || c == 0x0C || (c >= 0x0E && c <= 0x1F); }

// Puts the cleaned text back only when it differs, so the caret stays where it is otherwise.
void writeBack(QLineEdit* field, const QString& cleaned) {
    if (field->text() != cleaned) field->setText(cleaned);
}

}  // namespace

// The order matters: addField appends to the layout, so that must be installed first, and
// loadPlayerInfo writes to both fields, so it comes last.
PlayerInformationSection::PlayerInformationSection(SettingsScreenState& state, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("playerInformationSettings"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(settingsui::helpText(QStringLiteral("This information will be included in WTC text exports."), this));
    layout->addSpacing(16);
    playerName_ = addField(QStringLiteral("Player Name"), QStringLiteral("Enter your name"), QStringLiteral("player_name_field"));
    layout->addSpacing(16);
    teamName_ = addField(QStringLiteral("Team Name"), QStringLiteral("Enter your team name"), QStringLiteral("team_name_field"));
    layout->addSpacing(24);
    auto* save = new QPushButton(QStringLiteral("Save Player Information"), this);
    save->setObjectName(QStringLiteral("savePlayerInformationButton"));
    save->setCursor(Qt::PointingHandCursor);
    layout->addWidget(save, 0, Qt::AlignHCenter);
    connect(save, &QPushButton::clicked, this, [this] { savePlayerInfo().detach(); });

    // Enter (the done action) stores that field alone, without a message.
    connect(playerName_, &QLineEdit::returnPressed, this, [this] { saveField(playerName_, Prefs::playerName.key); });
    connect(teamName_, &QLineEdit::returnPressed, this, [this] { saveField(teamName_, Prefs::teamName.key); });
    state.addTextField(playerName_);
    state.addTextField(teamName_);
    loadPlayerInfo();
}

// Builds label, field and counter in a box of their own and appends the box to the section's
// layout. The cast relies on the constructor having installed a QVBoxLayout.
QLineEdit* PlayerInformationSection::addField(const QString& label, const QString& hint, const QString& name) {
    auto* box = new QWidget(this);
    box->setObjectName(name + QStringLiteral("_box"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* title = new SecondaryLabel(label, box);
    title->setProperty("secondary", true);
    TextStyle::apply(title, 12);
    column->addWidget(title);
    auto* field = new QLineEdit(box);
    field->setObjectName(name);
    field->setAccessibleName(label);
    field->setPlaceholderText(hint);
    // Qt counts UTF-16 units here, the same measure sanitizeText and the counter use.
    field->setMaxLength(maxLength);
    title->setBuddy(field);
    column->addWidget(field);
    // The character counter under the field, as the length limit shows it.
    auto* counter = new QLabel(box);
    counter->setObjectName(name + QStringLiteral("_counter"));
    counter->setAlignment(Qt::AlignRight);
    TextStyle::apply(counter, 12);
    AppTheme::styleWith(counter, [] { return QStringLiteral("color: %1; background: transparent;")
                               .arg(AppTheme::css(AppTheme::mutedTextOn(AppColors::cardBackground()))); });
    auto count = [field, counter] { counter->setText(QStringLiteral("%1/%2").arg(field->text().size()).arg(maxLength)); };
    // Nothing has changed yet, so the signal has not fired; this call shows the starting "0/100".
    // Later setText calls that change the text update the counter through textChanged.
    count();
    connect(field, &QLineEdit::textChanged, counter, count);
    column->addWidget(counter);
    static_cast<QVBoxLayout*>(layout())->addWidget(box);
    return field;
}

// Works in three steps whose order counts: replace or drop characters, cut to the limit, then trim
// the end. "Ann\r\nLee " becomes "Ann  Lee" with two blanks, one for each line-break character.
QString PlayerInformationSection::sanitizeText(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (isRemovedControl(c)) continue;  // NUL included
        out.append(c == u'\n' || c == u'\r' ? QChar(u' ') : ch);
    }
    if (out.size() > maxLength) {
        // Cutting between the halves of a surrogate pair would leave a broken character.
        qsizetype keep = maxLength;
        // With 99 plain letters followed by an emoji the text has 101 units; unit 99 is the
        // emoji's first half, so 99 units are kept instead of 100.
        if (out.at(keep - 1).isHighSurrogate()) --keep;
        out.truncate(keep);
    }
    // Trimming follows the cut because the cut can expose a blank: 99 letters, a blank and more
    // text are cut to 100 units and end up as 99.
    qsizetype end = out.size();
    while (end > 0 && out.at(end - 1).isSpace()) --end;
    out.truncate(end);
    return out;
}

// Runs inside the constructor, so a failing read is logged here instead of stopping the section
// from being built. If the second read fails, the first field stays filled.
void PlayerInformationSection::loadPlayerInfo() {
    try {
        const PreferenceStore& store = PreferenceStore::to();
        playerName_->setText(store.get(Prefs::playerName));
        teamName_->setText(store.get(Prefs::teamName));
    } catch (...) {
        Log::error("Error loading player info: " + describeCurrentError());
    }
}

// The save is detached, so its outcome is not reported to the user here.
void PlayerInformationSection::saveField(QLineEdit* field, const char* key) {
    const QString cleaned = sanitizeText(field->text());
    writeBack(field, cleaned);
    settingsui::savePreference(key, cleaned).detach();
}

// Both texts are read and written back before the first co_await, while the widget is still there.
// The saves run one after the other: if the first throws, the second is not started and the error
// message appears.
Future<void> PlayerInformationSection::savePlayerInfo() {
    try {
        const QString player = sanitizeText(playerName_->text());
        const QString team = sanitizeText(teamName_->text());
        writeBack(playerName_, player);
        writeBack(teamName_, team);
        // Nothing below touches the widget: it may be closed while the store saves.
        Future<void> playerSaved = settingsui::savePreference(Prefs::playerName.key, player);
        co_await playerSaved;
        Future<void> teamSaved = settingsui::savePreference(Prefs::teamName.key, team);
        co_await teamSaved;
        // The store completes a failed write too; only a write that landed is "saved".
        if (PreferenceStore::to().lastSaveFailed()) throw std::runtime_error("the settings file could not be written");
        AppSnackbar::show(QStringLiteral("Success"), QStringLiteral("Player information saved"), std::chrono::seconds(2));
    } catch (...) {
        Log::error("Error saving player info: " + describeCurrentError());
        AppSnackbar::error(QStringLiteral("Error"), QStringLiteral("Failed to save player information"));
    }
}

}  // namespace tallyhorn
