/*
 * Keeps one log file open between writes and checks at each write whether it is still the right
 * one. Append closes a handle whose folder, date or file no longer fits, opens a new one if needed
 * and then writes. A failed open or write goes to Report and leaves no handle, so the next call
 * begins by opening again.
 */
#include "logging/log_file.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "logging/local_time.h"
#include "logging/log_file_io.h"
#include "logging/log_text.h"

namespace qora {

void LogFile::Append(const QString& folder, const char* bytes, size_t size) {
  const char* today = Today();
  // A folder removed while the file is open takes the file with it: the
  // lines then go into the folder made again, as after any removal.
  if (handle_ != kNoLogFileHandle &&
      (folder != open_folder_ || std::strcmp(today, open_date_) != 0 ||
       LogFileRemoved(handle_))) {
    Close();
  }
  if (handle_ == kNoLogFileHandle && !Open(folder, today)) return;
  // Tested after the open, so an empty write still creates the file.
  if (size == 0) return;

  std::string reason;
  if (!WriteLogFile(handle_, bytes, size, &reason)) {
    Report(open_folder_ + QLatin1String("qora_sdk_") +
               QLatin1String(open_date_) + QLatin1String(".log"),
           reason.c_str());
    Close();
  }
}

const char* LogFile::Today() {
  const std::time_t now = std::time(nullptr);
  if (now != date_second_) {
    std::tm parts{};
    LocalTime(now, &parts);
    // The remainders bound each number's width, so the text fits its nine bytes with the
    // terminator: month 0 gives "01".
    std::snprintf(date_text_, sizeof date_text_, "%04u%02u%02u",
                  static_cast<unsigned>(parts.tm_year + 1900) % 10000u,
                  static_cast<unsigned>(parts.tm_mon + 1) % 100u,
                  static_cast<unsigned>(parts.tm_mday) % 100u);
    date_second_ = now;
  }
  return date_text_;
}

void LogFile::Close() {
  if (handle_ == kNoLogFileHandle) return;
  CloseLogFile(handle_);
  handle_ = kNoLogFileHandle;
}

bool LogFile::Open(const QString& folder, const char* date) {
  // The result isn't checked; a folder that couldn't be made shows up as a failed open.
  if (!QFileInfo::exists(folder)) QDir().mkdir(folder);
  const QString path = folder + QLatin1String("qora_sdk_") +
                       QLatin1String(date) + QLatin1String(".log");
  std::string reason;
  handle_ = OpenLogFileForAppend(path, &reason);
  if (handle_ == kNoLogFileHandle) {
    Report(path, reason.c_str());
    return false;
  }
  open_folder_ = folder;
  // Copies all nine bytes, so date must point to a buffer of that size, as Today's does.
  std::memcpy(open_date_, date, sizeof open_date_);
  reported_.clear();
  return true;
}

void LogFile::Report(const QString& path, const char* reason) {
  const std::string name =
      EscapeControlCharacters(QFile::encodeName(path).constData());
  std::string failure = name + ": " + reason;
  if (failure == reported_) return;
  std::fprintf(stderr, "qora_sdk: log lines are dropped, %s cannot be written (%s)\n",
               name.c_str(), reason);
  reported_ = std::move(failure);
}

}  // namespace qora
