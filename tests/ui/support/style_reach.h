// What the style sheets in a widget's reach cost it when it is polished, counted as Qt's style-sheet
// matching does the work: for every sheet from the application's down to the widget's own, the rules
// whose last compound selector names one of the widget's classes (or no class, or its object name)
// are tried, and a rule's property conditions are read before its class is compared; a rule that
// matches so far goes on to read the conditions of the ancestors it names. Each condition read is a
// property lookup that walks the widget's meta-objects and then its dynamic properties.
#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QHash>
#include <QtCore/QMetaObject>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <map>
#include <vector>

namespace tallyhorn::test {

class StyleReach {
public:
    struct Compound {
        QString element;  // empty: any widget
        QString id;
        QStringList properties;
        QStringList values;  // the value each property must read as
        QChar relationToNext;  // '>' parent, ' ' ancestor, 0 for the last
    };
    struct Selector {
        std::vector<Compound> compounds;
        QString text;
    };

    // The selectors of a sheet, comments dropped.
    static std::vector<Selector> parse(const QString& sheet) {
        std::vector<Selector> out;
        QString text = sheet;
        text.remove(QRegularExpression(QStringLiteral("/\\*.*?\\*/"), QRegularExpression::DotMatchesEverythingOption));
        int at = 0;
        while (true) {
            const int open = text.indexOf(QLatin1Char('{'), at);
            if (open < 0) break;
            const int close = text.indexOf(QLatin1Char('}'), open);
            const QString selectors = text.mid(at, open - at);
            at = close < 0 ? text.size() : close + 1;
            for (const QString& one : selectors.split(QLatin1Char(','))) {
                Selector s;
                s.text = one.simplified();
                if (s.text.isEmpty()) continue;
                QString spaced = s.text;
                spaced.replace(QLatin1Char('>'), QStringLiteral(" > "));
                const QStringList parts = spaced.split(QLatin1Char(' '), Qt::SkipEmptyParts);
                QChar relation = QLatin1Char(' ');
                for (const QString& part : parts) {
                    if (part == QLatin1String(">")) {
                        relation = QLatin1Char('>');
                        if (!s.compounds.empty()) s.compounds.back().relationToNext = relation;
                        continue;
                    }
                    if (!s.compounds.empty() && s.compounds.back().relationToNext.isNull()) s.compounds.back().relationToNext = QLatin1Char(' ');
                    s.compounds.push_back(compound(part));
                    relation = QLatin1Char(' ');
                }
                if (!s.compounds.empty()) out.push_back(std::move(s));
            }
        }
        return out;
    }

    static QStringList classNames(const QObject* o) {
        QStringList names;
        for (const QMetaObject* mo = o->metaObject(); mo; mo = mo->superClass())
            names << QString::fromLatin1(mo->className()).replace(QStringLiteral("::"), QStringLiteral("--"));
        return names;
    }

    static bool compoundMatches(const Compound& c, const QWidget* w) {
        for (int i = 0; i < c.properties.size(); ++i)
            if (w->property(c.properties[i].toLatin1().constData()).toString() != c.values[i]) return false;
        if (!c.element.isEmpty() && c.element != QLatin1String("*") && !classNames(w).contains(c.element)) return false;
        if (!c.id.isEmpty() && c.id != w->objectName()) return false;
        return true;
    }

    struct Reads {
        int all = 0;
        // Of a property the widget does not declare (a search of all its class's names, then the
        // dynamic ones), by a rule that names a Qt class or none: made on every widget of the class.
        int shared = 0;
    };

    // The property conditions read for `w` against one selector, as the matching reads them: in
    // order, up to the first that fails.
    static Reads lookups(const Selector& s, const QWidget* w) {
        Reads reads;
        const Compound& last = s.compounds.back();
        const QStringList names = classNames(w);
        // Qt files a rule under its last compound's object name, else its class, and tries it only
        // for widgets of that name or class.
        if (!last.id.isEmpty()) {
            if (last.id != w->objectName()) return reads;
        } else if (!last.element.isEmpty() && last.element != QLatin1String("*") && !names.contains(last.element)) {
            return reads;
        }
        const auto read = [&reads](const Compound& c, const QWidget* node) {
            for (int i = 0; i < c.properties.size(); ++i) {
                const QByteArray name = c.properties[i].toLatin1();
                ++reads.all;
                const bool sharedClass = c.element.isEmpty() || c.element == QLatin1String("*") || c.element.startsWith(QLatin1Char('Q'));
                if (sharedClass && node->metaObject()->indexOfProperty(name.constData()) < 0) ++reads.shared;
                if (node->property(name.constData()).toString() != c.values[i]) return false;
            }
            return true;
        };
        if (!read(last, w) || !compoundMatches(last, w)) return reads;
        const QWidget* node = w;
        for (int i = int(s.compounds.size()) - 2; i >= 0; --i) {
            const Compound& c = s.compounds[std::size_t(i)];
            node = node->parentWidget();
            bool matched = false;
            while (node) {
                if (read(c, node) && compoundMatches(c, node)) {
                    matched = true;
                    break;
                }
                if (c.relationToNext == QLatin1Char('>')) break;
                node = node->parentWidget();
            }
            if (!matched) break;
        }
        return reads;
    }

    // The sheets that reach `w`: the application's, then each ancestor's and its own.
    static QStringList sheetsOf(const QWidget* w) {
        QStringList sheets;
        for (const QWidget* at = w; at; at = at->parentWidget())
            if (!at->styleSheet().isEmpty()) sheets.prepend(at->styleSheet());
        if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()); app && !app->styleSheet().isEmpty())
            sheets.prepend(app->styleSheet());
        return sheets;
    }

    const std::vector<Selector>& parsed(const QString& sheet) {
        auto it = cache_.find(sheet);
        if (it == cache_.end()) it = cache_.insert(sheet, parse(sheet));
        return *it;
    }

    // Property conditions read for `w` by one polish, by selector text.
    Reads count(const QWidget* w, std::map<QString, int>* bySelector = nullptr) {
        Reads total;
        for (const QString& sheet : sheetsOf(w))
            for (const Selector& s : parsed(sheet))
                if (const Reads n = lookups(s, w); n.all) {
                    total.all += n.all;
                    total.shared += n.shared;
                    if (bySelector) (*bySelector)[s.text] += n.all;
                }
        return total;
    }

private:
    static Compound compound(const QString& part) {
        Compound c;
        static const QRegularExpression element(QStringLiteral("^([A-Za-z_*][A-Za-z0-9_-]*)"));
        static const QRegularExpression id(QStringLiteral("#([A-Za-z0-9_:-]+)"));
        static const QRegularExpression property(QStringLiteral("\\[\\s*([A-Za-z0-9_-]+)\\s*=\\s*\"?([^\"\\]]*)\"?\\s*\\]"));
        if (const auto m = element.match(part); m.hasMatch()) c.element = m.captured(1);
        // Pseudo-states and sub-controls follow a colon; an object name may not hold one here.
        QString head = part;
        if (const int colon = head.indexOf(QLatin1Char(':')); colon >= 0 && head.indexOf(QLatin1Char('[')) < 0) head.truncate(colon);
        if (const auto m = id.match(head); m.hasMatch()) c.id = m.captured(1).section(QLatin1Char(':'), 0, 0);
        for (auto it = property.globalMatch(part); it.hasNext();) {
            const auto m = it.next();
            c.properties << m.captured(1);
            c.values << m.captured(2);
        }
        return c;
    }

    QHash<QString, std::vector<Selector>> cache_;
};

// The widgets polished while it lives (a new widget's first polish, and a style change that polishes
// one polished before again), with the property conditions their sheets read for each.
class PolishCount : public QObject {
public:
    PolishCount() { QCoreApplication::instance()->installEventFilter(this); }
    ~PolishCount() override { QCoreApplication::instance()->removeEventFilter(this); }
    int polished() const { return polished_; }
    // Of those, shown widgets polished again by a change of their own or an ancestor's sheet.
    int polishedAgain() const { return again_; }
    int lookups() const { return lookups_; }
    int sharedLookups() const { return shared_; }
    int widgetsWithLookups() const { return withLookups_; }
    const std::map<QString, int>& bySelector() const { return bySelector_; }
    // The selectors that read the most, for a failure's message.
    QString worst(int n = 8) const {
        std::vector<std::pair<int, QString>> sorted;
        for (const auto& [text, count] : bySelector_) sorted.emplace_back(count, text);
        std::sort(sorted.rbegin(), sorted.rend());
        QStringList out;
        for (int i = 0; i < n && i < int(sorted.size()); ++i) out << QStringLiteral("%1 x%2").arg(sorted[std::size_t(i)].second).arg(sorted[std::size_t(i)].first);
        return out.join(QStringLiteral("; "));
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!watched->isWidgetType() || (event->type() != QEvent::Polish && event->type() != QEvent::StyleChange)) return false;
        auto* w = static_cast<QWidget*>(watched);
        // A style change reaches a widget not polished yet too (made under a sheet): Qt polishes
        // only those it had polished before.
        if (event->type() == QEvent::StyleChange && !w->testAttribute(Qt::WA_WState_Polished)) return false;
        ++polished_;
        if (event->type() == QEvent::StyleChange) ++again_;
        const StyleReach::Reads n = reach_.count(w, &bySelector_);
        lookups_ += n.all;
        shared_ += n.shared;
        withLookups_ += n.all > 0 ? 1 : 0;
        return false;
    }

private:
    StyleReach reach_;
    int polished_ = 0;
    int again_ = 0;
    int lookups_ = 0;
    int shared_ = 0;
    int withLookups_ = 0;
    std::map<QString, int> bySelector_;
};

}  // namespace tallyhorn::test
