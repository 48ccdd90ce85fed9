/*
 * Shows one level of a rule book and lets the reader go deeper. The constructor starts load(),
 * which asks the provider for the level's records through the coroutine loadBook and, once they
 * arrive, stores them in the screen and builds the page from them. A click on a section card opens
 * the same route with that section's id, so every deeper level is a new screen that runs the same
 * path. Each load takes a generation from the frame, and an answer that belongs to an older one is
 * dropped.
 */
#include "ui/reference/reference_rule_book_screens.h"

#include "app/reference/reference_source_resolver.h"
#include "app/util/qt_text.h"
#include "core/reference/reference_elements.h"
#include "core/util/log.h"
#include "core/util/text_utils.h"
#include "ui/reference/reference_expand_tile.h"
#include "ui/reference/reference_highlight.h"
#include "ui/reference/reference_look.h"
#include "ui/reference/reference_provider.h"
#include "ui/reference/reference_rules_widgets.h"
#include "ui/reference/reference_widgets.h"
#include "ui/reference/stratagems_widget.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/app_colors.h"
#include "ui/base/navigation_service.h"

#include <QtCore/QPointer>
#include <QtCore/QVariantMap>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {
namespace {

std::optional<std::string> s(const std::optional<QString>& v) {
    if (!v) return std::nullopt;
    return v->toStdString();
}

using Book = ReferenceRuleBookScreen::Book;

// What one load brings back. Fields that the level doesn't ask for stay empty, and buildContent()
// draws nothing for them.
struct BookLoad {
    std::vector<RuleSection> sections;
    std::vector<RuleContainer> containers;
    std::vector<Stratagem> stratagems;
};

// The parameters are taken by value because the coroutine goes on using them after a co_await,
// when the caller's own variables may be gone; the shared pointer also keeps the provider alive
// until the last query is answered.
Future<BookLoad> loadBook(std::shared_ptr<ReferenceDataProvider> provider, Book book, std::optional<std::string> sectionId) {
    BookLoad out;
    Future<std::vector<RuleSection>> sections =
        book == Book::coreRules ? provider->getCoreRuleSections(sectionId) : provider->getChapterApprovedSections(sectionId);
    out.sections = co_await sections;
    // The containers belong to a section, so the root has none. The root of the core rules loads
    // the stratagems instead, and the root of Chapter Approved stops at its sections.
    if (sectionId) {
        Future<std::vector<RuleContainer>> containers = provider->getSectionContainers(*sectionId);
        out.containers = co_await containers;
    } else if (book == Book::coreRules) {
        Future<std::vector<Stratagem>> stratagems = provider->getGenericStratagems();
        out.stratagems = co_await stratagems;
    }
    co_return out;
}

// The companion game's rules carry its roll chart and the "Combat" section.
bool hasRollChart(const EditionReferenceSource& source) {
    return source.systemId && GameProfiles::forSystemId(*source.systemId).id == "drumvale";
}

// A missing key yields an invalid QVariant, whose type isn't a string either, so a missing value
// and one of the wrong type both give nullopt. An empty string is kept as a value: an empty
// "sectionId" makes the screen a section, not the root.
std::optional<QString> ruleBookTextArg(const QVariantMap& map, const char* key) {
    const QVariant v = map.value(QString::fromLatin1(key));
    if (v.typeId() != QMetaType::QString) return std::nullopt;
    return v.toString();
}

// The section's name wins for both books. Only a core rules page without one asks the current
// source for its word for rules.
QString titleOf(Book book, const std::optional<QString>& sectionName) {
    if (sectionName) return *sectionName;
    if (book == Book::chapterApproved) return QStringLiteral("Chapter Approved");
    return toQString(ReferenceSourceResolver::forReferenceTab().terms().rules());
}

}  // namespace

ReferenceRuleBookScreen::Arguments ReferenceRuleBookScreen::argumentsOf(const QVariant& arguments, Book book) {
    Arguments out;
    if (arguments.typeId() != QMetaType::QVariantMap) return out;
    const QVariantMap map = arguments.toMap();
    out.sectionId = ruleBookTextArg(map, "sectionId");
    out.sectionName = ruleBookTextArg(map, "sectionName");
    out.highlightContainerTitle = ruleBookTextArg(map, "highlightContainerTitle");
    // Read for the core rules only, as their root alone lists stratagems; for the other book the
    // field stays nullopt whatever the map holds.
    if (book == Book::coreRules) out.highlightStratagemName = ruleBookTextArg(map, "highlightStratagemName");
    return out;
}

// The base class is built first, so the title reads arguments.sectionName before args_ takes the
// arguments by move.
ReferenceRuleBookScreen::ReferenceRuleBookScreen(Book book, Arguments arguments, bool embedded, QWidget* parent)
    : ReferenceScreenFrame(titleOf(book, arguments.sectionName),
                           book == Book::coreRules ? QStringLiteral("referenceCoreRulesScreen") : QStringLiteral("referenceChapterApprovedScreen"),
                           embedded, {}, 760, {}, parent),
      book_(book),
      args_(std::move(arguments)) {
    // Must follow the initialisers, since load() reads book_ and args_.
    load();
}

QString ReferenceRuleBookScreen::route() const {
    return book_ == Book::coreRules ? QStringLiteral("/reference-core-rules") : QStringLiteral("/reference-chapter-approved");
}

// Starts a load, or starts it again for "Retry". The source is resolved anew each time, so a retry
// follows the source that the Reference tab has by then.
void ReferenceRuleBookScreen::load() {
    const quint64 generation = nextGeneration();
    // The widget sits in the content that showLoading() is about to replace, so the pointer is
    // cleared before it can outlive it.
    stratagems_ = nullptr;
    showLoading(book_ == Book::coreRules ? ReferenceLook::current().spinnerColor() : AppColors::primaryText());
    const EditionReferenceSource source = ReferenceSourceResolver::forReferenceTab();
    auto answer = loadBook(referenceProviderOf(source), book_, s(args_.sectionId));
    const bool rollChart = book_ == Book::coreRules && hasRollChart(source);
    // The answer may come after the screen has been destroyed, so the callback holds a guarded
    // pointer and tests it before isCurrent(), which needs a live object.
    QPointer<ReferenceRuleBookScreen> self(this);
    const std::optional<std::string> systemId = source.systemId;
    answer.onFinished([self, answer, generation, rollChart, systemId] {
        if (!self || !self->isCurrent(generation)) return;
        // The try block spans the building of the page as well as answer.result(), so an exception
        // from either one ends in the error page with "Retry".
        try {
            BookLoad loaded = answer.result();
            self->sections_ = referenceelements::withCombat(std::move(loaded.sections), self->isRoot(), rollChart);
            self->containers_ = std::move(loaded.containers);
            self->stratagems_list_ = std::move(loaded.stratagems);
            // The companion game reads its rules in a body of its own look.
            if (rollChart) {
                // The route is copied into the callback, which therefore needs nothing from this
                // screen when a section is opened later.
                const QString target = self->route();
                auto openSection = [target](const RuleSection& section) {
                    const QVariantMap args{{QStringLiteral("sectionId"), toQString(section.id)}, {QStringLiteral("sectionName"), toQString(section.sectionName)}};
                    auto opened = NavigationService::toNamed(target, args);
                    if (opened) opened->detach();
                };
                // A null body means that the look has none of its own for this level, and the
                // ordinary column below is shown instead.
                if (QWidget* own = ReferenceLook::current().rulesBody(systemId, s(self->args_.sectionId), self->sections_, self->containers_,
                                                                      self->args_.highlightContainerTitle, openSection))
                    return self->showContent(own);
            }
            self->showColumn(self->buildContent(), 760, QMargins(16, 16, 16, 16));
        } catch (const std::exception& e) {
            const bool core = self->book_ == Book::coreRules;
            Log::error(std::string(core ? "Error loading core rules data: " : "Error loading Chapter Approved data: ") + e.what());
            self->showError(core ? QStringLiteral("Failed to load core rules data") : QStringLiteral("Failed to load Chapter Approved data"),
                            [self] {
                                if (self) self->load();
                            });
        }
    });
}

// Builds the column from the stored records in a fixed order: section cards, rule tiles, then
// stratagems. load() fills those records first and then hands the returned column to showColumn(),
// which puts it into the page.
QWidget* ReferenceRuleBookScreen::buildContent() {
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("ruleBookSections"));
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    AppTheme::styleWith(column, referenceui::cardListStyle);
    for (const RuleSection& section : sections_) {
        auto* card = new ReferenceCard(toQString(section.sectionName), {}, {}, 15, 24, column);
        card->setObjectName(QStringLiteral("ruleSectionCard:") + toQString(section.sectionName));
        const QVariantMap args{{QStringLiteral("sectionId"), toQString(section.id)}, {QStringLiteral("sectionName"), toQString(section.sectionName)}};
        const QString target = route();
        connect(card, &QPushButton::clicked, card, [target, args] {
            auto opened = NavigationService::toNamed(target, args);
            if (opened) opened->detach();
        });
        layout->addWidget(card);
    }
    // The prefix keeps the storage keys of the two books apart: a container with id "7" gets
    // "rule_container_7" in the core rules and "ca_rule_container_7" in Chapter Approved.
    const QString keyPrefix = book_ == Book::coreRules ? QStringLiteral("rule_container_") : QStringLiteral("ca_rule_container_");
    // The first tile whose title matches the highlight argument. Once it is set no later tile can
    // match, so of two containers with the same title only the first starts open and is revealed.
    QWidget* anchor = nullptr;
    for (const RuleContainer& c : containers_) {
        // Found by the raw title; the tile shows the cleaned one.
        const bool highlighted = args_.highlightContainerTitle && !anchor && toQString(c.title) == *args_.highlightContainerTitle;
        const QString title = toQString(TextUtils::cleanTextForDisplay(c.title));
        auto* tile = new ReferenceExpandTile(title, highlighted, keyPrefix + toQString(c.id), column);
        tile->setProperty("ruleTile", true);
        tile->setProperty("containerId", toQString(c.id));
        auto* label = referenceui::listItemLabel(title, 14, QFont::Bold, tile);
        label->setProperty("onListItem", true);
        label->setWordWrap(true);
        // The label covers the title row, so it lets mouse events through to the widgets beneath
        // it.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        tile->titleRow()->addWidget(label, 1);
        if (!c.text.empty()) tile->body()->addWidget(referenceRuleText(c.text, tile));
        layout->addWidget(tile);
        if (highlighted) anchor = tile;
    }
    if (!stratagems_list_.empty()) {
        if (!sections_.empty()) layout->addSpacing(8);
        stratagems_ = new StratagemsWidget(stratagems_list_, [](std::string_view t) { return TextUtils::cleanTextForDisplay(t); },
                                           args_.highlightStratagemName);
        layout->addWidget(stratagems_);
    }
    // Runs after the loop, when the tile already has its neighbours in the column, though the
    // column itself only joins the page after the return.
    if (anchor) referencehighlight::anchorAndReveal(anchor);
    return column;
}

// Builds the embedded form of the screen, whose page header is hidden; the route table builds the
// same class with embedded left at false.
ReferenceCoreRulesScreen* ReferenceCoreRulesScreen::fromArguments(const QVariant& arguments) {
    return new ReferenceCoreRulesScreen(argumentsOf(arguments, Book::coreRules), true);
}

ReferenceChapterApprovedScreen* ReferenceChapterApprovedScreen::fromArguments(const QVariant& arguments) {
    return new ReferenceChapterApprovedScreen(argumentsOf(arguments, Book::chapterApproved), true);
}

}  // namespace tallyhorn
