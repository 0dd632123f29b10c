#pragma once

// How the process hands memory back. Pictures are decoded on pool threads into blocks of a few
// hundred kilobytes (a card) to several megabytes (a format decoded whole before it is scaled),
// and freed later on the main thread when the cache lets them go. By default the C library
// learns from the first large block to keep the next ones in its per-thread heaps, where freed
// pictures stay resident. Blocks from 256 KiB up are instead mapped and handed back to the
// system as soon as they are freed.
namespace ProcessMemory {

// Called once at start, before the first thread is made.
void returnLargeBlocksWhenFreed();

} // namespace ProcessMemory
