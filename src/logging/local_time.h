// Local calendar time of a clock second, as the log lines and the daily file
// names show it.
#ifndef QORA_LOGGING_LOCAL_TIME_H
#define QORA_LOGGING_LOCAL_TIME_H

#include <ctime>

namespace qora {

inline void LocalTime(std::time_t seconds, std::tm* parts) {
#if defined(_WIN32)
  localtime_s(parts, &seconds);
#else
  localtime_r(&seconds, parts);
#endif
}

}  // namespace qora

#endif  // QORA_LOGGING_LOCAL_TIME_H
