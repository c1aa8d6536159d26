// LogSettings: what initialize and setLogLevel were given, kept for the whole
// process and shared by every engine. The log pipeline reads the level on
// every logging thread and the directory and folder on the writing thread;
// the media-engine log routing reads the level on libvlc's log threads.
#ifndef QORA_LOGGING_LOG_SETTINGS_H
#define QORA_LOGGING_LOG_SETTINGS_H

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include <QString>

namespace qora {

// Backslashes become "/" and a "/" is appended unless the text already ends
// in one, so a folder name can be appended directly. Empty stays empty;
// nothing else is changed and nothing on disk is looked at.
QString NormalizeDirPath(const QString& path);

// Safe from any thread: every operation but the level's holds mutex_ for its
// whole duration and getters return copies. The mutex is recursive so that a
// message logged while it is held (a Qt warning from inside a setter) cannot
// deadlock the thread that holds it. Lock order: the log-file lock before
// this mutex.
class LogSettings {
 public:
  // Created on first use and never destroyed: loggers on any thread, also
  // during process exit, may still read it.
  static LogSettings& Instance();

  LogSettings(const LogSettings&) = delete;
  LogSettings& operator=(const LogSettings&) = delete;

  void SetAppId(const std::string& app_id);
  std::string GetAppId() const;

  // Stored unchanged, also when empty (then files go directly into the log
  // directory).
  void SetLogFolder(const QString& log_folder);
  QString GetLogFolder() const;

  // Non-empty values are normalised and stored; an empty one keeps the
  // stored directory.
  void SetConfigDir(const QString& config_dir);
  QString GetConfigDir() const;
  void SetLogDir(const QString& log_dir);
  QString GetLogDir() const;

  // Any value is accepted; its meaning is the level filter of the pipeline.
  // The level is read for every message on every thread, before the message
  // is built: an atomic, so that the read takes no lock.
  void SetLevel(int32_t level);
  int32_t GetLevel() const;

  void SetReserved(int32_t reserved);
  int32_t GetReserved() const;

 private:
  LogSettings();
  ~LogSettings() = default;

  mutable std::recursive_mutex mutex_;  // guards the members below but the level
  std::string app_id_;                  // bytes as the host gave them
  QString config_dir_;                  // normalised or empty
  QString log_dir_;                     // normalised or empty
  QString log_folder_;                  // as given
  // Until the first initialize or setLogLevel: info and above, the level a
  // host gets when it asks for nothing special; the media-engine log routing
  // may read it before any initialize. Written by initialize and setLogLevel
  // on host threads, read by every logging thread; it stands alone (no other
  // member must change with it), so an atomic is enough.
  std::atomic<int32_t> log_level_{3};
  int32_t reserved_ = 0;
};

}  // namespace qora

#endif  // QORA_LOGGING_LOG_SETTINGS_H
