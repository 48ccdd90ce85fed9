// Runs a fuzz target's entry function once over every file of the given folders (or files),
// without mutation: the ctest replay of the corpora in builds without libFuzzer. A crash, an
// uncaught exception or a sanitizer report fails the run and names the input.

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::string current;  // the input being run, for the crash message

void sayWhich() {
    const std::string line = "replay failed on input: " + current + "\n";
    [[maybe_unused]] auto written = ::write(2, line.data(), line.size());
}

void onSignal(int signal) {
    sayWhich();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

std::vector<std::filesystem::path> inputsOf(const std::filesystem::path& root, const std::string& suffix) {
    std::vector<std::filesystem::path> files;
    if (std::filesystem::is_regular_file(root)) return {root};
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file() && entry.path().string().ends_with(suffix)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s [--only=SUFFIX] CORPUS_DIR_OR_FILE...\n", argv[0]);
        return 2;
    }
    std::set_terminate([] {
        sayWhich();
        std::abort();
    });
    std::signal(SIGSEGV, onSignal);
    std::signal(SIGABRT, onSignal);
    std::signal(SIGFPE, onSignal);

    std::size_t count = 0;
    std::string suffix;  // only files whose names end so (folders of real data mix the forms)
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.starts_with("--only=")) {
            suffix = arg.substr(7);
            continue;
        }
        const std::filesystem::path corpus = arg;
        if (!std::filesystem::exists(corpus)) {
            std::fprintf(stderr, "no such corpus: %s\n", arg.c_str());
            return 2;
        }
        for (const auto& path : inputsOf(corpus, suffix)) {
            current = path.string();
            std::ifstream in(path, std::ios::binary);
            std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
            ++count;
        }
    }
    if (count == 0) {
        std::fprintf(stderr, "the corpus is empty\n");
        return 1;
    }
    std::printf("replayed %zu inputs\n", count);
    return 0;
}
