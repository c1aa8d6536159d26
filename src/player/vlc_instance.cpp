#include "player/vlc_instance.h"

namespace qora {

VlcInstance& SharedVlcInstance() {
  static VlcInstance shared;
  return shared;
}

std::vector<std::string>& ExtraInstanceArguments() {
  static std::vector<std::string> arguments;
  return arguments;
}

}  // namespace qora
