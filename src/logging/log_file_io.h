// The few calls on the daily log file that differ between Windows and the
// POSIX systems: open for appending (a regular file only, without following
// a link or waiting on the name), write, tell whether the file is gone from
// its folder, close.
#ifndef QORA_LOGGING_LOG_FILE_IO_H
#define QORA_LOGGING_LOG_FILE_IO_H

#include <cstddef>
#include <cstdint>
#include <string>

#include <QString>

namespace qora {

// A file descriptor or a Windows handle; this value for none.
constexpr intptr_t kNoLogFileHandle = -1;

// Opens `path` for appending, creating it when missing. A link at the name
// is refused rather than followed, a FIFO or device is not waited for, and
// anything but a regular file is closed again: kNoLogFileHandle then, with
// the reason in `reason`.
intptr_t OpenLogFileForAppend(const QString& path, std::string* reason);

// Writes all `size` bytes; false with the reason when the system refuses.
bool WriteLogFile(intptr_t handle, const char* bytes, size_t size,
                  std::string* reason);

// True once the open file has been removed from its folder (with the
// folder, for instance).
bool LogFileRemoved(intptr_t handle);

void CloseLogFile(intptr_t handle);

}  // namespace qora

#endif  // QORA_LOGGING_LOG_FILE_IO_H
