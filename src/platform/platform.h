// The few things that differ between Windows and the other platforms.
#ifndef QORA_PLATFORM_PLATFORM_H
#define QORA_PLATFORM_PLATFORM_H

#include <cstdint>

namespace qora {
namespace platform {

// The operating system's number for the calling thread, as its own tools show
// it (the Win32 thread id on Windows, the kernel task id on Linux).
uint32_t CurrentThreadNumber();

// A copy of a NUL-terminated text on the C heap (free with free); null stays
// null.
char* DuplicateText(const char* text);

}  // namespace platform
}  // namespace qora

#endif  // QORA_PLATFORM_PLATFORM_H
