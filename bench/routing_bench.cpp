// libvlc's log messages through the engine's VlcLogCallback, against the
// callback a host would write itself: an ordinary line into the log file,
// and a frame-timestamp line routed to one of 1, 4 or 16 players.
#include <vlc_common.h>
#include <vlc_messages.h>

#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench_util.h"
#include "modes.h"
#include "monitor/log_routing.h"
#include "monitor/log_tags.h"
#include "monitor/player_ctx_list.h"
#include "player/vlc_media_player.h"

namespace bench {

namespace {

constexpr const char* kPlainText = "ordinary libvlc debug line of a decoder, picture";
constexpr int64_t kFrameStep = 40000;  // 25 fps, in libvlc's microseconds

// One stable log context per player's video output, as libvlc gives.
vlc_log_t ContextOf(int player) {
  return vlc_log_t{static_cast<uintptr_t>(0x1000 + player), "vout display",
                   "qora_frame_stamp", nullptr, "frame_stamp.c", 57, "Filter",
                   static_cast<unsigned long>(4242 + player)};
}

using Callback = void (*)(void*, int, const libvlc_log_t*, const char*, va_list);

void Call(Callback callback, void* data, const vlc_log_t& context,
          const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  callback(data, 0, &context, format, arguments);
  va_end(arguments);
}

class IndexCounter : public qora::IMPEngineEventHandler {
 public:
  void onCurRenderFrameIndexChanged(const char*, int32_t, int64_t) override { ++changes; }
  std::atomic<int64_t> changes{0};
};

// What a host would write: format, look for the tag, find the player by the
// emitting object under a lock, turn the timestamp into a frame index and
// tell the host's own code; other lines go to an asynchronous spdlog file.
struct HostRouter {
  struct Target {
    int64_t first = -1;
    int64_t interval = 0;
    int32_t index = 0;
  };
  std::shared_ptr<spdlog::logger> logger;
  std::mutex mutex;
  std::unordered_map<uintptr_t, Target> players;
  IndexCounter* host = nullptr;

  static void Callback(void* data, int level, const libvlc_log_t* context,
                       const char* format, va_list arguments) {
    auto* self = static_cast<HostRouter*>(data);
    char text[4001];
    std::vsnprintf(text, sizeof text, format, arguments);
    const char* tag = std::strstr(text, qora::kFrameTimestampTag);
    if (tag == nullptr) {
      self->logger->critical("[VLC][{}] {}", level, text);
      return;
    }
    const char* name = nullptr;
    const char* header = nullptr;
    uintptr_t id = 0;
    libvlc_log_get_object(context, &name, &header, &id);
    const int64_t stamp = std::strtoll(tag + sizeof(qora::kFrameTimestampTag) - 1, nullptr, 10);
    std::lock_guard<std::mutex> lock(self->mutex);
    auto found = self->players.find(id);
    if (found == self->players.end()) return;
    Target& target = found->second;
    int32_t index = target.index;
    if (target.first < 0) {
      target.first = stamp;
      index = 1;
    } else if (target.interval == 0) {
      if (stamp > target.first) target.interval = stamp - target.first, index = 2;
    } else {
      index = static_cast<int32_t>(std::llround(static_cast<double>(stamp) / target.interval)) + 1;
    }
    if (index != target.index) {
      target.index = index;
      self->host->onCurRenderFrameIndexChanged("", index, stamp);
    }
  }
};

double TimePlain(Callback callback, void* data, int count) {
  const vlc_log_t context = ContextOf(0);
  const int64_t begin = WallNs();
  for (int i = 0; i < count; ++i) Call(callback, data, context, "%s %d", kPlainText, i);
  return static_cast<double>(WallNs() - begin) / count;
}

// Lines of `players` players in turn; each player's stamps advance a frame
// per line, so every line moves its player to a new frame.
double TimeStamps(Callback callback, void* data, int players, int count,
                  int64_t* next_frame) {
  std::vector<vlc_log_t> contexts;
  for (int p = 0; p < players; ++p) contexts.push_back(ContextOf(p));
  const int64_t begin = WallNs();
  for (int i = 0; i < count; ++i) {
    const int p = i % players;
    const long long stamp = (*next_frame + i / players) * kFrameStep;
    Call(callback, data, contexts[p], "%s%lld", qora::kFrameTimestampTag, stamp);
  }
  const double cost = static_cast<double>(WallNs() - begin) / count;
  *next_frame += count / players + 1;
  return cost;
}

}  // namespace

// route <players> <repetitions> <lines per repetition>: the engine's
// callback and a host's own, alternating in one process.
int RouteMode(const std::vector<std::string>& args) {
  const int players = ArgInt(args, 0, 1);
  const int repetitions = ArgInt(args, 1, 5);
  const int count = ArgInt(args, 2, 50000);

  IndexCounter ours_host;
  StartEngine(nullptr, 3, nullptr);
  std::vector<std::unique_ptr<qora::VlcMediaPlayer>> ours;
  for (int p = 0; p < players; ++p) {
    const std::string uuid = "bench-player-" + std::to_string(p);
    ours.push_back(std::make_unique<qora::VlcMediaPlayer>(uuid.c_str(), 0, &ours_host, false));
    qora::PlayerCtxList::Instance().AddPlayer(ours.back().get());
  }

  IndexCounter ref_host;
  HostRouter router;
  spdlog::init_thread_pool(8192, 1);
  router.logger = spdlog::create_async<spdlog::sinks::basic_file_sink_mt>(
      "bench", ScratchDir("spdlog") + "/bench.log");
  router.host = &ref_host;
  for (int p = 0; p < players; ++p) router.players[ContextOf(p).i_object_id] = {};

  // The first line of each context binds it to the next unbound player.
  int64_t ours_frame = 0;
  int64_t ref_frame = 0;
  TimeStamps(qora::VlcLogCallback, nullptr, players, players, &ours_frame);
  TimeStamps(HostRouter::Callback, &router, players, players, &ref_frame);

  const std::string stamp_figure = "route.stamp.p" + std::to_string(players);
  for (int r = 0; r < repetitions; ++r) {
    Record(stamp_figure, "ours", TimeStamps(qora::VlcLogCallback, nullptr, players, count, &ours_frame));
    Record(stamp_figure, "ref", TimeStamps(HostRouter::Callback, &router, players, count, &ref_frame));
    if (players == 1) {
      Record("route.plain", "ours", TimePlain(qora::VlcLogCallback, nullptr, count));
      Record("route.plain", "ref", TimePlain(HostRouter::Callback, &router, count));
    }
  }
  spdlog::shutdown();
  return ours_host.changes.load() > 0 && ref_host.changes.load() > 0 ? 0 : 1;
}

}  // namespace bench
