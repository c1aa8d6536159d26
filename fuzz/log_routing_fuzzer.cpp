// libvlc's log lines as they reach the engine: any text, any log context
// (object id, type, module, header, file, line, function, thread, each text
// possibly null), with players waiting to be bound and bound ones. Lines with
// the frame-timestamp tag run the frame tracking of the player they bind to.
#include <vlc_common.h>
#include <vlc_messages.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "monitor/log_routing.h"
#include "monitor/player_ctx_list.h"
#include "player/vlc_media_player.h"

namespace {

constexpr const char* kTag = "[Zorvikan][video_todisplay_frame_timestamp]:";

// Players without media, in the list from the start: an entry each, bound by
// the first tagged line whose context matches no other.
std::vector<std::shared_ptr<qora::VlcMediaPlayer>>& Players() {
  static auto* players = [] {
    auto* made = new std::vector<std::shared_ptr<qora::VlcMediaPlayer>>;
    for (const char* uuid : {"a", "b", "c"}) {
      made->push_back(std::make_shared<qora::VlcMediaPlayer>(uuid, 0, nullptr, false));
      qora::PlayerCtxList::Instance().AddPlayer(made->back().get());
    }
    return made;
  }();
  return *players;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Players();
  qora_fuzz::FuzzInput input(data, size);
  const uint8_t shape = input.Byte();
  bool has[6];
  std::string type = input.Text(&has[0]);
  std::string module = input.Text(&has[1]);
  std::string header = input.Text(&has[2]);
  std::string file = input.Text(&has[3]);
  std::string function = input.Text(&has[4]);
  vlc_log_t context{};
  context.i_object_id = static_cast<uintptr_t>(input.Byte() % 4);  // a few objects
  context.psz_object_type = has[0] ? type.c_str() : nullptr;
  context.psz_module = has[1] ? module.c_str() : nullptr;
  context.psz_header = has[2] ? header.c_str() : nullptr;
  context.file = has[3] ? file.c_str() : nullptr;
  context.line = static_cast<int>(input.Number());
  context.func = has[4] ? function.c_str() : nullptr;
  context.tid = static_cast<unsigned long>(input.Number());
  std::string text = input.Text(&has[5]);
  // Often a tagged line, so frame tracking and binding are reached.
  if (shape & 1) text = kTag + text;
  const libvlc_log_t* as_libvlc = reinterpret_cast<const libvlc_log_t*>(&context);
  qora::ProcessVlcLogLine(as_libvlc, has[5] || (shape & 1) ? text.c_str() : "");
  // Now and then a player ends or opens again: its entry goes or is reset.
  if (shape & 2) {
    qora::VlcMediaPlayer* player = Players()[(shape >> 2) % Players().size()].get();
    if (shape & 0x40)
      qora::PlayerCtxList::Instance().RemovePlayer(player);
    else
      qora::PlayerCtxList::Instance().AddPlayer(player);
  }
  return 0;
}
