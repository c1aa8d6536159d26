#include "logging/log_file_io.h"

#include <cstring>

#include <QFile>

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

const char kNotRegular[] = "it is not a regular file";

}  // namespace

#if defined(_WIN32)

intptr_t OpenLogFileForAppend(const QString& path, std::string* reason) {
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself instead of its target;
  // the type check below then refuses it.
  const HANDLE file = CreateFileW(
      reinterpret_cast<const wchar_t*>(path.utf16()), FILE_APPEND_DATA,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
      nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *reason = "error " + std::to_string(GetLastError());
    return kNoLogFileHandle;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(file) != FILE_TYPE_DISK ||
      !GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes &
       (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    CloseHandle(file);
    *reason = kNotRegular;
    return kNoLogFileHandle;
  }
  return reinterpret_cast<intptr_t>(file);
}

bool WriteLogFile(intptr_t handle, const char* bytes, size_t size,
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

bool LogFileRemoved(intptr_t handle) {
  FILE_STANDARD_INFO info{};
  return GetFileInformationByHandleEx(reinterpret_cast<HANDLE>(handle),
                                      FileStandardInfo, &info, sizeof info) &&
         info.DeletePending;
}

void CloseLogFile(intptr_t handle) { CloseHandle(reinterpret_cast<HANDLE>(handle)); }

#else

intptr_t OpenLogFileForAppend(const QString& path, std::string* reason) {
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
    return kNoLogFileHandle;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    *reason = kNotRegular;
    return kNoLogFileHandle;
  }
  return fd;
}

bool WriteLogFile(intptr_t handle, const char* bytes, size_t size,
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

bool LogFileRemoved(intptr_t handle) {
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

void CloseLogFile(intptr_t handle) { ::close(static_cast<int>(handle)); }

#endif

}  // namespace qora
