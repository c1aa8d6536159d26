/*
 * Keeps the process-wide logging settings behind one lazily created object. The setters and
 * getters lock the same recursive mutex and copy values in and out, while the level goes through a
 * relaxed atomic. Each value stands alone: a caller that reads the directory and then the folder
 * takes the lock twice, and a setter may run in between.
 */
#include "logging/log_settings.h"

#include <QStandardPaths>

namespace qora {

QString NormalizeDirPath(const QString& path) {
  // Without this return an empty path would become "/", the root directory.
  if (path.isEmpty()) return path;
  QString normalized = path;
  // Done before the ending check, so that a trailing backslash counts as a slash: "logs\" gives
  // "logs/", not "logs//".
  normalized.replace(QLatin1Char('\\'), QLatin1Char('/'));
  if (!normalized.endsWith(QLatin1Char('/'))) normalized += QLatin1Char('/');
  return normalized;
}

LogSettings& LogSettings::Instance() {
  // A heap object behind a function-local static: created once by whichever
  // thread comes first, and never destroyed, so no logger outlives it.
  static LogSettings* const instance = new LogSettings();
  return *instance;
}

// log_dir_ copies config_dir_, which relies on config_dir_ being declared first in the class.
LogSettings::LogSettings()
    : config_dir_(NormalizeDirPath(
          QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))),
      log_dir_(config_dir_) {}

void LogSettings::SetAppId(const std::string& app_id) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  app_id_ = app_id;
}

std::string LogSettings::GetAppId() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return app_id_;
}

void LogSettings::SetLogFolder(const QString& log_folder) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  log_folder_ = log_folder;
}

QString LogSettings::GetLogFolder() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return log_folder_;
}

void LogSettings::SetConfigDir(const QString& config_dir) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // log_dir_ was copied at construction, so a change here does not move it.
  if (!config_dir.isEmpty()) config_dir_ = NormalizeDirPath(config_dir);
}

QString LogSettings::GetConfigDir() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return config_dir_;
}

void LogSettings::SetLogDir(const QString& log_dir) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!log_dir.isEmpty()) log_dir_ = NormalizeDirPath(log_dir);
}

QString LogSettings::GetLogDir() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return log_dir_;
}

void LogSettings::SetLevel(int32_t level) {
  // Relaxed order is enough, as no other data is published through the level.
  log_level_.store(level, std::memory_order_relaxed);
}

int32_t LogSettings::GetLevel() const {
  return log_level_.load(std::memory_order_relaxed);
}

void LogSettings::SetReserved(int32_t reserved) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  reserved_ = reserved;
}

int32_t LogSettings::GetReserved() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return reserved_;
}

}  // namespace qora
