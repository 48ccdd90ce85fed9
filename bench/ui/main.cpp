// Screen benchmarks run on the offscreen platform, so they need no display; the window benchmarks
// clicking through an X server (TALLYHORN_WINDOW_INPUT=x11) run on it.
#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("TALLYHORN_WINDOW_INPUT") == "x11" ? "xcb" : "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Screens and services are torn down with the process; their order does not matter here.
    std::_Exit(0);
}
