#pragma once

namespace tallyhorn {

// Has the allocator hand pages back to the system as soon as they fall empty rather than keep
// them a while for reuse: a closed list's game data is freed in one go and would otherwise stay
// resident. Called first thing in each program's main(); nothing when the allocator is not
// linked.
void configureAllocator();

// Hands memory that has been freed back to the system: the allocator keeps freed pages for
// reuse, so a closed list's game data would otherwise stay resident after the list is gone.
// Returns the calling thread's heap at once and has each of the parallel readers' threads return
// its own (they allocated most of the game data; a block freed elsewhere goes back to its
// owner's heap, which only that thread can hand back) when next idle. Cheap when little is free.
void returnFreedMemory();

// The calling thread's part of the above only.
void returnThisThreadsFreedMemory();

}  // namespace tallyhorn
