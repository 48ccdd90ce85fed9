/*
 * Lays out profiles and rules as a column of wrapped labels, built anew on each call with nothing
 * kept between calls. For a Warhammer 40,000 profile the characteristics are split three ways: the
 * range and keywords line, the line of remaining stats, and a label for each description. The two
 * line builders return text only, and an empty result means that no label is made. The other game
 * systems get one label per characteristic instead. Each label belongs to its box and the box to
 * the given parent, so Qt deletes them together.
 */
#include "ui/unit_editor/unit_profile_blocks.h"

#include "app/util/qt_text.h"
#include "core/structure/keyword_display.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/text_style.h"
#include "ui/unit_editor/profile_order.h"
#include "ui/widgets/ui_utils.h"
#include "ui/widgets/wrap_label.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {

namespace {

// A layout asks each wrapped label its height several times a pass, and a unit's stat lines and
// ability texts are most of what the editor shapes: each label keeps its last answers.
QLabel* textLabel(const QString& text, QWidget* parent, bool rich = false, double size = 13, int weight = QFont::Normal) {
    auto* label = new WrapLabel(text, parent);
    label->setTextFormat(rich ? Qt::RichText : Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    TextStyle::apply(label, size, weight);
    return label;
}

// The layout set here is a QVBoxLayout, and wh40kProfiles relies on that when it casts the box's
// layout.
QWidget* column(QWidget* parent, const QString& name) {
    auto* box = new QWidget(parent);
    box->setObjectName(name);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    return box;
}
}  // namespace

// Parts follow the order of the profile's characteristics. The result is plain text: Range 24"
// with Keywords "-" gives just `Range: 24"`.
QString UnitProfileBlocks::firstLine(const Profile& profile) {
    QStringList parts;
    for (const auto& c : profile.characteristics) {
        if (c.name == "Range") parts << QStringLiteral("Range: ") + toQString(c.value);
        else if (c.name == "Keywords" && c.value != "-") parts << QStringLiteral("Keywords: ") + toQString(KeywordDisplay::markValue(c));
    }
    return parts.join(QStringLiteral("  "));
}

// Skips the names that firstLine or the description labels handle, so a name added to one of those
// places must be skipped here too or it shows twice.
QString UnitProfileBlocks::secondLineHtml(const Profile& profile) {
    QStringList parts;
    for (const auto& c : profile.characteristics) {
        if (c.name == "Range" || c.name == "Keywords" || c.name == "Description") continue;
        // A characteristic the data leaves blank (a unit without an invulnerable save) is not a
        // stat of the unit: no bare "InSv:".
        const QString value = toQString(c.value).trimmed();
        if (value.isEmpty()) continue;
        // The name is escaped because the line is shown as rich text, where a "<" in it would be
        // read as markup.
        parts << toQString(c.name).toHtmlEscaped() + QStringLiteral(": ") + UIUtils::ruleDialogHtml(value);
    }
    // Rich text collapses ordinary spaces, so the gap between stats needs non-breaking ones.
    return parts.join(QStringLiteral("&nbsp;&nbsp;"));
}

// With three profiles and firstIsOwn set, the second and third get headings; without it all three
// do. An empty list gives an empty box, not null.
QWidget* UnitProfileBlocks::wh40kProfiles(const std::vector<Profile>& profiles, bool firstIsOwn, QWidget* parent) {
    QWidget* box = column(parent, QStringLiteral("profileBlock"));
    auto* layout = static_cast<QVBoxLayout*>(box->layout());
    for (std::size_t i = 0; i < profiles.size(); ++i) {
        const Profile& p = profiles[i];
        if (i > 0) layout->addSpacing(8);
        if (i > 0 || !firstIsOwn) {
            auto* heading = textLabel(toQString(p.name), box, false, 14, QFont::Bold);
            heading->setObjectName(QStringLiteral("profileHeading"));
            layout->addWidget(heading);
        }
        // Such a profile skips both stat lines, and its description needs no top margin to part it
        // from them.
        const bool descriptionOnly = ProfileOrder::isDescriptionOnly(p);
        if (!descriptionOnly) {
            const QString first = firstLine(p);
            if (!first.isEmpty()) {
                auto* l = textLabel(first, box);
                l->setObjectName(QStringLiteral("profileFirstLine"));
                layout->addWidget(l);
            }
            const QString second = secondLineHtml(p);
            if (!second.isEmpty()) {
                auto* l = textLabel(second, box, true);
                l->setObjectName(QStringLiteral("profileSecondLine"));
                layout->addWidget(l);
            }
        }
        for (const auto& c : p.characteristics) {
            // A description that merely equals the profile's name is left out, since it would only
            // repeat it.
            if (c.name != "Description" || c.value == p.name) continue;
            auto* d = textLabel(UIUtils::ruleDialogHtml(toQString(c.value)), box, true);
            d->setObjectName(QStringLiteral("profileDescription"));
            if (descriptionOnly) d->setContentsMargins(0, 0, 0, 0);
            else d->setContentsMargins(0, 4, 0, 0);
            layout->addWidget(d);
        }
    }
    return box;
}

// Unlike the 40,000 layout, an empty value keeps its row and shows as "-".
QWidget* UnitProfileBlocks::genericProfile(const Profile& profile, bool withHeading, QWidget* parent) {
    QWidget* box = column(parent, QStringLiteral("genericProfile"));
    auto* layout = box->layout();
    if (withHeading) layout->addWidget(textLabel(toQString(profile.name), box, false, 14, QFont::Bold));
    for (const auto& c : profile.characteristics) {
        const QString value = c.name == "Keywords" ? toQString(KeywordDisplay::markValue(c)) : toQString(c.value);
        // The value is appended after arg() has run, so a "%1" inside it stays as text.
        layout->addWidget(textLabel(QStringLiteral("<b>%1:</b> ").arg(toQString(c.name).toHtmlEscaped()) + UIUtils::ruleDialogHtml(value.isEmpty() ? QStringLiteral("-") : value), box, true));
    }
    return box;
}

QWidget* UnitProfileBlocks::rules(const std::vector<Rule>& rules, bool showAll, QWidget* parent) {
    if (!showAll) {
        // Renamed so that both forms of the block answer to the same object name.
        QWidget* chips = UIUtils::buildRules(rules, parent);
        chips->setObjectName(QStringLiteral("rulesBlock"));
        return chips;
    }
    QWidget* box = column(parent, QStringLiteral("rulesBlock"));
    for (const auto& r : rules) {
        auto* name = textLabel(toQString(r.name), box, false, 14, QFont::Bold);
        name->setObjectName(QStringLiteral("ruleName"));
        box->layout()->addWidget(name);
        auto* text = textLabel(UIUtils::ruleDialogHtml(toQString(r.description)), box, true);
        text->setObjectName(QStringLiteral("ruleText"));
        box->layout()->addWidget(text);
    }
    return box;
}

}  // namespace tallyhorn
