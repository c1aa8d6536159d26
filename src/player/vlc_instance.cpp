#include "player/vlc_instance.h"

#include <QFileInfo>

#include "logging/log.h"
#include "logging/log_text.h"
#include "platform/platform.h"

namespace qora {

VlcInstance& SharedVlcInstance() {
  // Never destroyed: a player still finishing in the background at process
  // exit (engine/player_finisher.h) releases its share after static
  // destruction has begun.
  static VlcInstance* const shared = new VlcInstance;
  return *shared;
}

std::vector<std::string>& ExtraInstanceArguments() {
  static std::vector<std::string> arguments;
  return arguments;
}

std::string& FrameStampModuleFolder() {
  static std::string folder;
  return folder;
}

std::vector<std::string> FrameStampArguments() {
  std::string folder = FrameStampModuleFolder();
  if (folder.empty()) folder = platform::CodeFolder() + "/qora_sdk/plugins";
  const std::string module = folder + "/" + platform::FrameStampModuleFile();
  // Checked before anything is changed: without the file, libvlc's module folders stay as they
  // were and no argument names the module.
  if (!QFileInfo(QString::fromStdString(module)).isFile()) return {};
  platform::AddVlcModuleFolder(folder);
  QORA_LOG_INFO() << "VlcInstance: frame-stamp module:" << LogText(module);
  // The decoder remembers media timestamps, the filter writes them.
  return {"--codec=qora_stamps,any", "--video-filter=qora_stamps"};
}

}  // namespace qora
