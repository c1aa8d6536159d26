#include "logging/log_file.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "logging/local_time.h"
#include "logging/log_text.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace qora {

namespace {

constexpr intptr_t kNoFile = -1;
const char kNotRegular[] = "it is not a regular file";

// The platform's part: open for appending, write, tell whether the file was
// removed from its folder, close.

#if defined(_WIN32)

intptr_t OpenForAppend(const QString& path, std::string* reason) {
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself instead of its target;
  // the type check below then refuses it.
  const HANDLE file = CreateFileW(
      reinterpret_cast<const wchar_t*>(path.utf16()), FILE_APPEND_DATA,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
      nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *reason = "error " + std::to_string(GetLastError());
    return kNoFile;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(file) != FILE_TYPE_DISK ||
      !GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes &
       (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    CloseHandle(file);
    *reason = kNotRegular;
    return kNoFile;
  }
  return reinterpret_cast<intptr_t>(file);
}

bool WriteAll(intptr_t handle, const char* bytes, size_t size,
              std::string* reason) {
  while (size > 0) {
    const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(reinterpret_cast<HANDLE>(handle), bytes, chunk, &written,
                   nullptr)) {
      *reason = "error " + std::to_string(GetLastError());
      return false;
    }
    bytes += written;
    size -= written;
  }
  return true;
}

bool RemovedFromFolder(intptr_t handle) {
  FILE_STANDARD_INFO info{};
  return GetFileInformationByHandleEx(reinterpret_cast<HANDLE>(handle),
                                      FileStandardInfo, &info, sizeof info) &&
         info.DeletePending;
}

void CloseFile(intptr_t handle) { CloseHandle(reinterpret_cast<HANDLE>(handle)); }

#else

intptr_t OpenForAppend(const QString& path, std::string* reason) {
  // O_NOFOLLOW: a link at the name is refused, not followed out of the log
  // folder. O_NONBLOCK: a FIFO without a reader fails at once instead of
  // waiting for one; on a regular file it changes nothing.
  const int fd = ::open(QFile::encodeName(path).constData(),
                        O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK |
                            O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                        0666);
  if (fd < 0) {
    if (errno == ELOOP) {
      *reason = "it is a symbolic link";
    } else if (errno == ENXIO) {
      *reason = kNotRegular;
    } else {
      *reason = std::strerror(errno);
    }
    return kNoFile;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    *reason = kNotRegular;
    return kNoFile;
  }
  return fd;
}

bool WriteAll(intptr_t handle, const char* bytes, size_t size,
              std::string* reason) {
  while (size > 0) {
    const ssize_t written = ::write(static_cast<int>(handle), bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      *reason = std::strerror(errno);
      return false;
    }
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

bool RemovedFromFolder(intptr_t handle) {
#if defined(STATX_NLINK)
  // Asks for the link count only: a query that includes the file's times
  // makes the file system store a fine-grained time at the next write,
  // which more than doubled the cost of a line written directly.
  struct statx info {};
  return statx(static_cast<int>(handle), "", AT_EMPTY_PATH, STATX_NLINK,
               &info) == 0 &&
         (info.stx_mask & STATX_NLINK) != 0 && info.stx_nlink == 0;
#else
  struct stat info {};
  return fstat(static_cast<int>(handle), &info) == 0 && info.st_nlink == 0;
#endif
}

void CloseFile(intptr_t handle) { ::close(static_cast<int>(handle)); }

#endif

}  // namespace

void LogFile::Append(const QString& folder, const char* bytes, size_t size) {
  const char* today = Today();
  // A folder removed while the file is open takes the file with it: the
  // lines then go into the folder made again, as after any removal.
  if (handle_ != kNoFile &&
      (folder != open_folder_ || std::strcmp(today, open_date_) != 0 ||
       RemovedFromFolder(handle_))) {
    Close();
  }
  if (handle_ == kNoFile && !Open(folder, today)) return;
  if (size == 0) return;

  std::string reason;
  if (!WriteAll(handle_, bytes, size, &reason)) {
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
    std::snprintf(date_text_, sizeof date_text_, "%04u%02u%02u",
                  static_cast<unsigned>(parts.tm_year + 1900) % 10000u,
                  static_cast<unsigned>(parts.tm_mon + 1) % 100u,
                  static_cast<unsigned>(parts.tm_mday) % 100u);
    date_second_ = now;
  }
  return date_text_;
}

void LogFile::Close() {
  if (handle_ == kNoFile) return;
  CloseFile(handle_);
  handle_ = kNoFile;
}

bool LogFile::Open(const QString& folder, const char* date) {
  if (!QFileInfo::exists(folder)) QDir().mkdir(folder);
  const QString path = folder + QLatin1String("qora_sdk_") +
                       QLatin1String(date) + QLatin1String(".log");
  std::string reason;
  handle_ = OpenForAppend(path, &reason);
  if (handle_ == kNoFile) {
    Report(path, reason.c_str());
    return false;
  }
  open_folder_ = folder;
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
