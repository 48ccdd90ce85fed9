#pragma once

#include <functional>

namespace tallyhorn {

struct StartedProgram;

// What a caller of `runProgram` may add: the program itself adds nothing.
struct ProgramHooks {
    // Runs once the window shows the application root and the background steps started.
    std::function<void(StartedProgram&)> started;
};

// The program's life after its application object exists: one running instance per user (a
// later start hands its links to the running one and ends), the start-up sequence, the event
// loop, and the teardown in order, the window first and then the services, newest first, all
// before it returns. Gives the exit status.
int runProgram(const ProgramHooks& hooks = {});

}  // namespace tallyhorn
