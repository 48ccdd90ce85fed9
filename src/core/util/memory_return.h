#pragma once

namespace tallyhorn {

// Hands memory that has been freed back to the system: the allocator keeps freed pages for
// reuse, so a closed list's game data would otherwise stay resident after the list is gone.
// Affects only the calling thread's heap and pages it can reclaim; cheap when little is free.
void returnFreedMemory();

}  // namespace tallyhorn
