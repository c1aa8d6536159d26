#include "player/vlc_instance.h"

namespace qora {

VlcInstance& SharedVlcInstance() {
  static VlcInstance shared;
  return shared;
}

}  // namespace qora
