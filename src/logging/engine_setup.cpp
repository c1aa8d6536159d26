// The engine's set-up operations: initialize, release, getSdkVersion and
// setLogLevel. They touch only the process-wide log settings and pipeline and
// this engine's host handler; players are never involved.

#include <cstring>
#include <string>

#include <QString>

#include "engine/api_log.h"
#include "engine/bad_arguments.h"
#include "engine/engine.h"
#include "logging/log_pipeline.h"
#include "logging/log_settings.h"
#include "logging/log_text.h"
#include "logging/version.h"

namespace qora {

namespace {

// The host is told these texts are never null; a null one is taken as empty
// instead of being read.
QString TextOrEmpty(const char* utf8) {
  return utf8 == nullptr ? QString() : QString::fromUtf8(utf8);
}

// The level that writes nothing.
constexpr int32_t kLogLevelOff = 7;

// The longest folder name the usual file systems take, in bytes.
constexpr size_t kMaxFolderNameBytes = 255;

// log_folder names one folder directly inside log_dir, or is empty (no file
// logging). A path in it would put the files elsewhere ("../x" outside
// log_dir) or nowhere at all (only one folder level is ever created).
bool IsLogFolderName(const char* name) {
  if (name == nullptr) return true;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  return std::strlen(name) <= kMaxFolderNameBytes &&
         std::strpbrk(name, "/\\") == nullptr;
}

}  // namespace

ErrorCode QORAEngineImpl::initialize(const EngineConfig* config) {
  // This call's own line goes where the call sends the log. A call that
  // turns logging off logs none; the first call that starts a log file logs
  // it there, once the file's handler is in. Before the level and the
  // handler are in place the line would reach the process's own handler,
  // standard error by default, although the host asked for no output or
  // for a file.
  const bool logging_off = config != nullptr && config->log_level == kLogLevelOff;
  const bool starts_log_file = config != nullptr && config->app_id != nullptr &&
                               config->app_id[0] != '\0' && IsLogFolderName(config->log_folder) &&
                               config->log_folder != nullptr && config->log_folder[0] != '\0' &&
                               !LogPipelineStarted();
  if (!logging_off && !starts_log_file) LogApiInfo("initialize");
  if (config == nullptr) return kInvalidParam;
  if (config->app_id == nullptr || config->app_id[0] == '\0') {
    return kInvalidParam;
  }
  if (Refuse(!IsLogFolderName(config->log_folder), "initialize",
             "log_folder must be one folder name inside log_dir:",
             LogText(config->log_folder))) {
    return kInvalidParam;
  }

  LogSettings& settings = LogSettings::Instance();
  settings.SetAppId(std::string(config->app_id));
  host_handler_ = config->event_handler;
  const QString log_folder = TextOrEmpty(config->log_folder);
  settings.SetLogFolder(log_folder);
  settings.SetConfigDir(TextOrEmpty(config->config_dir));
  settings.SetLogDir(TextOrEmpty(config->log_dir));
  settings.SetLevel(config->log_level);
  settings.SetReserved(config->reserved);

  // An empty folder means no file logging; a pipeline already running is not
  // stopped by it.
  if (!log_folder.isEmpty()) StartLogPipeline();
  if (starts_log_file && !logging_off) LogApiInfo("initialize");
  return kOk;
}

void QORAEngineImpl::release(int32_t /*unused*/) {
  LogApiInfo("release");
  SetDirectLogMode();
}

const char* QORAEngineImpl::getSdkVersion(int32_t* build_number) {
  LogApiInfo("getSdkVersion");
  if (build_number != nullptr) *build_number = kSdkBuildNumber;
  return kSdkVersion;
}

void QORAEngineImpl::setLogLevel(int32_t level) {
  // Logged first, so this line is filtered by the level in force before.
  LogApiInfo("setLogLevel");
  LogSettings::Instance().SetLevel(level);
}

}  // namespace qora
