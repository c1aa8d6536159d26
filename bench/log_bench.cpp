// The log pipeline on the logging thread, against spdlog writing a line of
// the same layout and content: queued mode with 1, 4 and 8 logging threads
// (cost per message and lines per second reaching the file), a message
// dropped by the level filter, and direct mode after release.
#include <spdlog/async.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_util.h"
#include "logging/log.h"
#include "modes.h"

namespace bench {

namespace {

constexpr const char* kSentinel = "bench sentinel: every line is in";

// The engine's own lines carry no source position; the reference writes the
// same layout: "[date time:ms] [thread]:[process] []:[0]: text\r\n".
constexpr const char* kSpdlogPattern = "[%Y-%m-%d %H:%M:%S:%e] [%t]:[%P] []:[0]: %v";

using LogOne = std::function<void(int)>;

void OursInfo(int i) {
  QORA_LOG_INFO() << "bench line" << i << "of the log pipeline benchmark, text of a typical length";
}

void OursDebug(int i) {
  QORA_LOG_DEBUG() << "bench line" << i << "of the log pipeline benchmark, text of a typical length";
}

std::shared_ptr<spdlog::logger> SpdlogLogger(const std::string& file, bool async) {
  std::shared_ptr<spdlog::logger> logger;
  if (async) {
    spdlog::init_thread_pool(8192, 1);
    logger = spdlog::create_async<spdlog::sinks::basic_file_sink_mt>("bench", file);
  } else {
    logger = spdlog::basic_logger_mt("bench", file);
    logger->flush_on(spdlog::level::trace);  // in the file when the call returns
  }
  logger->set_formatter(std::make_unique<spdlog::pattern_formatter>(
      kSpdlogPattern, spdlog::pattern_time_type::local, "\r\n"));
  logger->set_level(spdlog::level::info);
  return logger;
}

// The one .log file in `folder`, once it exists.
std::string LogFileIn(const std::string& folder) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    if (entry.path().extension() == ".log") return entry.path().string();
  return std::string();
}

bool TailHas(const std::string& file, const char* text) {
  FILE* in = std::fopen(file.c_str(), "rb");
  if (in == nullptr) return false;
  char tail[512] = {};
  std::fseek(in, 0, SEEK_END);
  const long size = std::ftell(in);
  const long from = size > 400 ? size - 400 : 0;
  std::fseek(in, from, SEEK_SET);
  const size_t read = std::fread(tail, 1, sizeof(tail) - 1, in);
  std::fclose(in);
  tail[read] = '\0';
  return std::strstr(tail, text) != nullptr;
}

// Polls until the sentinel line is at the end of the log file; the writer
// keeps order, so every line before it is in too. Returns the time it was
// seen, or 0 after 60 s.
int64_t WaitForSentinel(const std::string& folder) {
  const int64_t give_up = WallNs() + 60'000'000'000;
  while (WallNs() < give_up) {
    const std::string file = LogFileIn(folder);
    if (!file.empty() && TailHas(file, kSentinel)) return WallNs();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return 0;
}

// Runs `per_thread` messages on each of `threads` threads started together;
// returns the mean time per message on a logging thread, in ns.
double LogFromThreads(int threads, int per_thread, const LogOne& log_one,
                      int64_t* started) {
  std::atomic<bool> go{false};
  std::vector<int64_t> spent(threads, 0);
  std::vector<std::thread> loggers;
  for (int t = 0; t < threads; ++t) {
    loggers.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      const int64_t begin = WallNs();
      for (int i = 0; i < per_thread; ++i) log_one(i);
      spent[t] = WallNs() - begin;
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  *started = WallNs();
  go = true;
  for (std::thread& logger : loggers) logger.join();
  double total = 0;
  for (int64_t ns : spent) total += static_cast<double>(ns);
  return total / (static_cast<double>(threads) * per_thread);
}

}  // namespace

// log-queued <ours|ref> <threads> <messages per thread>
int LogQueuedMode(const std::vector<std::string>& args) {
  const std::string side = Arg(args, 0, "ours");
  const int threads = ArgInt(args, 1, 1);
  const int per_thread = ArgInt(args, 2, 20000);
  std::string folder;
  LogOne log_one;
  std::function<void()> log_sentinel;
  std::shared_ptr<spdlog::logger> logger;
  qora::IMPEngine* engine = nullptr;
  if (side == "ours") {
    engine = StartEngine(nullptr, 3, &folder);
    log_one = OursInfo;
    log_sentinel = [] { QORA_LOG_INFO() << kSentinel; };
  } else {
    folder = ScratchDir("spdlog");
    logger = SpdlogLogger(folder + "/bench.log", true);
    log_one = [&logger](int i) {
      logger->info("bench line {} of the log pipeline benchmark, text of a typical length", i);
    };
    // spdlog's file sink buffers; the flush is queued behind the sentinel.
    log_sentinel = [&logger] {
      logger->info(kSentinel);
      logger->flush();
    };
  }
  // Banner and start-up lines first, so the timing starts on a quiet writer.
  log_sentinel();
  WaitForSentinel(folder);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));

  int64_t started = 0;
  const double cost = LogFromThreads(threads, per_thread, log_one, &started);
  log_sentinel();
  const int64_t seen = WaitForSentinel(folder);
  const std::string figure = "log.queued.t" + std::to_string(threads);
  Record(figure + ".cost", side.c_str(), cost);
  if (seen > started)
    Record(figure + ".rate", side.c_str(),
           static_cast<double>(threads) * per_thread * 1e9 / static_cast<double>(seen - started));
  if (logger) spdlog::shutdown();
  (void)engine;  // the pipeline lives until the process ends
  return seen > 0 ? 0 : 1;
}

namespace {

// One logging thread: "filtered" is a debug message at info level, dropped
// by the filter; "direct" has every line in the file when the call returns
// (the engine after release; spdlog flushing every line).
double TimeOneThread(const std::string& side, bool filtered, int count) {
  int64_t started = 0;
  if (side == "ours") {
    qora::IMPEngine* engine = StartEngine(nullptr, 3, nullptr);
    if (!filtered) engine->release(0);
    return LogFromThreads(1, count, filtered ? OursDebug : OursInfo, &started);
  }
  auto logger = SpdlogLogger(ScratchDir("spdlog") + "/bench.log", filtered);
  const double cost = LogFromThreads(1, count, [&](int i) {
    logger->log(filtered ? spdlog::level::debug : spdlog::level::info,
                "bench line {} of the log pipeline benchmark, text of a typical length", i);
  }, &started);
  spdlog::shutdown();
  return cost;
}

}  // namespace

// log-filtered <ours|ref> <messages>
int LogFilteredMode(const std::vector<std::string>& args) {
  const std::string side = Arg(args, 0, "ours");
  Record("log.filtered.cost", side.c_str(), TimeOneThread(side, true, ArgInt(args, 1, 200000)));
  return 0;
}

// log-direct <ours|ref> <messages>
int LogDirectMode(const std::vector<std::string>& args) {
  const std::string side = Arg(args, 0, "ours");
  Record("log.direct.cost", side.c_str(), TimeOneThread(side, false, ArgInt(args, 1, 3000)));
  return 0;
}

}  // namespace bench
