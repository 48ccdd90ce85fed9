/*
 * Turns a flat list of rule containers into the views of the combat page, in the same order. The
 * lower-cased subtitle of a container decides its form: a numbered stage, a note, a modifier row,
 * a roll chart, a chart legend line or, for other kinds, a titled passage. Most containers give
 * their views straight away, but modifiers are held back until the run ends so that they form one
 * group, and chart zones are read ahead by their chart. A followed title highlights its view, and
 * at most one view on the page becomes the scroll anchor.
 */
#include "ui/drumvale/reference/dru_combat_page.h"

#include "ui/drumvale/kit/dru_roll_chart.h"
#include "ui/drumvale/kit/dru_ui.h"
#include "ui/drumvale/reference/dru_term_dialog.h"
#include "ui/drumvale/style/dru_style.h"
#include "ui/reference/reference_highlight.h"

#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {

namespace {

// Kinds are compared in lower case, so "Stage" and "STAGE" in the data mean the same.
QString lowerKind(const RuleContainer& c) { return QString::fromStdString(c.subtitle).toLower(); }

QWidget* gap(int height) {
    auto* w = new QWidget;
    w->setFixedHeight(height);
    return w;
}

QVBoxLayout* combatColumn(QWidget* owner, QMargins margins = {}) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(margins);
    layout->setSpacing(0);
    return layout;
}

QWidget* labelWithInsets(const QString& title, int top) {
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("druCombatLabel"));
    combatColumn(holder, QMargins(0, top, 0, 8))->addWidget(new DruSectionLabel(title));
    return holder;
}

DruPanel::Options panelOptions(QColor fill, bool highlighted) {
    DruPanel::Options o;
    o.padding = QMargins(12, 12, 12, 12);
    o.fill = fill;
    o.highlighted = highlighted;
    return o;
}

QWidget* stagePanel(const RuleContainer& c, int number, bool highlighted) {
    // splitValue parts the text into prose and a value line. Either may be empty, and its block is
    // then left out together with the spacing above it.
    const auto [body, valueLine] = DruTermDialog::splitValue(QString::fromStdString(c.text));
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* badgeText = new QLabel(QString::number(number));
    badgeText->setObjectName(QStringLiteral("druStageNumber"));
    badgeText->setAlignment(Qt::AlignCenter);
    DruType::value(18, QColor::fromRgba(DruPalette::iconCyan)).applyTo(badgeText);
    auto* badge = new DruBox(badgeText, {QColor::fromRgba(DruPalette::ground), DruColors::hairline(0.55), 6});
    badge->setFixedSize(34, 34);
    row->addWidget(badge, 0, Qt::AlignTop);
    row->addSpacing(12);
    auto* texts = new QWidget;
    auto* textColumn = combatColumn(texts);
    auto* caption = new QLabel(DruType::caps(QStringLiteral("Stage %1").arg(number)));
    DruType::micro().withSize(9.5).withLetterSpacing(2.2).applyTo(caption);
    textColumn->addWidget(caption);
    textColumn->addSpacing(2);
    auto* title = new QLabel(QString::fromStdString(c.title));
    title->setWordWrap(true);
    DruType::name(16.5).applyTo(title);
    textColumn->addWidget(title);
    if (!valueLine.isEmpty()) {
        textColumn->addSpacing(8);
        QString lines = valueLine;
        // Puts each part of the value on its own line: "A; B" becomes A above B.
        lines.replace(QStringLiteral("; "), QStringLiteral("\n"));
        auto* value = new QLabel(lines);
        value->setObjectName(QStringLiteral("druStageValue"));
        value->setWordWrap(true);
        DruType::micro(QColor::fromRgba(DruPalette::iconCyan), 12).withLetterSpacing(0.4).applyTo(value);
        textColumn->addWidget(new DruBox(value, {QColor::fromRgba(DruPalette::ground), DruColors::hairline(0.18), 6}, QMargins(10, 8, 10, 8)));
    }
    if (!body.isEmpty()) {
        textColumn->addSpacing(8);
        textColumn->addWidget(new DruProse(body));
    }
    row->addWidget(texts, 1);
    auto* panel = new DruPanel(content, panelOptions(QColor::fromRgba(DruPalette::panel), highlighted));
    panel->setObjectName(QStringLiteral("druStage"));
    return panel;
}

// A modifier row, standing on an amber wash with an amber left edge when highlighted.
class ModifierRow : public QWidget {
public:
    ModifierRow(const RuleContainer& c, bool highlighted) : highlighted_(highlighted) {
        setObjectName(QStringLiteral("druModifier"));
        const auto [body, valueLine] = DruTermDialog::splitValue(QString::fromStdString(c.text));
        // The left margin is 2 wider than the right, which leaves room for the 2-pixel edge that
        // paintEvent draws and keeps the text 12 away from it.
        auto* layout = combatColumn(this, QMargins(14, 12, 12, 12));
        auto* top = new QWidget;
        auto* row = new QHBoxLayout(top);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        auto* title = new QLabel(QString::fromStdString(c.title));
        title->setWordWrap(true);
        DruType::name(15).applyTo(title);
        row->addWidget(title, 1, Qt::AlignTop);
        if (!valueLine.isEmpty()) {
            row->addSpacing(8);
            auto* chip = new DruChip(valueLine, DruCombatPage::changeColour(valueLine));
            chip->setObjectName(QStringLiteral("druModifierChange"));
            row->addWidget(chip, 0, Qt::AlignTop);
        }
        layout->addWidget(top);
        if (!body.isEmpty()) {
            layout->addSpacing(6);
            layout->addWidget(new DruProse(body));
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // A row that is not highlighted paints nothing, so whatever lies behind it shows through.
        if (!highlighted_) return;
        QPainter p(this);
        QColor wash = QColor::fromRgba(DruPalette::amber);
        wash.setAlphaF(0.08f);
        p.fillRect(rect(), wash);
        // Drawn after the wash, so the edge keeps its full colour.
        p.fillRect(QRect(0, 0, 2, height()), QColor::fromRgba(DruPalette::amber));
    }

private:
    bool highlighted_;
};

}  // namespace

// Picks the colour by the signs found anywhere in the value: a plus and a minus together, as in
// "+1 / -1", give the neutral cyan, one sign alone gives its own colour, and no sign gives plain
// ink.
QColor DruCombatPage::changeColour(const QString& valueLine) {
    const bool plus = valueLine.contains(QLatin1Char('+'));
    // Accepts the typographic minus sign as well as the ASCII hyphen, as rule texts may use
    // either.
    const bool minus = valueLine.contains(QChar(0x2212)) || valueLine.contains(QLatin1Char('-'));
    if (plus && minus) return QColor::fromRgba(DruPalette::iconCyan);
    if (plus) return QColor::fromRgba(0xFF74D99A);
    if (minus) return QColor::fromRgba(0xFFFF9C88);
    return QColor::fromRgba(DruPalette::ink);
}

// The views are created without a parent, so the caller has to place them in a layout or otherwise
// take them over. Gaps and labels are entries of their own, so the result can hold more entries
// than there are containers.
std::vector<QWidget*> DruCombatPage::build(const std::vector<RuleContainer>& containers, bool anchor,
                                           const std::optional<QString>& highlightedTitle) {
    std::vector<QWidget*> out;
    // Holds pointers into containers, which stay valid because the list is not changed during the
    // build and the last flush comes before the return.
    std::vector<const RuleContainer*> pending;
    int stage = 0;
    bool chartPlaced = false;
    bool anchorUsed = false;
    // The title has to match exactly. If two containers share it, both are highlighted, but only
    // the first view to ask gets the anchor.
    const auto followed = [&](const RuleContainer& c) { return highlightedTitle && *highlightedTitle == QString::fromStdString(c.title); };
    // The page has one anchor: the first view that asks for it.
    const auto keyed = [&](QWidget* view, bool wanted) {
        if (wanted && anchor && !anchorUsed) {
            anchorUsed = true;
            referencehighlight::anchorAndReveal(view);
        }
        return view;
    };
    // Looked up before the main loop because a zone has no view of its own to scroll to. The
    // chart's label takes the anchor in its place, and it is built before the loop reaches the
    // zones.
    bool zoneFollowed = false;
    for (const auto& c : containers)
        if (lowerKind(c) == QLatin1String("chart zone") && followed(c)) zoneFollowed = true;

    // Turns the waiting modifiers into one group and empties the list. With none waiting it
    // returns early, so no stray gap is added.
    const auto flushModifiers = [&] {
        if (pending.empty()) return;
        out.push_back(gap(8));
        std::vector<QWidget*> rows;
        for (const RuleContainer* m : pending) rows.push_back(keyed(new ModifierRow(*m, followed(*m)), followed(*m)));
        auto* group = new DruRowGroup(rows);
        group->setObjectName(QStringLiteral("druModifierGroup"));
        out.push_back(group);
        pending.clear();
    };

    for (std::size_t i = 0; i < containers.size(); ++i) {
        const RuleContainer& c = containers[i];
        const QString kind = lowerKind(c);
        // Has to run before the current container adds its views, or the group would end up below
        // them. Stage, modifier, modifier, note thus comes out as stage, a group of two, note.
        if (kind != QLatin1String("modifier")) flushModifiers();
        if (kind == QLatin1String("stage")) {
            out.push_back(gap(8));
            // Counts stages only, so notes or modifiers in between do not disturb the numbering.
            ++stage;
            out.push_back(keyed(stagePanel(c, stage, followed(c)), followed(c)));
        } else if (kind == QLatin1String("note")) {
            out.push_back(gap(12));
            const auto [body, valueLine] = DruTermDialog::splitValue(QString::fromStdString(c.text));
            auto* content = new QWidget;
            auto* layout = combatColumn(content);
            auto* title = new QLabel(DruType::caps(QString::fromStdString(c.title)));
            title->setWordWrap(true);
            DruType::micro(QColor::fromRgba(DruPalette::mutedInk), 10).withLetterSpacing(2.4).applyTo(title);
            layout->addWidget(title);
            layout->addSpacing(6);
            layout->addWidget(new DruProse(body, true));
            auto* panel = new DruPanel(content, panelOptions(QColor::fromRgba(0xFF111B27), followed(c)));
            panel->setObjectName(QStringLiteral("druNote"));
            out.push_back(keyed(panel, followed(c)));
        } else if (kind == QLatin1String("modifier")) {
            pending.push_back(&c);
        } else if (kind == QLatin1String("chart")) {
            std::vector<DruRollLegendLine> legend;
            // Gathers the zones that directly follow the chart and stops at the first container of
            // another kind. The main loop then passes over them without output.
            for (std::size_t j = i + 1; j < containers.size() && lowerKind(containers[j]) == QLatin1String("chart zone"); ++j) {
                const RuleContainer& zone = containers[j];
                // Stays empty for an id that matches none of the four outcomes, and such a zone
                // gets no legend line.
                std::optional<DruRollZone> z;
                if (zone.id == "critical-fail") z = DruRollZone::critFail;
                if (zone.id == "fail") z = DruRollZone::fail;
                if (zone.id == "success") z = DruRollZone::success;
                if (zone.id == "critical-success") z = DruRollZone::crit;
                if (z) legend.push_back({*z, QString::fromStdString(zone.title), DruTermDialog::splitValue(QString::fromStdString(zone.text)).first});
            }
            out.push_back(keyed(labelWithInsets(QString::fromStdString(c.title), 20), followed(c) || zoneFollowed));
            const QString intro = DruTermDialog::splitValue(QString::fromStdString(c.text)).first;
            out.push_back(new DruRollChart(6, 6, intro, legend));
            chartPlaced = true;
        } else if (kind == QLatin1String("chart zone")) {
            // Shown only in the legend of the chart it follows.
        } else {
            // The first view on the page needs less space above it than a label that follows other
            // content. The anchor goes on the label, so scrolling there brings the title into
            // view, while the highlight goes on the panel.
            out.push_back(keyed(labelWithInsets(QString::fromStdString(c.title), out.empty() ? 4 : 20), followed(c)));
            const QString body = DruTermDialog::splitValue(QString::fromStdString(c.text)).first;
            auto* panel = new DruPanel(new DruProse(body), panelOptions(QColor::fromRgba(DruPalette::panel), followed(c)));
            panel->setObjectName(QStringLiteral("druPassage"));
            out.push_back(panel);
        }
    }
    // Modifiers at the very end of the list have no later container to flush them.
    flushModifiers();
    // A page whose containers include no chart still ends with one, here without intro or legend.
    if (!chartPlaced) out.push_back(new DruRollChart(6, 6));
    return out;
}

}  // namespace tallyhorn
