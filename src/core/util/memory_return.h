#pragma once

namespace tallyhorn {

// Hands memory that has been freed back to the system: the allocator keeps freed pages for
// reuse, so a closed list's game data would otherwise stay resident after the list is gone.
// Returns the calling thread's heap at once and has each of the parallel readers' threads return
// its own (they allocated most of the game data; a block freed elsewhere goes back to its
// owner's heap, which only that thread can hand back) when next idle. Cheap when little is free.
void returnFreedMemory();

// The calling thread's part of the above only.
void returnThisThreadsFreedMemory();

// The program with a window hands the C library's freed memory back only once it has been idle a
// while: a trim walks every arena under its lock, 5-150 ms that the event loop's allocations wait
// out when it runs during a click, and the pages it hands back are faulted in again by the click's
// next allocations. While a scheduler is set, the two calls above ask it for a hand-back instead
// of trimming (from any thread); it calls `handBackFreedMemoryNow` when the time comes. Null: trim
// at once again. The replacement allocator's per-thread hand-back is never deferred.
void setHandBackScheduler(void (*schedule)());
// Hands the freed memory of every heap back now, from any thread.
void handBackFreedMemoryNow();

// Sets the C library's allocator up for the program with a window, once at its start: at most four
// arenas. Each thread that allocates is otherwise given an arena of its own (up to eight a core),
// and the reader threads' arenas each kept their share of the loaded catalogue with free gaps of
// their own between: with four, the window with a 2,000-point list open holds 93-94 MB instead of
// 98-101 MB, and catalogues read side by side take as long as before. An arena limit set in the
// allocator's environment stays as set.
void setUpAllocator();

// While one is alive, a page that falls empty on any thread goes back to the system at once
// rather than after the allocator's delay (which it only looks at again when that heap is next
// used, so pages freed by a teardown stayed resident while the program sat idle). For a
// teardown and the hand-back above; not around a game-data read, which it slows by half.
class PromptMemoryReturn {
public:
    PromptMemoryReturn();
    ~PromptMemoryReturn();
    PromptMemoryReturn(const PromptMemoryReturn&) = delete;
    PromptMemoryReturn& operator=(const PromptMemoryReturn&) = delete;
};

}  // namespace tallyhorn
