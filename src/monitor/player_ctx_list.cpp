/*
 * Sends tagged libvlc log lines, direct frame stamps and audio output failures to players, from
 * one list guarded by a mutex. AddPlayer comes first: the routes look only among the entries, so
 * nothing reaches a player before it is added or after it is removed. Log lines are matched by an
 * owned copy of their context, made when a line meets an unbound entry; the other two routes match
 * by pointer. Players are called with the mutex held, so RemovePlayer waits for a running call to
 * return.
 */
#include "monitor/player_ctx_list.h"

// The record behind libvlc_log_t, for the two fields libvlc's getters do
// not give (function name and thread id).
#include <vlc_common.h>
#include <vlc_messages.h>

#include <cstdlib>
#include <cstring>

#include "logging/log.h"
#include "logging/log_text.h"
#include "monitor/log_tags.h"
#include "player/vlc_media_player.h"

namespace qora {

namespace {

std::unique_ptr<std::string> CopyText(const char* text) {
  return text != nullptr ? std::make_unique<std::string>(text) : nullptr;
}

// Two nulls match; null and an empty text do not.
bool SameText(const std::unique_ptr<std::string>& ours, const char* theirs) {
  if (!ours || theirs == nullptr) return !ours && theirs == nullptr;
  return std::strcmp(ours->c_str(), theirs) == 0;
}

// Field order: the cheap, most distinguishing fields first.
bool SameContext(const LogCtxCopy& ours, const vlc_log_t& theirs) {
  return ours.object_id == theirs.i_object_id &&
         SameText(ours.object_type, theirs.psz_object_type) &&
         SameText(ours.module, theirs.psz_module) &&
         SameText(ours.header, theirs.psz_header) && SameText(ours.file, theirs.file) &&
         ours.line == theirs.line && SameText(ours.function, theirs.func) &&
         ours.thread_id == theirs.tid;
}

// libvlc's context is valid only during the log callback, so its texts are copied. Every field
// SameContext compares must be filled here: one left at its default could keep later lines from
// matching.
std::unique_ptr<LogCtxCopy> CopyContext(const vlc_log_t& context) {
  auto copy = std::make_unique<LogCtxCopy>();
  copy->object_id = context.i_object_id;
  copy->object_type = CopyText(context.psz_object_type);
  copy->module = CopyText(context.psz_module);
  copy->header = CopyText(context.psz_header);
  copy->file = CopyText(context.file);
  copy->line = context.line;
  copy->function = CopyText(context.func);
  copy->thread_id = context.tid;
  return copy;
}

// Empty for a null player. Callers here hold mutex_, which is not recursive, so GetPlayerUuid must
// not call back into the list.
std::string UuidOf(VlcMediaPlayer* player) {
  std::string uuid;
  if (player != nullptr) player->GetPlayerUuid(uuid);
  return uuid;
}

// The timestamp is what follows the tag; text before the tag makes it 0.
int64_t ReadTimestamp(const char* text) {
  std::string rest(text);
  const size_t tag_length = std::strlen(kFrameTimestampTag);
  for (size_t at = rest.find(kFrameTimestampTag); at != std::string::npos;
       at = rest.find(kFrameTimestampTag, at))
    rest.erase(at, tag_length);
  // Reading stops where the number does: "40000 us" gives 40000, and a rest that starts with no
  // number gives 0.
  return std::strtoll(rest.c_str(), nullptr, 10);
}

}  // namespace

PlayerCtxList& PlayerCtxList::Instance() {
  static PlayerCtxList* const list = new PlayerCtxList();
  return *list;
}

void PlayerCtxList::AddPlayer(VlcMediaPlayer* player) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (PlayerCtxEntry& entry : entries_) {
    if (entry.player == player) {
      // The entry keeps its place but forgets its context, so that a line of the new opening can
      // bind it again.
      entry.ctx.reset();
      return;
    }
  }
  entries_.push_back(PlayerCtxEntry{nullptr, player});
  QORA_LOG_INFO() << "PlayerCtxList:" << "add player to ctx container, player uuid: "
                  << LogText(UuidOf(player)) << "player total count="
                  << static_cast<quint64>(entries_.size());
}

void PlayerCtxList::RemovePlayer(VlcMediaPlayer* player) {
  if (player == nullptr) return;
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->player != player) continue;
    const std::string uuid = UuidOf(player);
    if (it->ctx) {
      QORA_LOG_INFO() << "PlayerCtxList:" << "unbind log callback context to player, player uuid: "
                      << LogText(uuid) << "ctx object id:"
                      << static_cast<quint64>(it->ctx->object_id);
    }
    // The erase invalidates the iterator; returning right after is enough, as a player has at most
    // one entry.
    entries_.erase(it);
    QORA_LOG_INFO() << "PlayerCtxList:" << "remove player from ctx container, player uuid: "
                    << LogText(uuid) << "player total count="
                    << static_cast<quint64>(entries_.size());
    return;
  }
}

bool PlayerCtxList::RouteFrameTimestamp(const libvlc_log_t* context, const char* text) {
  std::lock_guard<std::mutex> lock(mutex_);
  PlayerCtxEntry* selected = nullptr;
  for (size_t index = 0; index < entries_.size(); ++index) {
    PlayerCtxEntry& entry = entries_[index];
    // The scan ends at the first entry that is unbound or holds this context; entries bound to
    // another context are passed over.
    if (!entry.ctx) {
      QORA_LOG_INFO() << "PlayerCtxList:" << "player dose not bind any log ctx, player uuid: "
                      << LogText(UuidOf(entry.player)) << "index:" << static_cast<quint64>(index);
      selected = &entry;
      break;
    }
    if (context != nullptr && SameContext(*entry.ctx, *context)) {
      selected = &entry;
      break;
    }
  }
  // A line of no known player is dropped; so is one without a context,
  // which could never be matched again.
  if (selected == nullptr || context == nullptr) return true;
  if (!selected->ctx) {
    // Bound before the filter test below, so a player that is filtering events gets its context
    // all the same.
    selected->ctx = CopyContext(*context);
    QORA_LOG_INFO() << "PlayerCtxList:" << "new ctx bind to player,  player uuid: "
                    << LogText(UuidOf(selected->player)) << "ctx object id:"
                    << static_cast<quint64>(context->i_object_id);
  }
  VlcMediaPlayer* player = selected->player;
  if (player != nullptr && !player->GetFilterEvents())
    player->PostStamp(ReadTimestamp(text));
  return true;
}

void PlayerCtxList::RouteDirectStamp(VlcMediaPlayer* player, int64_t timestamp) {
  if (player == nullptr) return;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const PlayerCtxEntry& entry : entries_) {
    // Until a match is found the pointer is only compared, never followed, so a late stamp for a
    // player already removed is dropped without touching it.
    if (entry.player != player) continue;
    if (!player->GetFilterEvents()) player->PostStamp(timestamp);
    return;
  }
}

void PlayerCtxList::RouteAudioOutputFailure(VlcMediaPlayer* player, bool switched) {
  if (player == nullptr) return;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const PlayerCtxEntry& entry : entries_)
    if (entry.player == player) {
      // Unlike the stamps, this is passed on without asking GetFilterEvents.
      player->NoteAudioOutputMoved(switched);
      return;
    }
}

}  // namespace qora
