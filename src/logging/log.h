// The system's own messages go through Qt's message logger without source
// position, so their log lines carry "[]:[0]" where Qt would put file and line.
//
// The level is decided before anything of the message is made: a message the
// log would drop costs the level read, not the logger, its stream and the
// items' texts. The items are not evaluated then either, so they must not do
// anything else than describe.
#ifndef QORA_LOGGING_LOG_H
#define QORA_LOGGING_LOG_H

#include <QDebug>
#include <QMessageLogger>

namespace qora {

// False when the level is 7 (logging off), or when the log pipeline runs and
// its level filter would drop a message of this type; true otherwise (before
// the pipeline starts every other message goes to the process's own handler,
// as it always did). Safe from any thread.
bool LogWanted(QtMsgType type);

// Turns the streamed message into a statement's void value, so that the
// macros below are one expression with the level test in front.
struct LogVoidify {
  void operator&(const QDebug&) const {}
};

}  // namespace qora

#define QORA_LOG_AT(type, method)          \
  !::qora::LogWanted(type) ? static_cast<void>(0) \
                           : ::qora::LogVoidify() & QMessageLogger(nullptr, 0, nullptr).method()

#define QORA_LOG_DEBUG() QORA_LOG_AT(QtDebugMsg, debug)
#define QORA_LOG_INFO() QORA_LOG_AT(QtInfoMsg, info)
#define QORA_LOG_WARNING() QORA_LOG_AT(QtWarningMsg, warning)
#define QORA_LOG_CRITICAL() QORA_LOG_AT(QtCriticalMsg, critical)

#endif  // QORA_LOGGING_LOG_H
