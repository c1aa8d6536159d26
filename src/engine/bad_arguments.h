// Numbers and texts a host can pass that libvlc cannot take: a rate of 0
// or NaN reaches libvlc's integer rate arithmetic undefined, a NaN position
// stalls the input, an infinite one is reported back and overflows every
// later position. Such a call answers kInvalidParam, changes nothing and
// says why in the log.
#ifndef QORA_ENGINE_BAD_ARGUMENTS_H
#define QORA_ENGINE_BAD_ARGUMENTS_H

#include <QString>

#include "logging/log.h"

namespace qora {

// When `refused`, logs "<operation>: <complaint>" followed by `items` and
// answers true.
template <typename... Items>
bool Refuse(bool refused, const char* operation, const char* complaint,
            const Items&... items) {
  if (!refused) return false;
  if (!LogWanted(QtCriticalMsg)) return true;
  QDebug line = QMessageLogger(nullptr, 0, nullptr).critical().noquote();
  line << QString::fromUtf8(operation) + ": " + QString::fromUtf8(complaint);
  ((line << items), ...);
  return true;
}

}  // namespace qora

#endif  // QORA_ENGINE_BAD_ARGUMENTS_H
