// The library's version as the host reads it from getSdkVersion and as the
// banner of every log start prints it; kept here so the two never differ.
#ifndef QORA_LOGGING_VERSION_H
#define QORA_LOGGING_VERSION_H

#include <cstdint>

namespace qora {

// Static storage for the life of the library: getSdkVersion hands out this
// pointer and the host never frees it.
inline constexpr char kSdkVersion[] = "1.0.0";
inline constexpr int32_t kSdkBuildNumber = 100;

}  // namespace qora

#endif  // QORA_LOGGING_VERSION_H
