// Reading what the log pipeline wrote: the daily files of a log folder, the
// message part of a line, and a bounded wait for a line the writer thread has
// not written yet.
#ifndef QORA_TESTS_SUPPORT_LOG_FILES_H
#define QORA_TESTS_SUPPORT_LOG_FILES_H

#include <ostream>
#include <string>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "qora_sdk.h"

namespace qora_test {

// A config that logs everything (level 6) into <log_dir>logs/, for app
// "demo-app"; `log_dir` must outlive the config.
qora::EngineConfig LogsFolderConfig(const std::string& log_dir);

// "qora_sdk_yyyyMMdd.log" for today's local date.
QString TodayLogFileName();

// The bytes of every daily file in the folder ("qora_sdk_*.log", in name
// order, so a run across midnight is read whole); empty when there is none.
QByteArray ReadLogBytes(const QString& folder);

// The folder's lines, split at "\r\n" (a message holding "\n" stays one
// entry); the empty piece after the last line ending is dropped.
QStringList ReadLogLines(const QString& folder);

// What follows the "]: " that closes the position part of a line.
QString MessageOf(const QString& line);

// The message parts of all lines of the folder, in file order.
QStringList ReadLogMessages(const QString& folder);

// Polls the folder until `count` lines carry exactly `message`; gives up
// after a generous bound and returns whether they appeared.
bool WaitForLogMessage(const QString& folder, const QString& message,
                       int count = 1);

}  // namespace qora_test

// Lets GoogleTest show texts (and lists of them) readably in failures.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

#endif  // QORA_TESTS_SUPPORT_LOG_FILES_H
