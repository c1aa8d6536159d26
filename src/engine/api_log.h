// The "[API] <operation> called." line every engine operation writes first,
// before any argument is looked at.
#ifndef QORA_ENGINE_API_LOG_H
#define QORA_ENGINE_API_LOG_H

#include <string>

#include "logging/log.h"

namespace qora {

inline std::string ApiLine(const char* operation) {
  return std::string("[API] ") + operation + " called.";
}

inline void LogApiInfo(const char* operation) {
  QORA_LOG_INFO() << ApiLine(operation).c_str();
}

// For the frequent queries a host polls many times a second.
inline void LogApiDebug(const char* operation) {
  QORA_LOG_DEBUG() << ApiLine(operation).c_str();
}

}  // namespace qora

#endif  // QORA_ENGINE_API_LOG_H
