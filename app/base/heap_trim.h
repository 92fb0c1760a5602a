#pragma once

#include <QtGlobal>

// A large buffer (a reply body, a pushed snapshot and what was parsed from it) leaves its pages in
// the process after it is freed: glibc's allocator keeps them for later use and gives back only
// the top of its heap. After such a buffer was handled, the free pages go back to the system a
// moment later, once, however many large buffers came meanwhile. Only memory the program freed
// is given back; pages it still maps (code, fonts) are left alone.
namespace heap_trim {

inline constexpr qint64 kLargeBuffer = 256 * 1024;
// Blocks from this size on get pages of their own, handed back when they are freed.
inline constexpr int kOwnPagesFrom = 128 * 1024;

// Keeps the allocator's thresholds where they are set here rather than where the largest buffer
// freed so far would move them. Call it once at start, before other threads run.
void tuneAllocator();

// Schedules the release when `bytes` is at least kLargeBuffer; call it on the thread of the
// event loop once the buffer has been read.
void afterLargeBuffer(qint64 bytes);

// How many releases ran (for tests).
int releases();

}  // namespace heap_trim
