/*
 * Turns reference routes and their arguments into split-pane entries, and keeps track of the row
 * whose datasheet the pane shows. An entry is made only once its arguments yield a title; its
 * builder then asks the route tables for the page and marks it as embedded. Unit pages also get a
 * reuse key and a refill function, so that the pane can show a built page again. The follower
 * opens pages through the same entries and listens to the pane controller to clear the shown id
 * and ask for pages made ahead.
 */
#include "ui/reference/reference_panes.h"

#include "app/base/service_registry.h"
#include "app/gamedata/installed_systems_state.h"
#include "app/reference/stratagem_service.h"
#include "ui/base/route_tables.h"
#include "ui/reference/catalogue_unit_detail_screen.h"
#include "ui/reference/reference_screen_frame.h"
#include "ui/reference/reference_unit_argument.h"
#include "ui/widgets/split_pane.h"

#include <QtCore/QTimer>
#include <QtCore/QVariantMap>
#include <QtWidgets/QLabel>

#include <algorithm>
#include <utility>

namespace tallyhorn {
namespace {

std::function<QString()>& rulesWord() {
    static std::function<QString()> source;
    return source;
}

bool isMap(const QVariant& v) { return v.typeId() == QMetaType::QVariantMap || v.typeId() == QMetaType::QVariantHash; }
// Only a real string counts: a missing key, a number or arguments that are no map all give an
// empty text.
QString text(const QVariant& args, const char* key) {
    const QVariant v = args.toMap().value(QString::fromLatin1(key));
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

}  // namespace

void ReferencePanes::setRulesWordSource(std::function<QString()> source) { rulesWord() = std::move(source); }

// Sorting makes the text independent of the order in which arguments were given: factionName X and
// detachmentName Y give "detachmentName=Y&factionName=X". A value without a text form leaves only
// its key and the equals sign.
QString ReferencePanes::describe(const QVariant& arguments) {
    if (isMap(arguments)) {
        QStringList parts;
        const QVariantMap map = arguments.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) parts << it.key() + QLatin1Char('=') + it.value().toString();
        std::sort(parts.begin(), parts.end());
        return parts.join(QLatin1Char('&'));
    }
    if (!arguments.isValid() || arguments.isNull()) return QStringLiteral("null");
    return arguments.toString();
}

// No title means that the arguments fit no page. The faction, detachment and unit routes need a
// name; the rules and mission routes have a general title and accept missing arguments.
std::optional<QString> ReferencePanes::titleFor(const QString& route, const QVariant& args) {
    if (route == QLatin1String("/reference-faction")) {
        const QString name = isMap(args) ? text(args, "factionName") : args.toString();
        if (name.isEmpty()) return std::nullopt;
        return name;
    }
    if (route == QLatin1String("/reference-detachment")) {
        const QString name = isMap(args) ? text(args, "detachmentName") : args.toString();
        if (name.isEmpty()) return std::nullopt;
        return name;
    }
    if (route == QLatin1String("/reference-unit")) {
        // A reference unit record; until those exist, a map or text naming the unit.
        const QVariant unit = isMap(args) ? args.toMap().value(QStringLiteral("unit")) : args;
        // The record's type has to be tested before the text forms below, because a Unit is
        // neither a map nor a string and would come out nameless there.
        if (unit.metaType() == QMetaType::fromType<Unit>()) {
            const QString name = QString::fromStdString(unit.value<Unit>().name);
            if (name.isEmpty()) return std::nullopt;
            return name;
        }
        const QString name = isMap(unit) ? text(unit, "name") : unit.toString();
        if (name.isEmpty()) return std::nullopt;
        return name;
    }
    if (route == QLatin1String("/reference-core-rules")) {
        const QString section = text(args, "sectionName");
        if (!section.isEmpty()) return section;
        // The word is asked for at each call, so it follows the tab's game; without a source it is
        // "Core Rules".
        return rulesWord() ? rulesWord()() : QStringLiteral("Core Rules");
    }
    if (route == QLatin1String("/reference-chapter-approved")) {
        const QString section = text(args, "sectionName");
        return section.isEmpty() ? QStringLiteral("Chapter Approved") : section;
    }
    if (route == QLatin1String("/reference-missions")) return QStringLiteral("Primary Missions");
    if (route == QLatin1String("/reference-secondary-missions")) return QStringLiteral("Secondary Missions");
    return std::nullopt;
}

PaneEntryPtr ReferencePanes::referencePaneEntry(const QString& route, const QVariant& arguments, SearchLink search) {
    const std::optional<QString> title = titleFor(route, arguments);
    // This entry carries no route, arguments or reuse key, so nothing can be reopened or refilled
    // from it.
    if (!title) return std::make_shared<PaneEntry>([]() -> QWidget* { return new PanePrompt(QStringLiteral("Nothing to show here.")); });
    const QString key = route + QLatin1Char(':') + describe(arguments);
    auto builder = [route, arguments, key, search]() -> QWidget* {
        // The reference pages register their screens by route; until then a placeholder.
        QWidget* page = RouteTables::buildReference({route, arguments});
        if (!page) page = new PanePrompt(QStringLiteral("Nothing to show here."));
        page->setProperty("paneEmbedded", true);
        // The pane's header shows the title: the page's own goes before its first layout, not at
        // its show (which laid the page out again, one header shorter).
        if (qobject_cast<ReferenceScreenFrame*>(page))
            if (QWidget* header = page->findChild<QWidget*>(QStringLiteral("pageHeader"))) header->hide();
        page->setProperty("pageKey", key);
        page->setProperty("hasSearchLink", static_cast<bool>(search));
        // The page's searches run in the Reference tab's search field (see ReferenceSearchScope).
        if (search) page->setProperty("referenceSearchLink", QVariant::fromValue(search));
        return page;
    };
    const QString shownTitle = *title;
    auto entry = std::make_shared<PaneEntry>(builder, [shownTitle] { return shownTitle; }, nullptr, route, arguments);
    entry->reuseKey = unitPageReuseKey(route, arguments, static_cast<bool>(search));
    // Only unit pages have a key, so entries of other routes get no refill function.
    if (!entry->reuseKey.isEmpty())
        entry->refill = [arguments, key, search](QWidget* page) {
            // False tells the pane that this page cannot serve: it was built with a search link
            // and now has none, or the reverse, or the unit screen did not take the new arguments.
            // The page key changes only after a successful refill.
            if (page->property("hasSearchLink").toBool() != static_cast<bool>(search) || !refillReferenceUnitScreen(page, arguments)) return false;
            page->setProperty("pageKey", key);
            return true;
        };
    return entry;
}

QString ReferencePanes::unitPageReuseKey(const QString& route, const QVariant& arguments, bool withSearchLink) {
    // A unit's datasheet is thousands of widgets: going back to a tile shows the page built for
    // it. The unit record itself has no text form, so its id and name stand for it.
    if (route != QLatin1String("/reference-unit")) return {};
    // A bare unit is wrapped as a map so that both argument forms give the same key. Taking the
    // unit out leaves the other arguments for `describe`.
    QVariantMap map = isMap(arguments) ? arguments.toMap() : QVariantMap{{QStringLiteral("unit"), arguments}};
    const QVariant unit = map.take(QStringLiteral("unit"));
    if (unit.metaType() != QMetaType::fromType<Unit>()) return {};
    // The type was checked just above, which makes this cast valid; the reference points into the
    // local `unit` and spares a copy of the record.
    const Unit& u = *static_cast<const Unit*>(unit.constData());
    if (u.id.empty() && u.name.empty()) return {};
    // The data's generations too: a page built before an install, an update or a new reference
    // download is not shown again.
    const StratagemService* reference = ServiceRegistry::shared().find<StratagemService>();
    const QString generation = QStringLiteral("|g%1.%2")
                                   .arg(InstalledSystemsState::shared().dataGeneration)
                                   .arg(reference ? reference->dataGeneration() : 0);
    // Id u1, name Boss, no other arguments, generation 3 and no stratagem service give
    // "/reference-unit:u1|Boss||g3.0"; with a search link "|search" stands before the generation.
    return route + QLatin1Char(':') + QString::fromStdString(u.id) + QLatin1Char('|') + QString::fromStdString(u.name) + QLatin1Char('|') +
           describe(map) + (withSearchLink ? QStringLiteral("|search") : QString()) + generation;
}

QHash<QString, PaneClaim> ReferencePanes::referencePaneClaims(SearchLink search, const QString& tab) {
    QHash<QString, PaneClaim> claims;
    // The route and link are captured by value because the claims outlive this loop; the arguments
    // arrive when a claim is used.
    for (const QString& route : RouteTables::referenceRoutes())
        claims.insert(route, PaneClaim{tab, [route, search](const QVariant& args) { return referencePaneEntry(route, args, search); }, false});
    return claims;
}

PaneTab ReferencePanes::datasheetPaneTab(bool keepAlive) {
    return PaneTab{QStringLiteral("datasheet"), QStringLiteral("Datasheet"),
                   []() -> QWidget* { return new PanePrompt(QStringLiteral("Tap a unit to see its datasheet here.")); }, keepAlive};
}

DatasheetFollow::DatasheetFollow(SplitPaneController* split, QStringList unitTabs, QObject* parent)
    : QObject(parent), split_(split), unitTabs_(std::move(unitTabs)) {
    connect(split, &SplitPaneController::changed, this, [this] {
        clearWhenClosed();
        // Exchange returns the old value and stores the new one, so the signal goes out only on
        // the step from out of view to in view. Further changes while the tab stays in view emit
        // nothing.
        if (!std::exchange(wasInView_, inView()) && wasInView_) emit pagesWanted();
    });
    // Takes the starting state, so that a tab already in view at construction does not count as
    // coming into view at the first change.
    wasInView_ = inView();
    again_ = new QTimer(this);
    again_->setSingleShot(true);
    again_->setInterval(300);
    connect(again_, &QTimer::timeout, this, &DatasheetFollow::pagesWanted);
}

void DatasheetFollow::preparePage(const QString& route, const QVariant& arguments) {
    if (split_) split_->prepare(QStringLiteral("datasheet"), ReferencePanes::referencePaneEntry(route, arguments));
}

// Does nothing once the controller is gone. The opening is not waited for.
void DatasheetFollow::showPage(const QString& route, const QVariant& arguments, bool bringToFront, const QString& id) {
    if (!split_) return;
    split_->open(QStringLiteral("datasheet"), ReferencePanes::referencePaneEntry(route, arguments), true, bringToFront).detach();
    // Set after `open`, so that a change signal raised during that call cannot clear the new id
    // through `clearWhenClosed`.
    shownId.set(id);
    // Starting a running timer restarts it: several pages shown within 300 ms of each other lead
    // to one request, 300 ms after the last.
    again_->start();
}

void DatasheetFollow::markShown(const QString& id) {
    if (split_ && split_->isShown()) shownId.set(id);
}

// True also while another tab is in front, as long as the datasheet tab holds a page; `inView`
// asks for the tab to be the active one.
bool DatasheetFollow::isOpen() const { return split_ && split_->isShown() && split_->topOf(QStringLiteral("datasheet")); }

bool DatasheetFollow::inView() const { return split_ && split_->isShown() && split_->activeTab() == QLatin1String("datasheet"); }

// The id stays while the datasheet tab or one of the unit tabs still holds a page. Hiding the pane
// alone does not clear it, since visibility is not asked here.
void DatasheetFollow::clearWhenClosed() {
    if (!split_ || split_->topOf(QStringLiteral("datasheet"))) return;
    for (const QString& tab : unitTabs_)
        if (split_->topOf(tab)) return;
    shownId.set(std::nullopt);
}

}  // namespace tallyhorn
