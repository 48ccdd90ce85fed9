/*
 * Shows the weapons of a calculation as controls and feeds clicks back. Variant and include clicks
 * go through apply(), which changes calc_ at once and queues rebuild() followed by changed_.
 * Clicks on characteristics and keywords change nothing here: they call the functions in
 * handlers_, which have to make the edit. rebuild() discards the whole content and makes it again
 * from calc_, with focusKey_ carrying the keyboard focus from a used control to its replacement.
 * The constructor sets up only the empty frame, so weapons appear after the first rebuild().
 */
#include "ui/dice/mathhammer_weapon_table.h"

#include "app/util/qt_text.h"
#include "core/dice/mathhammer_calculation.h"
#include "core/dice/mathhammer_display.h"
#include "core/dice/mathhammer_edits.h"
#include "core/dice/mathhammer_weapons.h"
#include "core/gamedata/game_data_ids.h"
#include "core/util/text_utils.h"
#include "ui/dice/mathhammer_style.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/layout_utils.h"
#include "ui/theme/text_style.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/ui_utils.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {
namespace {

// The characteristic columns a profile row may show, in their fixed order.
std::vector<std::string> columnOrder(bool isRanged) {
    // These are matched exactly against the characteristic names in the data. The ranged flag
    // picks BS or WS, so a row never shows both.
    return {"Name", "Range", "A", isRanged ? "BS" : "WS", "S", "AP", "D", "Type", "Ld"};
}

bool hasCharacteristic(const Profile& p, const std::string& name) {
    return std::any_of(p.characteristics.begin(), p.characteristics.end(), [&](const Characteristic& c) { return c.name == name; });
}

// A column is kept when at least one of the profiles has it. For a group of variants this is the
// union, so the row keeps the same columns whichever variant is chosen.
std::vector<std::string> columnsOf(const std::vector<Profile>& profiles, bool isRanged) {
    std::vector<std::string> out;
    for (const std::string& name : columnOrder(isRanged))
        if (std::any_of(profiles.begin(), profiles.end(), [&](const Profile& p) { return hasCharacteristic(p, name); }))
            out.push_back(name);
    return out;
}

// A characteristic part drawn with the game data's light markup.
QString richPart(const std::string& text) {
    QString html;
    for (const StyledSpan& span : TextUtils::parseRichText(text)) {
        // Escaped before the tags go round it, so that a "<" in the data is shown as a character
        // and doesn't start a tag.
        QString run = toQString(span.text).toHtmlEscaped();
        if (span.style == SpanStyle::bold) run = QStringLiteral("<b>") + run + QStringLiteral("</b>");
        else if (span.style == SpanStyle::italic) run = QStringLiteral("<i>") + run + QStringLiteral("</i>");
        html += run;
    }
    return html;
}

// A stretch factor used by both the header and the cells, which is what keeps them in line. With
// the six header columns Range gets 10 of 50 parts, a fifth of the stretch, and each other column
// 8.
int columnWeight(const std::string& name) { return name == "Range" ? 10 : 8; }

// A characteristic cell: a click or Enter/Space opens its edit.
class CharacteristicCell : public QWidget {
public:
    CharacteristicCell(std::function<void()> onTap, QWidget* parent) : QWidget(parent), onTap_(std::move(onTap)) {
        setCursor(Qt::PointingHandCursor);
        // Tab reaches the cell, but a mouse click doesn't move the focus to it.
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    // The press is taken so that the release comes back here.
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) event->accept();
        else QWidget::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // The release arrives here even when the pointer has left the cell, so the position is
        // checked: letting go outside cancels the click, as on a button.
        if (onTap_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            event->accept();
            tap();
            return;
        }
        QWidget::mouseReleaseEvent(event);
    }
    void keyPressEvent(QKeyEvent* event) override {
        // Qt reports the main Return key and the keypad's Enter as different keys, hence both.
        // Other keys go to the base class so that they can travel on to the parent.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) tap();
        else QWidget::keyPressEvent(event);
    }

private:
    void tap() {
        // The edit may rebuild the table; let this event return first.
        auto onTap = onTap_;
        // The row is the context of the queued call, so Qt drops the call if the row is destroyed
        // first. The function was copied because the cell itself may be gone by the time it runs.
        QMetaObject::invokeMethod(parentWidget(), [onTap] { if (onTap) onTap(); }, Qt::QueuedConnection);
    }
    std::function<void()> onTap_;
};

}  // namespace

MathhammerWeaponTable::MathhammerWeaponTable(MathhammerCalculation& calc, std::function<void()> changed, QWidget* parent)
    : QFrame(parent), calc_(calc), changed_(std::move(changed)) {
    setObjectName(QStringLiteral("mathhammer.weapons"));
    // Has to follow setObjectName(), because card() builds its selector from the name at this
    // moment.
    mathhammer_style::card(this);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(12, 10, 12, 10);
}

// The change is made before this returns, and only the redraw waits. changed_ runs after
// rebuild(), so whoever listens finds the table already in step with calc_. With the table as
// context, the queued part is dropped if the table is destroyed first.
void MathhammerWeaponTable::apply(std::function<void()> change, QString focusKey) {
    change();
    focusKey_ = std::move(focusKey);
    // After the control's own signal has returned: the rebuild replaces it.
    QMetaObject::invokeMethod(this, [this] {
        rebuild();
        if (changed_) changed_();
    }, Qt::QueuedConnection);
}

QWidget* MathhammerWeaponTable::includeBox(bool included, const QString& focusKey, std::function<void(bool)> onChange, QWidget* parent) {
    auto* box = new QCheckBox(parent);
    box->setObjectName(QStringLiteral("mathhammer.include"));
    box->setProperty("focusKey", focusKey);
    box->setChecked(included);
    box->setFixedSize(28, 28);
    box->setToolTip(included ? QStringLiteral("Included, tap to exclude") : QStringLiteral("Excluded, tap to include"));
    box->setAccessibleName(box->toolTip());
    // The click flips the state captured when the box was built and doesn't ask the box. A box is
    // meant for one click: the rebuild queued by apply() replaces it with one built from the new
    // state.
    connect(box, &QCheckBox::clicked, this, [this, included, onChange, focusKey] {
        apply([onChange, included] { onChange(!included); }, focusKey);
    });
    return box;
}

QWidget* MathhammerWeaponTable::buildCharacteristicRow(const Profile& profile, const std::vector<std::string>& columns, QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("mathhammer.characteristics"));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 2, 0, 2);
    for (const std::string& name : columns) {
        // The edits are passed along with the profile, so the cell can show an edited value. The
        // formatting of Range is for display only: the edit handler receives the profile and the
        // name, not this text.
        std::string value = characteristicValue(profile, name, calc_.modifiedCharacteristics);
        if (name == "Range") value = formatRangeDisplay(value);
        const bool modified = isCharacteristicModified(profile, name, calc_.modifiedCharacteristics);
        // Profile and name are copied into the function, so it doesn't depend on the lists this
        // row was built from. handlers_ is read at the click, so a handler set after the build
        // still works, and an unset one makes the click do nothing.
        auto* cell = new CharacteristicCell(
            [this, profile, name] { if (handlers_.editCharacteristic) handlers_.editCharacteristic(profile, name); }, row);
        cell->setObjectName(QStringLiteral("mathhammer.characteristic"));
        cell->setProperty("characteristic", toQString(name));
        auto* cv = new QVBoxLayout(cell);
        cv->setContentsMargins(0, 0, 0, 0);
        cv->setSpacing(2);
        // One value may come back as several parts, which are stacked as separate labels within
        // the cell.
        for (const std::string& part : characteristicCellParts(value, modified)) {
            auto* l = new QLabel(richPart(part), cell);
            l->setObjectName(QStringLiteral("mathhammer.characteristicPart"));
            l->setTextFormat(Qt::RichText);
            // A rich-text label takes mouse presses for its text; the cell is what a click means.
            l->setAttribute(Qt::WA_TransparentForMouseEvents);
            AppTheme::styleWith(l, [] { return QStringLiteral("QLabel { background: %1; color: %2; border-radius: 4px; padding: 2px 4px; }")
                                 .arg(AppTheme::css(AppColors::secondaryCardBackground()),
                                      AppTheme::css(AppTheme::readable(AppColors::primaryText(), AppColors::secondaryCardBackground()))); });
            cv->addWidget(l);
        }
        h->addWidget(cell, columnWeight(name));
    }
    return row;
}

// The row runs from printed keywords through added ones to the button for adding more. That button
// is there even when the profile has no keywords.
QWidget* MathhammerWeaponTable::buildKeywordsRow(const Profile& profile, QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("mathhammer.weaponKeywords"));
    auto* flow = new FlowLayout(row, 4, 4);
    flow->setContentsMargins(0, 0, 0, 0);
    // The modified characteristics are passed in because taking away a printed keyword is itself
    // an edit of this value.
    const std::vector<std::string> printed =
        printedKeywordList(characteristicValue(profile, "Keywords", calc_.modifiedCharacteristics));
    // Bare properties without a selector, so that each kind of chip can wrap them in its own rule
    // with its own border. Both borders are 1px, one of them transparent, so the two kinds keep
    // the same size. The colours are read now and stay until the row is built again.
    const QString chipCss = QStringLiteral("background: %1; color: %2; border-radius: 8px; padding: 2px 6px;")
                                .arg(AppTheme::css(AppColors::chipBackground()), AppTheme::css(mathhammer_style::chipText()));
    for (const std::string& k : printed) {
        // A printed keyword can be taken away to see the weapon without it (an edit of its
        // keywords, undone by adding it again).
        auto* chip = new QToolButton(row);
        chip->setObjectName(QStringLiteral("mathhammer.printedKeyword"));
        // Keeps the plain keyword, since the visible text also carries the cross.
        chip->setProperty("keyword", toQString(k));
        chip->setText(UIUtils::buttonText(toQString(k)) + QStringLiteral(" ✕"));
        chip->setToolTip(QStringLiteral("Remove ") + toQString(k));
        chip->setAccessibleName(chip->toolTip());
        TextStyle::apply(chip, 11);
        chip->setStyleSheet(QStringLiteral("QToolButton { %1 border: 1px solid transparent; }").arg(chipCss));
        connect(chip, &QToolButton::clicked, this, [this, profile, k] {
            // Queued because the handler may lead to a rebuild, which replaces this chip while its
            // clicked signal is still being delivered.
            QMetaObject::invokeMethod(this, [this, profile, k] { if (handlers_.removePrintedKeyword) handlers_.removePrintedKeyword(profile, k); },
                                      Qt::QueuedConnection);
        });
        flow->addWidget(chip);
    }
    // Looked up with find(), which, unlike operator[], adds no empty entry for a profile without
    // added keywords.
    const auto added = calc_.addedKeywords.find(profileKey(profile));
    if (added != calc_.addedKeywords.end())
        for (const std::string& k : rowAddedKeywords(printed, added->second)) {
            auto* chip = new QToolButton(row);
            chip->setObjectName(QStringLiteral("mathhammer.addedKeyword"));
            chip->setProperty("keyword", toQString(k));
            // The asterisk, together with the accent border, tells an added keyword from a printed
            // one.
            chip->setText(UIUtils::buttonText(toQString(k)) + QStringLiteral("* ✕"));
            chip->setToolTip(QStringLiteral("Remove ") + toQString(k));
            TextStyle::apply(chip, 11);
            chip->setStyleSheet(QStringLiteral("QToolButton { %1 border: 1px solid %2; }").arg(chipCss, AppTheme::css(AppColors::accentColor())));
            connect(chip, &QToolButton::clicked, this, [this, profile, k] {
                QMetaObject::invokeMethod(this, [this, profile, k] { if (handlers_.removeKeyword) handlers_.removeKeyword(profile, k); },
                                          Qt::QueuedConnection);
            });
            flow->addWidget(chip);
        }
    auto* add = new QToolButton(row);
    add->setObjectName(QStringLiteral("mathhammer.addKeyword"));
    add->setText(QStringLiteral("⊕"));
    add->setToolTip(QStringLiteral("Add weapon keyword"));
    add->setAccessibleName(add->toolTip());
    add->setAutoRaise(true);
    connect(add, &QToolButton::clicked, this, [this, profile] {
        QMetaObject::invokeMethod(this, [this, profile] { if (handlers_.openKeywords) handlers_.openKeywords(profile); }, Qt::QueuedConnection);
    });
    flow->addWidget(add);
    return row;
}

void MathhammerWeaponTable::rebuild() {
    // The old content is hidden at once so that it takes no room beside the new one, and is
    // deleted only when control is back in the event loop, in case one of its controls is still
    // handling an event.
    if (content_) {
        content_->hide();
        content_->deleteLater();
    }
    content_ = new QWidget(this);
    layout()->addWidget(content_);
    auto* v = new QVBoxLayout(content_);
    v->setContentsMargins(0, 0, 0, 0);
    const bool ranged = calc_.isRanged;
    // Only profiles of the current type count, so a unit with melee weapons alone gets the message
    // in ranged mode.
    const bool any = std::any_of(calc_.weaponProfiles.begin(), calc_.weaponProfiles.end(),
                                 [&](const Profile& p) { return weaponTypeMatches(p, ranged); });
    if (!any) {
        auto* none = new QLabel(QStringLiteral("No ") + (ranged ? QStringLiteral("ranged") : QStringLiteral("melee")) +
                                    QStringLiteral(" weapons found"),
                                content_);
        none->setObjectName(QStringLiteral("mathhammer.noWeaponsOfType"));
        none->setAlignment(Qt::AlignCenter);
        v->addWidget(none);
        return;
    }
    // Used by reference during this pass only. The click functions below copy indices, keys and
    // profiles, so they don't rely on the reference staying valid.
    const WeaponGrouping& grouping = calc_.grouping();
    auto* title = new QLabel((ranged ? QStringLiteral("Ranged") : QStringLiteral("Melee")) + QStringLiteral(" Weapon Profiles"), content_);
    TextStyle::apply(title, 15, QFont::Bold);
    v->addWidget(title);
    auto* header = new QWidget(content_);
    auto* hh = new QHBoxLayout(header);
    hh->setContentsMargins(0, 0, 0, 0);
    for (const char* h : {"Range", "A", ranged ? "BS" : "WS", "S", "AP", "D"}) {
        auto* l = new QLabel(QString::fromUtf8(h), header);
        TextStyle::apply(l, 12, QFont::Bold);
        hh->addWidget(l, columnWeight(h));
    }
    v->addWidget(header);
    // Read once per rebuild, so a change of width shows in the arrangement only after the next
    // rebuild.
    const bool wide = isWideLayout(this);
    const std::set<std::string>& excluded = calc_.excludedProfileKeys;
    QWidget* focusTarget = nullptr;
    // Tags a control with its key and notes it if it is the one last used. The focus itself is set
    // at the end, when the content is complete.
    auto remember = [&](QWidget* w, const QString& key) {
        w->setProperty("focusKey", key);
        if (key == focusKey_) focusTarget = w;
    };

    for (std::size_t g = 0; g < grouping.profileGroups.size(); ++g) {
        const std::vector<Profile>& group = grouping.profileGroups[g];
        int chosen = calc_.selectedVariant(static_cast<int>(g));
        // A stored choice that doesn't fit the group falls back to the first variant: 2 in a group
        // of two becomes 0. The group must hold at least one profile for that.
        if (chosen < 0 || chosen >= static_cast<int>(group.size())) chosen = 0;
        const Profile& variant = group[static_cast<std::size_t>(chosen)];
        auto* block = new QWidget(content_);
        block->setObjectName(QStringLiteral("mathhammer.weaponGroup"));
        auto* bv = new QVBoxLayout(block);
        bv->setContentsMargins(0, 4, 0, 4);
        auto* name = new QLabel(toQString(profileDisplayName(variant, calc_.profileCounts, true)), block);
        name->setObjectName(QStringLiteral("mathhammer.weaponName"));
        TextStyle::apply(name, 13, QFont::Bold);
        auto* choices = new QWidget(block);
        auto* flow = new FlowLayout(choices, 8, 4);
        flow->setContentsMargins(0, 0, 0, 0);
        // In the wide layout the name flows on one line with the variants and the include box.
        // Otherwise it goes into the block first and so stands above them.
        if (wide) flow->addWidget(name);
        else bv->addWidget(name);
        auto* buttons = new QButtonGroup(choices);
        for (std::size_t i = 0; i < group.size(); ++i) {
            auto* radio = new QRadioButton(toQString(profileVariantLabel(group[i])), choices);
            radio->setObjectName(QStringLiteral("mathhammer.variant"));
            radio->setChecked(static_cast<int>(i) == chosen);
            TextStyle::apply(radio, 12, static_cast<int>(i) == chosen ? QFont::Bold : QFont::Normal);
            buttons->addButton(radio);
            // Names a position, not a weapon: "variant:1:2" is the third variant of the second
            // group. The focus finds its way back as long as the change leaves the order of the
            // groups alone.
            const QString key = QStringLiteral("variant:%1:%2").arg(g).arg(i);
            remember(radio, key);
            const int gi = static_cast<int>(g), vi = static_cast<int>(i);
            connect(radio, &QRadioButton::clicked, this, [this, gi, vi, key] {
                apply([this, gi, vi] { calc_.selectVariant(gi, vi); }, key);
            });
            flow->addWidget(radio);
        }
        std::vector<std::string> keys;
        for (const Profile& p : group) keys.push_back(profileKey(p));
        // One box stands for the whole group and is checked while at least one variant is
        // included. With two variants and one excluded it shows checked; a click then excludes
        // both, and the next click includes both.
        const bool included = std::any_of(keys.begin(), keys.end(), [&](const std::string& k) { return !excluded.count(k); });
        const QString boxKey = QStringLiteral("include-group:%1").arg(g);
        QWidget* box = includeBox(included, boxKey, [this, keys](bool include) {
            for (const std::string& k : keys) {
                if (include) calc_.excludedProfileKeys.erase(k);
                else calc_.excludedProfileKeys.insert(k);
            }
        }, choices);
        remember(box, boxKey);
        flow->addWidget(box);
        bv->addWidget(choices);
        // The columns come from the whole group, but the values only from the chosen variant.
        bv->addWidget(buildCharacteristicRow(variant, columnsOf(group, ranged), block));
        bv->addWidget(buildKeywordsRow(variant, block));
        v->addWidget(block);
        v->addSpacing(12);
    }
    // Profiles outside the groups have no variants to choose from, so each gets a name, an include
    // box and its own rows.
    for (const Profile& p : grouping.ungroupedProfiles) {
        auto* block = new QWidget(content_);
        block->setObjectName(QStringLiteral("mathhammer.weapon"));
        auto* bv = new QVBoxLayout(block);
        bv->setContentsMargins(0, 4, 0, 4);
        auto* line = new QHBoxLayout();
        auto* name = new QLabel(toQString(profileDisplayName(p, calc_.profileCounts)), block);
        name->setObjectName(QStringLiteral("mathhammer.weaponName"));
        TextStyle::apply(name, 13, QFont::Bold);
        // The name takes all the spare width, which pushes the box to the right edge.
        line->addWidget(name, 1);
        const std::string key = profileKey(p);
        // Built from the profile's key and not from its position, so it still matches if the
        // profiles change order.
        const QString boxKey = QStringLiteral("include:") + toQString(key);
        // The set lists what is left out, so a profile not named in it counts as included.
        QWidget* box = includeBox(!excluded.count(key), boxKey, [this, key](bool include) {
            if (include) calc_.excludedProfileKeys.erase(key);
            else calc_.excludedProfileKeys.insert(key);
        }, block);
        remember(box, boxKey);
        line->addWidget(box);
        bv->addLayout(line);
        bv->addWidget(buildCharacteristicRow(p, columnsOf({p}, ranged), block));
        bv->addWidget(buildKeywordsRow(p, block));
        v->addWidget(block);
        v->addSpacing(12);
    }
    // The key is cleared after use, so a later rebuild that doesn't come from a click here won't
    // pull the focus back to this control.
    if (focusTarget) focusTarget->setFocus();
    focusKey_.clear();
}

}  // namespace tallyhorn
