// Outputs and records that hosts pass by pointer. A null one would crash the
// host where the library writes through it: the operation answers
// kInvalidParam instead, writes nothing and says so in the log.
#ifndef QORA_ENGINE_NULL_OUTPUTS_H
#define QORA_ENGINE_NULL_OUTPUTS_H

#include <QString>

#include "logging/log.h"

namespace qora {

template <typename... Pointers>
bool NullOutput(const char* operation, const Pointers*... pointers) {
  if (((pointers != nullptr) && ...)) return false;
  QORA_LOG_CRITICAL().noquote() << QString::fromUtf8(operation) + ": an output pointer is null!";
  return true;
}

}  // namespace qora

#endif  // QORA_ENGINE_NULL_OUTPUTS_H
