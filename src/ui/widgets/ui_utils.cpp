/*
 * Turns rule and keyword data into clickable chips and into the dialog that explains them. A click
 * on a chip ends in showRuleDialog, which renders its text through ruleDialogHtml. Rule chips
 * carry their description from the start, while keyword chips look theirs up at the click, from
 * the nearest source to the widest. Nothing is stored between calls: what a chip needs later lives
 * in its click handler.
 */
#include "ui/widgets/ui_utils.h"

#include "app/util/qt_text.h"
#include "core/roster/selection.h"
#include "core/structure/keyword_display.h"
#include "core/util/log.h"
#include "core/util/text_utils.h"
#include "ui/theme/app_colors.h"
#include "ui/base/app_root.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/text_style.h"
#include "ui/widgets/flow_layout.h"

#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace tallyhorn {

// The order of steps matters. The text is parsed first, so the parser sees the raw markers; each
// run is then escaped, so a literal "<" cannot act as a tag; the tags are added last, so they are
// not escaped themselves.
QString UIUtils::ruleDialogHtml(const QString& description) {
    QString text = description.isEmpty() ? QStringLiteral("No description available.") : description;
    text.replace(QChar(0x2018), QLatin1Char('\'')).replace(QChar(0x2019), QLatin1Char('\''));
    text.replace(QChar(0x201C), QLatin1Char('"')).replace(QChar(0x201D), QLatin1Char('"'));
    QString html;
    for (const StyledSpan& span : TextUtils::parseRichText(toStdString(text))) {
        // Line breaks are replaced after escaping, or the inserted break tag would show as text:
        // "a<b", a newline and "c" become "a&lt;b<br>c".
        QString run = toQString(span.text).toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
        switch (span.style) {
        case SpanStyle::bold: run = QStringLiteral("<b>") + run + QStringLiteral("</b>"); break;
        case SpanStyle::italic: run = QStringLiteral("<i>") + run + QStringLiteral("</i>"); break;
        default: break;
        }
        html += run;
    }
    return html;
}

// Returns at once with the dialog open, without waiting for an answer. The dialog deletes itself
// when closed, so a caller must not delete it or use the pointer after that. Without a parent it
// hangs on the app root, if there is one.
QDialog* UIUtils::showRuleDialog(QWidget* parent, const QString& description, const QString& name) {
    AppRoot* root = AppRoot::current();
    auto* dialog = new QDialog(parent ? parent : root);
    dialog->setObjectName(QStringLiteral("ruleDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setMinimumWidth(280);
    dialog->setMaximumWidth(760);
    AppTheme::styleWith(dialog, [] {
        // The selector names the object, so the border and background stay off the widgets inside;
        // the name here and the one set above must change together.
        return QStringLiteral("QDialog#ruleDialog { background: %1; border: 1px solid %2; border-radius: 8px; }")
            .arg(AppTheme::css(AppColors::cardBackground()), AppTheme::css(AppColors::tooltipBorder()));
    });
    auto* layout = new QVBoxLayout(dialog);
    auto* title = new QLabel(name, dialog);
    title->setObjectName(QStringLiteral("ruleDialogTitle"));
    TextStyle::apply(title, 16, QFont::Bold);
    layout->addWidget(title);
    auto* scroll = new QScrollArea(dialog);
    scroll->setWidgetResizable(true);
    // Made without a parent because the scroll area takes ownership in setWidget. As the area is
    // resizable, the label follows its width, wraps there and scrolls when it is too tall.
    auto* body = new QLabel(ruleDialogHtml(description));
    body->setObjectName(QStringLiteral("ruleDialogBody"));
    // Set explicitly: automatic detection could take a text without tags for plain and show its
    // escaped characters as entities.
    body->setTextFormat(Qt::RichText);
    body->setWordWrap(true);
    body->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    TextStyle::apply(body, 14);
    scroll->setWidget(body);
    layout->addWidget(scroll, 1);
    auto* close = new QPushButton(QStringLiteral("Close"), dialog);
    close->setProperty("flat", true);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    layout->addWidget(close, 0, Qt::AlignRight);
    if (root) root->addModal(dialog, false);
    dialog->open();
    return dialog;
}

QWidget* UIUtils::buildRules(const std::vector<Rule>& rules, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("ruleChips"));
    // No rules still give a widget, empty and without a layout, so the caller need not check for
    // null.
    if (rules.empty()) return box;
    auto* flow = new FlowLayout(box, 4, 4);
    for (const Rule& rule : rules) {
        auto* chip = new QPushButton(buttonText(toQString(rule.name)), box);
        chip->setObjectName(QStringLiteral("ruleChip"));
        chip->setCursor(Qt::PointingHandCursor);
        AppTheme::styleWith(chip, [] { return QStringLiteral("QPushButton { background: transparent; color: %1; border: 1.5px solid %1; border-radius: 4px; padding: 4px 8px; font-weight: 700; }")
                                .arg(AppTheme::css(AppColors::primaryText())); });
        TextStyle::apply(chip, 12, QFont::Bold);
        // The handler gets its own strings, so the chip does not depend on the rules vector after
        // this call.
        const QString description = toQString(rule.description);
        const QString name = toQString(rule.name);
        QObject::connect(chip, &QPushButton::clicked, chip, [chip, description, name] { showRuleDialog(chip->window(), description, name); });
        flow->addWidget(chip);
    }
    return box;
}

namespace {

// Appends copies, a selection's own rules before those of its children, depth first; duplicates
// stay in.
void collectRules(const Selection& selection, std::vector<Rule>& out) {
    for (const Rule& rule : selection.rules) out.push_back(rule);
    for (const auto& child : selection.children()) collectRules(*child, out);
}

}  // namespace

// Searches depth first, a selection before its children, and the first match wins. Ids may differ
// if name and type agree: a "Sword" of type "Weapon" with id "p1" matches one with id "p2". The
// result points into the given tree and lives only as long as it does.
const Selection* UIUtils::findSelectionContainingProfile(const Selection& selection, const Profile& profile) {
    if (selection.profiles)
        for (const Profile& p : *selection.profiles)
            if (p.id == profile.id || (p.name == profile.name && p.typeName == profile.typeName)) return &selection;
    for (const auto& child : selection.children())
        if (const Selection* found = findSelectionContainingProfile(*child, profile)) return found;
    return nullptr;
}

// The nearest description wins: a keyword described both by the selection holding the profile and
// by the shared rules gets the former. Without a selection only the shared rules are asked, and
// when nothing matches the answer is a message naming the keyword.
QString UIUtils::getKeywordDescription(const std::string& keyword, const Selection* selection, const Profile* profile,
                                       const std::vector<Rule>& sharedRules) {
    const Selection* holder = selection && profile ? findSelectionContainingProfile(*selection, *profile) : nullptr;
    std::optional<std::string> found;
    if (holder) found = KeywordDisplay::describe(keyword, holder->rules);
    if (!found && selection) {
        // Gathered only once the holder has given nothing, since this copies the rules of the
        // whole tree.
        std::vector<Rule> tree;
        collectRules(*selection, tree);
        found = KeywordDisplay::describe(keyword, tree);
    }
    if (!found) found = KeywordDisplay::describe(keyword, sharedRules);
    if (found) return toQString(*found);
    return QStringLiteral("No description available for \"%1\". This keyword description may not be available in the current data files.")
        .arg(toQString(keyword));
}

// The label is only what the chip shows; the keyword is what is looked up and titles the dialog.
// Either resolver may be empty, which counts as no selection or no shared rules.
QPushButton* UIUtils::buildKeywordChip(const std::string& keyword, const QString& label, const Profile* profile,
                                       SelectionResolver selection, SharedRulesResolver sharedRules, QWidget* parent) {
    auto* chip = new QPushButton(buttonText(label), parent);
    chip->setObjectName(QStringLiteral("keywordChip"));
    chip->setCursor(Qt::PointingHandCursor);
    AppTheme::styleWith(chip, [] {
        return QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 4px; padding: 4px 8px; }")
            .arg(AppTheme::css(AppColors::chipBackground()), AppTheme::css(AppColors::darkText()));
    });
    TextStyle::apply(chip, 12);
    // The profile is copied and the selection found again at the tap: the chip may outlive the
    // tree it was built from.
    std::optional<Profile> ownProfile = profile ? std::optional<Profile>(*profile) : std::nullopt;
    // The resolvers are moved into the handler, so the parameters must not be used after this.
    QObject::connect(chip, &QPushButton::clicked, chip,
                     [chip, keyword, ownProfile, selection = std::move(selection), sharedRules = std::move(sharedRules)] {
        // A failed lookup is logged, not thrown through the event loop.
        try {
            // Both pointers are used only within this click and are asked for again at the next.
            const Selection* shown = selection ? selection() : nullptr;
            const std::vector<Rule>* shared = sharedRules ? sharedRules() : nullptr;
            const QString description = getKeywordDescription(keyword, shown, ownProfile ? &*ownProfile : nullptr,
                                                              shared ? *shared : std::vector<Rule>{});
            showRuleDialog(chip->window(), description, toQString(keyword));
        } catch (const std::exception& e) {
            Log::error(std::string("Keyword chip: ") + e.what());
        }
    });
    return chip;
}

QWidget* UIUtils::buildKeywordChips(const Characteristic& characteristic, const Profile* profile, SelectionResolver selection,
                                    SharedRulesResolver sharedRules, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("keywordChips"));
    const std::vector<std::string> keywords = KeywordDisplay::split(characteristic.value);
    if (keywords.empty()) return box;
    auto* flow = new FlowLayout(box, 4, 4);
    // Each chip gets its own copy of the resolvers; moving them here would leave the later chips
    // with empty ones.
    for (const std::string& keyword : keywords)
        flow->addWidget(buildKeywordChip(keyword, toQString(KeywordDisplay::markToken(keyword, characteristic)), profile, selection, sharedRules, box));
    return box;
}

}  // namespace tallyhorn
