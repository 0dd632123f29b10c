#pragma once

// How the process hands memory back. A picture whose format cannot be decoded straight to its
// card's size is decoded whole first, so such a decode makes and frees a block of several
// megabytes on a pool thread; by default the C library learns from the first such block to keep
// the next ones in its own heaps, where they stay resident after the picture is gone. Blocks
// from 1 MiB up are instead mapped and given back to the system as soon as they are freed.
namespace ProcessMemory {

// Called once at start, before the first thread is made.
void returnLargeBlocksWhenFreed();

} // namespace ProcessMemory
