/*
 * Edits one stored target in a modal dialog, reaching it by id through the callbacks in host_. The
 * input takes two paths: the text fields are read only when submit passes them to host_.save,
 * while the choice boxes and keyword chips write into the target's JSON at once and then call
 * host_.changed. These writes look the target up again and close the dialog if it is gone. submit
 * and removeTarget wait for the host's answer and close the dialog only on success.
 */
#include "ui/dice/custom_target_editor.h"

#include "app/util/qt_text.h"
#include "core/dice/mathhammer_keywords.h"
#include "core/dice/mathhammer_targets.h"
#include "ui/dice/mathhammer_style.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/text_style.h"
#include "ui/widgets/flow_layout.h"

#include <QtGui/QRegularExpressionValidator>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>
#include <nlohmann/json.hpp>

namespace tallyhorn {
namespace {

using nlohmann::json;

struct Choice {
    QString label;
    json value;
};

// Both ends are included: from 2 to 6 with None gives six choices, stored as 0, 2, 3, 4, 5 and 6.
std::vector<Choice> saveChoices(int from, int to, bool withNone) {
    std::vector<Choice> out;
    if (withNone) out.push_back({QStringLiteral("None"), 0});
    for (int v = from; v <= to; ++v) out.push_back({QString::number(v) + QStringLiteral("+"), v});
    return out;
}

std::vector<Choice> optionChoices(std::initializer_list<std::pair<const char*, const char*>> pairs) {
    std::vector<Choice> out;
    for (const auto& [label, value] : pairs) out.push_back({QString::fromUtf8(label), value});
    return out;
}

}  // namespace

CustomTargetEditor::CustomTargetEditor(Host host, std::string id, int position, QWidget* parent)
    : QDialog(parent), host_(std::move(host)), id_(std::move(id)) {
    setObjectName(QStringLiteral("mathhammer.targetEditor"));
    setWindowTitle(QStringLiteral("Edit Custom Target ") + QString::number(position + 1));
    setModal(true);
    // accept, reject and close all delete the dialog through this attribute, so it has to be
    // created with new, and a coroutine that resumes later cannot count on it.
    setAttribute(Qt::WA_DeleteOnClose);
    // The object name contains a dot, which a style sheet would read as the start of a class
    // selector unless it is escaped.
    AppTheme::styleWith(this, [] { return QStringLiteral("QDialog#mathhammer\\.targetEditor { background: %1; }").arg(AppTheme::css(AppColors::cardBackground())); });
    const json* target = host_.find(id_);
    // A missing target opens with the default values. The empty object needs a name because t can
    // refer to it for the rest of the constructor.
    const json empty = json::object();
    const json& t = target ? *target : empty;

    auto* outer = new QVBoxLayout(this);
    auto* title = new QLabel(windowTitle(), this);
    TextStyle::apply(title, 16, QFont::Bold);
    outer->addWidget(title);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(scroll);
    auto* form = new QFormLayout(body);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    // The pattern also matches an empty text, so a number can be cleared; host_.save receives the
    // text as typed.
    auto* digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), this);
    auto text = [&](const QString& key, const QString& label, const QString& value, bool numeric) {
        auto* edit = new QLineEdit(value, body);
        // submit finds the fields again by this name, so the key here and the key given to field
        // have to match.
        edit->setObjectName(QStringLiteral("mathhammer.field.") + key);
        if (numeric) edit->setValidator(digits);
        else edit->setMaxLength(20);
        form->addRow(label, edit);
    };
    const auto nameIt = t.find("name");
    text(QStringLiteral("name"), QStringLiteral("Target Name"),
         nameIt != t.end() && nameIt->is_string() ? toQString(nameIt->get<std::string>()) : QStringLiteral("Custom Target ") + QString::number(position + 1),
         false);
    text(QStringLiteral("number"), QStringLiteral("Number of Models"), QString::number(targetInt(t, "number", 1)), true);
    text(QStringLiteral("toughness"), QStringLiteral("Toughness"), QString::number(targetInt(t, "toughness", 1)), true);
    text(QStringLiteral("wounds"), QStringLiteral("Wounds per Model"), QString::number(targetInt(t, "wounds", 1)), true);
    const int points = targetInt(t, "points", 0);
    text(QStringLiteral("points"), QStringLiteral("Points (optional)"), points >= 1 ? QString::number(points) : QString(), true);

    auto choice = [&](const std::string& key, const QString& label, const std::vector<Choice>& choices, const json& current) {
        auto* box = new QComboBox(body);
        box->setObjectName(QStringLiteral("mathhammer.choice.") + toQString(key));
        int index = -1;
        for (std::size_t i = 0; i < choices.size(); ++i) {
            // The item carries the value as JSON text, which keeps its type: the number 3 is held
            // as 3 and a string with its quotes, so parsing gives back the same value.
            box->addItem(choices[i].label, toQString(choices[i].value.dump()));
            if (choices[i].value == current) index = static_cast<int>(i);
        }
        // A stored value outside the choices shows as it is and stays until another is picked.
        if (index < 0) {
            box->addItem(toQString(current.is_string() ? current.get<std::string>() : current.dump()), QString());
            index = box->count() - 1;
        }
        box->setCurrentIndex(index);
        // activated is emitted only when the user picks an item, so setting the index above writes
        // nothing. The lambda copies key because the caller's string is gone by then.
        connect(box, &QComboBox::activated, this, [this, box, key](int i) {
            const QString data = box->itemData(i).toString();
            // Dumped JSON is never empty, so empty data belongs to the item added for a value
            // outside the choices. Picking it writes nothing, and json::parse would throw on it.
            if (data.isEmpty()) return;
            writeField(key, json::parse(data.toStdString()));
        });
        form->addRow(label, box);
    };
    auto intField = [&](const char* key, int fallback) { return json(targetInt(t, key, fallback)); };
    // A missing or non-string value counts as "none", which is a value in each of the option lists
    // below and so selects their None entry.
    auto textField = [&](const char* key) {
        const auto it = t.find(key);
        return it != t.end() && it->is_string() ? *it : json("none");
    };
    choice("save", QStringLiteral("Save"), saveChoices(2, 7, false), intField("save", 6));
    const std::pair<const char*, const char*> fnp[] = {{"invul", "Invulnerable Save"}, {"invulRanged", "Invul vs Ranged"},
                                                       {"invulMelee", "Invul vs Melee"}, {"feelNoPain", "Feel No Pain"},
                                                       {"fnpMortal", "FNP vs Mortal Wounds"}, {"fnpPsychic", "FNP vs Psychic"}};
    for (const auto& [key, label] : fnp) choice(key, QString::fromUtf8(label), saveChoices(2, 6, true), intField(key, 0));
    // The stored number is a code: -2 selects Half Damage and does not mean two points less.
    choice("damageModifier", QStringLiteral("Damage Modification"),
           {{QStringLiteral("None"), 0}, {QStringLiteral("-1 Damage"), -1}, {QStringLiteral("Half Damage"), -2}},
           intField("damageModifier", 0));
    const auto hitOptions = optionChoices({{"None", "none"}, {"Always", "always"}, {"Melee Only", "melee_only"}, {"Ranged Only", "ranged_only"}});
    choice("hitModifierOption", QStringLiteral("-1 to Hit"), hitOptions, textField("hitModifierOption"));
    choice("woundModifierOption", QStringLiteral("-1 to Wound"),
           optionChoices({{"None", "none"}, {"All Attacks", "all_always"}, {"All Attacks (S > T)", "all_s_gt_t"},
                          {"All Attacks (S ≥ T)", "all_s_gte_t"}, {"Ranged Attacks", "ranged_always"},
                          {"Ranged Attacks (S > T)", "ranged_s_gt_t"}, {"Ranged Attacks (S ≥ T)", "ranged_s_gte_t"},
                          {"Melee Attacks", "melee_always"}, {"Melee Attacks (S > T)", "melee_s_gt_t"},
                          {"Melee Attacks (S ≥ T)", "melee_s_gte_t"}}),
           textField("woundModifierOption"));
    choice("apModifierOption", QStringLiteral("-1 AP"), hitOptions, textField("apModifierOption"));

    auto* keywordsLabel = new QLabel(QStringLiteral("Keywords"), body);
    TextStyle::apply(keywordsLabel, 13, QFont::Bold);
    form->addRow(keywordsLabel);
    keywordHost_ = new QWidget(body);
    // The layout installs itself on keywordHost_, and buildKeywords gets it from there, so it has
    // to exist before the call below.
    new QVBoxLayout(keywordHost_);
    form->addRow(keywordHost_);
    buildKeywords();

    auto* buttons = new QHBoxLayout();
    auto* del = new QPushButton(QStringLiteral("Delete Target"), this);
    del->setObjectName(QStringLiteral("mathhammer.editorDelete"));
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter would press the
    // focused one. With this off here, on Cancel and on the chips, Enter goes to Save.
    del->setAutoDefault(false);
    AppTheme::styleWith(del, [] { return QStringLiteral("QPushButton { color: %1; }").arg(AppTheme::css(AppColors::opponentTurnStratagem())); });
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("mathhammer.editorCancel"));
    cancel->setAutoDefault(false);
    auto* save = new QPushButton(QStringLiteral("Save"), this);
    save->setObjectName(QStringLiteral("mathhammer.editorSave"));
    save->setDefault(true);
    buttons->addWidget(del);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    outer->addLayout(buttons);
    connect(del, &QPushButton::clicked, this, [this] { removeTarget().detach(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save, &QPushButton::clicked, this, [this] { submit().detach(); });
    resize(420, 640);
}

QLineEdit* CustomTargetEditor::field(const QString& key) const {
    return findChild<QLineEdit*>(QStringLiteral("mathhammer.field.") + key);
}

// The target is looked up for each write and the pointer is not kept, since the host's data can
// change between two picks. Assigning through the key adds the field if the target lacks it.
void CustomTargetEditor::writeField(const std::string& key, const json& value) {
    json* target = host_.find(id_);
    if (!target) {
        close();
        return;
    }
    (*target)[key] = value;
    if (host_.changed) host_.changed();
}

void CustomTargetEditor::buildKeywords() {
    QLayout* layout = keywordHost_->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // deleteLater waits for the event loop, so hiding keeps the old chips from showing
            // next to the new ones.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const json* target = host_.find(id_);
    // A keyword that is not in unitKeywords gets no chip but still appears in the Selected line.
    std::vector<std::string> keywords;
    if (target) {
        const auto it = target->find("keywords");
        if (it != target->end() && it->is_array())
            for (const json& k : *it)
                if (k.is_string()) keywords.push_back(k.get<std::string>());
    }
    auto* chips = new QWidget(keywordHost_);
    auto* flow = new FlowLayout(chips, 6, 6);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const std::string& keyword : MathhammerKeywords::unitKeywords()) {
        const bool on = std::find(keywords.begin(), keywords.end(), keyword) != keywords.end();
        auto* chip = new QPushButton(toQString(keyword), chips);
        chip->setObjectName(QStringLiteral("mathhammer.keywordChip"));
        chip->setCheckable(true);
        chip->setChecked(on);
        chip->setAutoDefault(false);
        if (on) mathhammer_style::pill(chip, AppColors::accentColor(), AppColors::accentColor(), Qt::white, true);
        else mathhammer_style::pill(chip, AppColors::secondaryCardBackground(), AppColors::secondaryCardBorder(), AppColors::primaryText(), false);
        connect(chip, &QPushButton::clicked, this, [this, keyword, on] {
            json* t = host_.find(id_);
            if (!t) {
                close();
                return;
            }
            json list = json::array();
            const auto it = t->find("keywords");
            if (it != t->end() && it->is_array()) list = *it;
            // Removing drops all copies of the keyword and keeps the rest in order: [A, B, A]
            // without A becomes [B]. Entries that are not strings stay.
            if (on) {
                json kept = json::array();
                for (const json& k : list)
                    if (!(k.is_string() && k.get<std::string>() == keyword)) kept.push_back(k);
                list = std::move(kept);
            } else {
                list.push_back(keyword);
            }
            (*t)["keywords"] = std::move(list);
            if (host_.changed) host_.changed();
            // The rebuild hides and discards the very chip that is still delivering this click, so
            // it is queued to run after the handler returns. It is dropped if the dialog is
            // destroyed first.
            QMetaObject::invokeMethod(this, [this] { buildKeywords(); }, Qt::QueuedConnection);
        });
        flow->addWidget(chip);
    }
    layout->addWidget(chips);
    if (!keywords.empty()) {
        QStringList names;
        for (const std::string& k : keywords) names << toQString(k);
        auto* selected = new QLabel(QStringLiteral("Selected: ") + names.join(QStringLiteral(", ")), keywordHost_);
        selected->setObjectName(QStringLiteral("mathhammer.selectedKeywords"));
        selected->setWordWrap(true);
        layout->addWidget(selected);
    }
}

Future<void> CustomTargetEditor::submit() {
    // The coroutine's own copy of the pointer outlives the dialog, which can be deleted during the
    // wait; after co_await no member may be touched before *alive has been checked.
    const std::shared_ptr<bool> alive = alive_;
    auto pendingSave = host_.save(id_, field(QStringLiteral("name"))->text(), field(QStringLiteral("number"))->text(),
                                  field(QStringLiteral("toughness"))->text(), field(QStringLiteral("wounds"))->text(),
                                  field(QStringLiteral("points"))->text());
    const bool saved = co_await pendingSave;
    // If the host answers false, the dialog stays open with the typed text.
    if (saved && *alive) accept();
}

Future<void> CustomTargetEditor::removeTarget() {
    const std::shared_ptr<bool> alive = alive_;
    const bool deleted = co_await host_.remove(id_);
    // Deleting also ends in accept, so the dialog's result code is the same as after a save.
    if (deleted && *alive) accept();
}

}  // namespace tallyhorn
