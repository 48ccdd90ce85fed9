/*
 * Records how long each event at the top of the event loop takes and how much of that time goes
 * into painting, then appends the result to a text file. begin pushes a frame for each delivered
 * event and end pops it, so nested events pair up like brackets, and only the pop that empties the
 * stack can produce an entry. All of it lives in one shared state without a lock, so the calls
 * must come from one thread. start clears and switches on the recording, and finish switches it
 * off and writes the block.
 */
#include "event_timeline.h"

#include <QtCore/QByteArray>
#include <QtCore/QEvent>
#include <QtCore/QMetaEnum>
#include <QtCore/QObject>
#include <QtGui/QPaintEvent>

#include <cstdio>
#include <string>

namespace tallyhorn::bench {
namespace {

struct Entry {
    EventTimeline::Clock::time_point at;
    double ms = 0;
    QString what;
    int paints = 0;
    double paintMs = 0;
    QString painted;  // the widgets that took longest to paint
};

// An event still being delivered. The name is taken when the event begins, because the receiver
// may be destroyed by its own event; end never touches the pointer.
struct Frame {
    EventTimeline::Clock::time_point at;
    QEvent::Type type;
    QObject* receiver;
    QString name;
};

struct State {
    bool on = false;
    EventTimeline::Clock::time_point from;
    std::vector<Entry> entries;
    std::vector<Frame> stack;
    // Within the top event: the paints.
    int paints = 0;
    double paintMs = 0;
    std::vector<std::pair<double, QString>> slowPaints;
};

State& state() {
    static State s;
    return s;
}

QString nameOf(QObject* o) {
    if (!o) return QStringLiteral("-");
    QString name = QString::fromLatin1(o->metaObject()->className());
    if (!o->objectName().isEmpty()) name += QLatin1Char(':') + o->objectName();
    return name;
}

// A type without an enum key, such as a custom one, is shown as its number: 1001 gives "1001".
QString typeName(QEvent::Type type) {
    const char* key = QMetaEnum::fromType<QEvent::Type>().valueToKey(type);
    return key ? QString::fromLatin1(key) : QString::number(int(type));
}

double ms(EventTimeline::Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

bool EventTimeline::wanted() { return !qgetenv("TALLYHORN_WINDOW_TIMELINE").isEmpty(); }

void EventTimeline::begin(QObject* receiver, QEvent* event) {
    State& s = state();
    if (!s.on) return;
    s.stack.push_back({Clock::now(), event->type(), receiver, {}});
    // A stack of one means a new top event, so the paint totals of the previous one are dropped
    // here. Other nested events keep an empty name, since only paints are listed by name.
    if (s.stack.size() == 1) {
        s.paints = 0;
        s.paintMs = 0;
        s.slowPaints.clear();
        s.stack.back().name = nameOf(receiver);
    } else if (event->type() == QEvent::Paint) {
        s.stack.back().name = nameOf(receiver);
        if (qEnvironmentVariableIsSet("TALLYHORN_WINDOW_TIMELINE_PAINTS") && receiver->isWidgetType()) {
            QString where;
            // The nearest ancestor with a known name tells apart widgets of the same class;
            // without one the place stays empty. The suffix reads like "(editRosterHeader 0,0
            // 640x48)".
            for (QObject* up = receiver->parent(); up; up = up->parent())
                if (up->objectName().startsWith(QLatin1String("selection_")) || up->objectName().startsWith(QLatin1String("categoryCard")) ||
                    up->objectName() == QLatin1String("editSelectionScreen") || up->objectName() == QLatin1String("editRosterHeader")) {
                    where = up->objectName();
                    break;
                }
            const QRect r = static_cast<QPaintEvent*>(event)->rect();
            s.stack.back().name += QStringLiteral("(%1 %2,%3 %4x%5)").arg(where).arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
        }
    }
}

void EventTimeline::end() {
    State& s = state();
    // Also covers an event that was already running when start cleared the stack: its end finds
    // nothing to pop.
    if (!s.on || s.stack.empty()) return;
    const Frame f = s.stack.back();
    s.stack.pop_back();
    const double took = ms(Clock::now() - f.at);
    if (f.type == QEvent::Paint) {
        ++s.paints;
        s.paintMs += took;
        s.slowPaints.emplace_back(took, f.name);
    }
    if (!s.stack.empty()) return;
    // Events too short to matter are left out unless they paint or are input.
    const bool input = f.type == QEvent::MouseButtonPress || f.type == QEvent::MouseButtonRelease || f.type == QEvent::Expose || f.type == QEvent::LayoutRequest;
    // A 0.03 ms timer event without paints is dropped, while a mouse press of the same length is
    // kept.
    if (took < 0.05 && s.paints == 0 && !input) return;
    Entry e{f.at, took, typeName(f.type) + QLatin1Char(' ') + f.name, s.paints, s.paintMs, {}};
    std::sort(s.slowPaints.begin(), s.slowPaints.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    // With six paints the four slowest are named by default, yet the count and the sum still cover
    // all six.
    const std::size_t shown = qEnvironmentVariableIsSet("TALLYHORN_WINDOW_TIMELINE_PAINTS") ? s.slowPaints.size() : 4;
    for (std::size_t i = 0; i < s.slowPaints.size() && i < shown; ++i)
        e.painted += QStringLiteral(" %1 %2").arg(s.slowPaints[i].second).arg(s.slowPaints[i].first, 0, 'f', 2);
    s.entries.push_back(std::move(e));
}

void EventTimeline::start(Clock::time_point from) {
    State& s = state();
    if (!wanted()) return;
    s.on = true;
    s.from = from;
    s.entries.clear();
    s.stack.clear();
}

void EventTimeline::finish(const QString& title, Clock::time_point until) {
    State& s = state();
    if (!s.on) return;
    s.on = false;
    std::FILE* f = std::fopen(qgetenv("TALLYHORN_WINDOW_TIMELINE").constData(), "a");
    if (!f) return;
    std::fprintf(f, "== %s\n", title.toUtf8().constData());
    double busy = 0, painting = 0;
    int frames = 0;
    for (const Entry& e : s.entries) {
        const double at = ms(e.at - s.from);
        // Top events do not overlap, so entries are in order of start and the first late one ends
        // the loop. An event that starts before the limit counts in full even if it ends after it.
        if (e.at > until) break;
        busy += e.ms;
        painting += e.paintMs;
        if (e.paints) ++frames;
        std::fprintf(f, "%8.2f %7.2f  %s", at, e.ms, e.what.toUtf8().constData());
        if (e.paints) std::fprintf(f, "  [%d paints %.2f ms:%s]", e.paints, e.paintMs, e.painted.toUtf8().constData());
        std::fprintf(f, "\n");
    }
    std::fprintf(f, "   total %.2f ms to the settled frame; busy %.2f (painting %.2f) in %d painting events\n", ms(until - s.from), busy,
                 painting, frames);
    std::fclose(f);
}

}  // namespace tallyhorn::bench
