// Which player a tagged libvlc log line belongs to. libvlc's messages do not
// name their media player, so the list learns it: the first tagged line
// that arrives while a player's entry is unbound binds that line's log
// context (emitting object, code location, thread) to the entry, and later
// lines with the same context go to the same player.
#ifndef QORA_MONITOR_PLAYER_CTX_LIST_H
#define QORA_MONITOR_PLAYER_CTX_LIST_H

#include <vlc/vlc.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qora {

class VlcMediaPlayer;

// An owned copy of one libvlc log context, field for field.
struct LogCtxCopy {
  uintptr_t object_id = 0;
  std::unique_ptr<std::string> object_type;  // null stays null
  std::unique_ptr<std::string> module;
  std::unique_ptr<std::string> header;
  std::unique_ptr<std::string> file;
  int line = 0;
  std::unique_ptr<std::string> function;
  unsigned long thread_id = 0;
};

struct PlayerCtxEntry {
  std::unique_ptr<LogCtxCopy> ctx;  // null while the player is unbound
  VlcMediaPlayer* player = nullptr;  // not owned
};

class PlayerCtxList {
 public:
  // The process's one list, created on first use and never destroyed, since
  // libvlc's log threads may still use it while the process exits.
  static PlayerCtxList& Instance();

  // At every Opening: adds the player unbound, or unbinds its entry.
  void AddPlayer(VlcMediaPlayer* player);
  // At every accepted end and at destruction: drops the player's entry.
  void RemovePlayer(VlcMediaPlayer* player);
  // Routes one tagged line; true when it was consumed (always, for a line
  // with the frame-timestamp tag). Hands the timestamp to the selected
  // player's loop, under the list's lock: a player leaves the list before
  // it is destroyed.
  bool RouteFrameTimestamp(const libvlc_log_t* context, const char* text);
  // A timestamp the frame-stamp module handed straight to its player
  // (monitor/stamp_channel.h): handed to the player's loop, under the
  // list's lock, only while the player is in the list. Binds no context.
  void RouteDirectStamp(VlcMediaPlayer* player, int64_t timestamp);
  // libvlc could not start the player's audio output (monitor/audio_fallback.h):
  // told to the player, under the list's lock, only while it is in the list.
  void RouteAudioOutputFailure(VlcMediaPlayer* player, bool switched);

 private:
  PlayerCtxList() = default;

  // Held for every scan and change, including the log lines and the posts
  // to players made meanwhile; never taken by anything those do.
  std::mutex mutex_;
  // In the order the players were added; a player has at most one entry.
  std::vector<PlayerCtxEntry> entries_;
};

}  // namespace qora

#endif  // QORA_MONITOR_PLAYER_CTX_LIST_H
