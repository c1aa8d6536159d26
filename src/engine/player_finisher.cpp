#include "engine/player_finisher.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "logging/log.h"
#include "logging/log_text.h"
#include "platform/platform.h"

namespace qora {

namespace {

// How long the process's exit waits for players still finishing: enough for
// a stop whose source has answered at last, or has gone.
constexpr std::chrono::seconds kExitWait(5);
// Beyond libvlc's stop: the frames taken reach their files (bounded at 20 s
// by the player itself).
constexpr std::chrono::seconds kSaveWait(25);

// The finishing threads of the process. Created once and never destroyed:
// a thread still finishing at exit uses it after static destruction began.
struct Finishers {
  std::mutex mutex;
  std::condition_variable changed;
  int running = 0;  // REQUIRES: mutex held
};

Finishers& Background() {
  static Finishers* const finishers = new Finishers;
  return *finishers;
}

void WaitAtExit() {
  Finishers& finishers = Background();
  std::unique_lock<std::mutex> lock(finishers.mutex);
  finishers.changed.wait_for(lock, kExitWait, [&] { return finishers.running == 0; });
}

// The players of one call still going; shared by the call and its threads.
struct Batch {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<bool> done;  // REQUIRES: mutex held
};

}  // namespace

void FinishPlayers(std::vector<std::shared_ptr<IMediaPlayer>> players, Finish how) {
  if (players.empty()) return;
  static std::once_flag exit_wait;
  std::call_once(exit_wait, [] { std::atexit(WaitAtExit); });

  auto batch = std::make_shared<Batch>();
  batch->done.assign(players.size(), false);
  // What names and shuts off a player still going after the wait, kept
  // apart from the player, which its thread may destroy at any moment.
  std::vector<std::pair<std::string, std::shared_ptr<HostGate>>> watched;
  // Whether libvlc's stop has returned, for each: after it the rest
  // (saving the frames taken, bounded) is waited for in full.
  std::vector<std::shared_ptr<std::atomic<bool>>> stopped;
  for (size_t i = 0; i < players.size(); ++i) {
    std::string name;
    players[i]->GetPlayerUuid(name);
    watched.emplace_back(std::move(name), players[i]->GetHostGate());
    stopped.push_back(players[i]->GetLibvlcStopped());
    stopped.back()->store(false);
    {
      std::lock_guard<std::mutex> lock(Background().mutex);
      ++Background().running;
    }
    std::thread([player = std::move(players[i]), batch, i, how]() mutable {
      if (how == Finish::kStopThenDestroy) player->Stop();
      player.reset();
      {
        std::lock_guard<std::mutex> lock(batch->mutex);
        batch->done[i] = true;
        batch->changed.notify_all();
      }
      // The player's decoders, pictures and buffers have just gone. After
      // the caller is let go: walking every arena takes milliseconds.
      platform::ReturnFreedMemory();
      Finishers& finishers = Background();
      std::lock_guard<std::mutex> lock(finishers.mutex);
      --finishers.running;
      finishers.changed.notify_all();
    }).detach();
  }

  std::vector<size_t> going;
  {
    std::unique_lock<std::mutex> lock(batch->mutex);
    const auto settled = [&] {
      for (size_t i = 0; i < batch->done.size(); ++i)
        if (!batch->done[i] && !stopped[i]->load()) return false;
      return true;
    };
    // libvlc's stop sets no condition of this batch: looked at often.
    const auto deadline = std::chrono::steady_clock::now() + kFinishWait;
    while (!settled() && std::chrono::steady_clock::now() < deadline)
      batch->changed.wait_for(lock, std::chrono::milliseconds(5));
    for (size_t i = 0; i < batch->done.size(); ++i)
      if (!batch->done[i] && !stopped[i]->load()) going.push_back(i);
    batch->changed.wait_for(lock, kSaveWait, [&] {
      for (size_t i = 0; i < batch->done.size(); ++i)
        if (!batch->done[i] && stopped[i]->load()) return false;
      return true;
    });
  }
  for (size_t i : going) {
    QORA_LOG_WARNING() << "Player" << LogText(watched[i].first) << "has not finished within"
                       << static_cast<int>(kFinishWait.count())
                       << "ms (libvlc waits for its source): it finishes in the "
                          "background, its handlers are no longer called.";
    watched[i].second->Close();
  }
}

}  // namespace qora
