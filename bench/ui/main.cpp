// Screen benchmarks run on the offscreen platform, so they need no display; the window benchmarks
// clicking through an X server (TALLYHORN_WINDOW_INPUT=x11) run on it, and with
// TALLYHORN_WINDOW_INPUT=xcb on it with their events sent to the widget as offscreen (what the
// server's painting costs apart from its input).
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include "event_timeline.h"
#include "loop_turns.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace {
// Times the events it delivers: the longest turn of the loop always, and every event when a
// window benchmark records a time-line of its clicks.
class BenchApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        struct Turn {
            Turn(QObject* receiver, QEvent* event) { tallyhorn::bench::LoopTurns::begin(receiver, event); }
            ~Turn() { tallyhorn::bench::LoopTurns::end(); }
        } turn(receiver, event);
        if (!timeline_) return QApplication::notify(receiver, event);
        struct Timed {
            Timed(QObject* receiver, QEvent* event) { tallyhorn::bench::EventTimeline::begin(receiver, event); }
            ~Timed() { tallyhorn::bench::EventTimeline::end(); }
        } timed(receiver, event);
        return QApplication::notify(receiver, event);
    }

private:
    const bool timeline_ = tallyhorn::bench::EventTimeline::wanted();
};
}  // namespace

int main(int argc, char** argv) {
    const QByteArray input = qgetenv("TALLYHORN_WINDOW_INPUT");
    qputenv("QT_QPA_PLATFORM", input == "x11" || input == "xcb" ? "xcb" : "offscreen");
    // Every folder the benchmarks' programs make goes under one folder of this run, removed at the
    // end: the process ends without running destructors, which would leave tens of MB a run.
    QTemporaryDir run(QDir::tempPath() + QStringLiteral("/tallyhorn-bench-XXXXXX"));
    if (run.isValid()) qputenv("TMPDIR", QFile::encodeName(run.path()));
    BenchApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Screens and services are torn down with the process; their order does not matter here.
    if (run.isValid()) QDir(run.path()).removeRecursively();
    std::fflush(nullptr);  // the reports are written to stdout, which _Exit does not flush
    std::_Exit(0);
}
