// The daily log file: "qora_sdk_yyyyMMdd.log" in the log folder, appended to.
// Only a regular file is ever written: the name is opened without following
// a symbolic link and without waiting (a FIFO or a device at the name, or a
// hung mount behind it, must not stop the thread that logs), and whatever
// is not a regular file is closed again. A file that cannot be written is
// reported once on standard error and its lines are dropped; the next
// write tries again.
#ifndef QORA_LOGGING_LOG_FILE_H
#define QORA_LOGGING_LOG_FILE_H

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include <QString>

#include "logging/log_file_io.h"

namespace qora {

// Not thread-safe: its one user holds the log-file lock around every call.
class LogFile {
 public:
  LogFile() = default;
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Appends `size` bytes of whole lines to today's file (the date at this
  // moment) in `folder`, which ends in "/" and is created (one level only)
  // when missing. The file stays open for the next call while the date and
  // the folder hold and the file is still in its folder; each call's bytes
  // reach the system before it returns.
  void Append(const QString& folder, const char* bytes, size_t size);

 private:
  // The date text "yyyyMMdd" of now, remade once a second.
  const char* Today();
  void Close();
  bool Open(const QString& folder, const char* date);
  // One line on standard error per distinct failure; a success clears it.
  void Report(const QString& path, const char* reason);

  intptr_t handle_ = kNoLogFileHandle;  // the open file
  QString open_folder_;     // folder and date the open file belongs to
  char open_date_[9] = {};
  std::time_t date_second_ = -1;  // second that date_text_ was made for
  char date_text_[9] = {};
  std::string reported_;    // the failure last reported, empty for none
};

}  // namespace qora

#endif  // QORA_LOGGING_LOG_FILE_H
