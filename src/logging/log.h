// The system's own messages go through Qt's message logger without source
// position, so their log lines carry "[]:[0]" where Qt would put file and line.
#ifndef QORA_LOGGING_LOG_H
#define QORA_LOGGING_LOG_H

#include <QDebug>
#include <QMessageLogger>

#define QORA_LOG_DEBUG() QMessageLogger(nullptr, 0, nullptr).debug()
#define QORA_LOG_INFO() QMessageLogger(nullptr, 0, nullptr).info()
#define QORA_LOG_WARNING() QMessageLogger(nullptr, 0, nullptr).warning()
#define QORA_LOG_CRITICAL() QMessageLogger(nullptr, 0, nullptr).critical()

#endif  // QORA_LOGGING_LOG_H
