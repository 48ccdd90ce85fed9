/*
 * Builds profile blocks for the reference. DruRefProfiles hosts a DruStatIcons builder that picks
 * the unit layout when a lookup is present and plain is not forced, and a DruPlainProfiles
 * otherwise. The plain layout sorts a profile's characteristics into short values, long texts and
 * keyword chips; short values become tags when there are long texts and a CellGrid when there are
 * none. Taps travel out through onTerm and onKeyword to describeReferenceTerm, and a keyword that
 * gets no description falls back to the reference search.
 */
#include "ui/drumvale/reference/dru_ref_profiles.h"

#include "app/reference/reference_source_resolver.h"
#include "core/drumvale/profiles/dru_profile_order.h"
#include "ui/drumvale/kit/dru_profiles.h"
#include "ui/drumvale/kit/dru_stat_icon.h"
#include "ui/drumvale/kit/dru_tap_area.h"
#include "ui/drumvale/kit/dru_term_tip.h"
#include "ui/drumvale/kit/dru_ui.h"
#include "ui/drumvale/style/dru_style.h"
#include "ui/reference/game_term_description.h"
#include "ui/reference/markup_text.h"
#include "ui/reference/reference_search_scope.h"
#include "ui/widgets/flow_layout.h"

#include <QtCore/QPointer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QFontMetricsF>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tallyhorn {

namespace {

QString profileTrimmedValue(const Characteristic& c) { return QString::fromStdString(c.value).trimmed(); }

// Constructing the layout with `owner` installs it there, so the owner deletes it. The margins are
// set even when zero, because Qt would otherwise apply the style's defaults.
QVBoxLayout* druRefProfilesColumn(QWidget* owner, QMargins margins = {}, int spacing = 0) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(margins);
    layout->setSpacing(spacing);
    return layout;
}

// Stat cells in floor(W / 74) columns of equal width, rows 8 apart.
class CellGrid : public QWidget {
public:
    // Height depends on the column count and so on the width; the policy flag makes parent layouts
    // ask heightForWidth.
    CellGrid() {
        setObjectName(QStringLiteral("druPlainCells"));
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    // `needs`: the width the cell's caption and value take with a gap before the next cell.
    void add(QWidget* cell, int needs) {
        // The grid owns the cell from here on. Placement happens in resizeEvent, so cells belong
        // in the grid before it is first sized and shown.
        cell->setParent(this);
        cells_.push_back(cell);
        widest_ = std::max(widest_, needs);
    }
    int columns() const { return columnsFor(width()); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override {
        if (cells_.empty()) return 0;
        const int cols = columnsFor(w);
        // Division rounded up: 7 cells in 3 columns give (7 + 2) / 3 = 3 rows. With rows of 30
        // pixels the height is then 3 * 30 + 2 * 8 = 106.
        const int rows = (static_cast<int>(cells_.size()) + cols - 1) / cols;
        return rows * rowHeight() + (rows - 1) * 8;
    }
    // Asks for 74 pixels a cell up to 12 cells, so 5 cells ask for 370. The height is worked out
    // for an assumed width of 600, since the real one is not known yet.
    QSize sizeHint() const override { return QSize(74 * std::min<int>(12, static_cast<int>(cells_.size())), heightForWidth(600)); }
    QSize minimumSizeHint() const override { return QSize(0, heightForWidth(74)); }

protected:
    void resizeEvent(QResizeEvent*) override {
        const int cols = columns();
        const double cellWidth = double(width()) / cols;
        for (std::size_t i = 0; i < cells_.size(); ++i) {
            const int r = static_cast<int>(i) / cols, c = static_cast<int>(i) % cols;
            // The left edge is cut down from the exact product instead of summing whole cell
            // widths, so rounding does not build up: at 500 pixels and 6 columns, column 5 starts
            // at 416, not at 5 * 83 = 415. The 8 matches the row gap in heightForWidth.
            cells_[i]->setGeometry(static_cast<int>(c * cellWidth), r * (rowHeight() + 8), static_cast<int>(cellWidth), rowHeight());
        }
    }

private:
    // Fewer columns where a caption needs more than a column's share: "DURABILITY" ran up against
    // "ARMOR" in a cell of 74 pixels.
    int columnsFor(int w) const { return std::clamp(std::min(DruPlainProfiles::columnsFor(w), w / std::max(1, widest_)), 1, 12); }
    // The first cell stands for the whole grid, which relies on cells being built alike: one
    // caption line over one value line.
    int rowHeight() const { return cells_.empty() ? 0 : cells_.front()->sizeHint().height(); }
    std::vector<QWidget*> cells_;
    // Zero until the first add, which is why columnsFor divides by at least 1.
    int widest_ = 0;
};

}  // namespace

// Whole-number division, then the limits: 300 pixels give 4 columns, 50 give 0 raised to 1, and
// 1000 give 13 lowered to 12.
int DruPlainProfiles::columnsFor(int width) { return std::clamp(width / 74, 1, 12); }

// Keeps the profile's own order. The pointers lead into `p`, so the profile must outlive the
// result and its characteristics must not change meanwhile.
std::vector<const Characteristic*> DruPlainProfiles::longTexts(const Profile& p) {
    std::vector<const Characteristic*> out;
    for (const auto& c : p.characteristics) {
        // Keywords are left out because the constructor shows them as chips.
        if (c.name == "Keywords" || DruProfiles::isBlank(c)) continue;
        if (DruProfiles::isShort(c)) continue;
        // A text that merely repeats the profile's name would double the heading.
        if (profileTrimmedValue(c) == QString::fromStdString(p.name)) continue;
        out.push_back(&c);
    }
    return out;
}

DruPlainProfiles::DruPlainProfiles(std::vector<Profile> profiles, std::optional<Profile> ownProfile, std::function<void(const QString&)> onTerm,
                                   std::function<void(const QString&)> onKeyword, std::optional<std::string> gameSystemId, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("druPlainProfiles"));
    auto* layout = druRefProfilesColumn(this, {}, 14);
    for (const Profile& p : druOrderedProfiles(profiles)) {
        // Compares the whole profile, not just the name, so a different profile that shares the
        // name still gets its heading.
        const bool own = ownProfile && *ownProfile == p;
        auto* block = new QWidget;
        block->setObjectName(QStringLiteral("druPlainProfile"));
        auto* blockLayout = druRefProfilesColumn(block);
        if (!own) {
            auto* name = new QLabel(QString::fromStdString(p.name));
            name->setObjectName(QStringLiteral("druPlainName"));
            name->setWordWrap(true);
            DruType::name(15.5).applyTo(name);
            blockLayout->addWidget(name);
        }
        const auto shorts = DruProfiles::shortOf(p);
        const auto texts = longTexts(p);
        if (!shorts.empty()) {
            // Without a heading there is nothing to keep clear of. Below one, tags sit 3 pixels
            // down and the cell grid 8.
            blockLayout->addSpacing(own ? 0 : texts.empty() ? 8 : 3);
            if (!texts.empty()) {
                auto* facts = new QWidget;
                facts->setObjectName(QStringLiteral("druPlainFacts"));
                auto* flow = new FlowLayout(facts, 10, 2);
                for (const Characteristic* c : shorts) {
                    // A blank value would leave an empty tag in the flow. The grid branch has no
                    // such check and draws whatever shownValue returns.
                    if (DruProfiles::isBlank(*c)) continue;
                    const auto fact = DruProfiles::factOf(*c);
                    auto* label = new QLabel(fact.label);
                    label->setObjectName(QStringLiteral("druPlainFact"));
                    const bool strong = c->name == "Timing" || c->name == "Essence";
                    DruType::micro(QColor::fromRgba(fact.colour), 10.5, strong ? 700 : 400).applyTo(label);
                    auto* tip = new DruTermTip(gameSystemId, fact.term, std::nullopt, label);
                    // The term is copied into the closure, since `fact` ends with this pass of the
                    // loop. Calling an empty std::function throws, hence the check before each
                    // callback.
                    auto* tap = new DruTapArea([onTerm, term = fact.term] {
                        if (onTerm) onTerm(term);
                    });
                    druRefProfilesColumn(tap)->addWidget(tip);
                    flow->addWidget(tap);
                }
                blockLayout->addWidget(facts);
            } else {
                auto* grid = new CellGrid;
                for (const Characteristic* c : shorts) {
                    const QString name = QString::fromStdString(c->name);
                    auto* cell = new DruTapArea([onTerm, name] {
                        if (onTerm) onTerm(name);
                    });
                    cell->setObjectName(QStringLiteral("druPlainCell"));
                    auto* cellColumn = druRefProfilesColumn(cell, {}, 2);
                    auto* caption = new DruFittedLine(DruType::caps(name), DruType::micro().withSize(9.5).font(), QColor::fromRgba(DruPalette::mutedInk));
                    caption->setObjectName(QStringLiteral("druPlainCellName"));
                    cellColumn->addWidget(caption);
                    auto* value = new DruFittedLine(DruProfiles::shownValue(*c), DruType::value(16).font(), QColor::fromRgba(DruPalette::ink));
                    value->setObjectName(QStringLiteral("druPlainCellValue"));
                    cellColumn->addWidget(value);
                    // Measures the text in the line's own font, rounds up and adds a 12 pixel gap:
                    // 61.3 becomes 62 + 12 = 74. The wider of caption and value counts, and the
                    // widest cell sets the column limit for the whole grid: a need of 88 gives 4
                    // columns at 370 pixels where 74 would allow 5.
                    const auto needs = [](const DruFittedLine* line) {
                        return static_cast<int>(std::ceil(QFontMetricsF(line->font()).horizontalAdvance(line->text()))) + 12;
                    };
                    grid->add(cell, std::max(needs(caption), needs(value)));
                }
                blockLayout->addWidget(grid);
            }
        }
        for (const Characteristic* c : texts) {
            blockLayout->addSpacing(6);
            const bool plain = c->name == "Description" || c->name == "Effect";
            // The lead is HTML, so the name is escaped: an ampersand or angle bracket in it must
            // show as text and not be read as markup.
            const QString lead = plain ? QString() : QStringLiteral("<b>%1: </b>").arg(QString::fromStdString(c->name).toHtmlEscaped());
            const DruTextStyle body = DruType::body();
            auto* text = new MarkupText(QString::fromStdString(c->value), static_cast<int>(body.size), body.color, false, lead);
            text->setObjectName(QStringLiteral("druPlainText"));
            blockLayout->addWidget(text);
        }
        const auto chips = DruProfiles::keywordChipsOf(p);
        if (!chips.empty()) {
            auto* holder = new QWidget;
            holder->setObjectName(QStringLiteral("druPlainKeywords"));
            auto* holderLayout = druRefProfilesColumn(holder, QMargins(0, 8, 0, 0));
            auto* flowHost = new QWidget;
            auto* flow = new FlowLayout(flowHost, 6, 6);
            // `keyword` is a structured binding into the local chip list, so the tap closure takes
            // its own copy as `k`.
            for (const auto& [label, keyword] : chips) {
                // The plain block names keywords as written, without the modified mark.
                flow->addWidget(new DruChip(keyword, QColor::fromRgba(DruPalette::ink),
                                            [onKeyword, k = keyword] {
                                                if (onKeyword) onKeyword(k);
                                            },
                                            keyword, gameSystemId));
            }
            holderLayout->addWidget(flowHost);
            blockLayout->addWidget(holder);
        }
        layout->addWidget(block);
    }
}

std::optional<std::string> DruRefProfiles::tabSystem() { return ReferenceSourceResolver::forReferenceTab().systemId; }

DruRefProfiles::DruRefProfiles(std::vector<Profile> profiles, std::optional<QString> factionName, std::optional<QString> ownName,
                               std::optional<std::string> upgradeEntryId, bool forcedPlain, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("druRefProfiles"));
    auto* layout = druRefProfilesColumn(this);
    // The empty layout stays, and showsUnitProfiles answers false.
    if (profiles.empty()) return;
    std::optional<Profile> own;
    // Just the first profile is compared with the host's name. On a match it is passed on as the
    // one whose heading the host already shows.
    if (ownName && QString::fromStdString(profiles.front().name) == *ownName) own = profiles.front();
    const auto system = tabSystem();
    // Descriptions run asynchronously and the block can be destroyed meanwhile; QPointer then
    // reads as null.
    QPointer<DruRefProfiles> self(this);
    const auto onTerm = [self](const QString& term) {
        if (self) describeReferenceTerm(self, term).detach();
    };
    const auto onKeyword = [self](const QString& keyword) {
        if (!self) return;
        auto shown = describeReferenceTerm(self, keyword);
        // The closure keeps a copy of `shown` so it can read the outcome at the end. `self` is
        // tested again there, because the first test says nothing about the time of completion.
        shown.onFinished([self, shown, keyword] {
            // The error is checked before the result is read. An error and a false result both
            // lead to the search.
            const bool described = !shown.hasError() && shown.result();
            if (described || !self) return;
            if (auto scope = ReferenceSearchScope::maybeOf(self)) scope->onSearch(keyword, QString());
        });
    };
    // Captures by value, so the builder does not depend on the constructor's arguments still being
    // alive when it runs.
    auto* icons = new DruStatIcons(system, [=](QWidget*, const std::optional<DruStatIcons::Lookup>& lookup) -> QWidget* {
        if (lookup && !forcedPlain) {
            DruProfiles::Options options;
            options.gameSystemId = system;
            if (factionName) options.faction = factionName->toStdString();
            options.headerProfile = own;
            options.onTerm = onTerm;
            options.onKeyword = onKeyword;
            // Every profile of the block gets the same entry id, as they all belong to the one
            // upgrade.
            if (upgradeEntryId) options.entryIdOf = [id = *upgradeEntryId](const Profile&) -> std::optional<std::string> { return id; };
            return new DruProfiles(profiles, options);
        }
        return new DruPlainProfiles(profiles, own, onTerm, onKeyword, system);
    });
    layout->addWidget(icons);
}

// Searches the child widgets as they stand at the call, so the answer follows what the
// DruStatIcons builder has put in place by then.
bool DruRefProfiles::showsUnitProfiles() const { return findChild<DruProfiles*>() != nullptr; }

}  // namespace tallyhorn
