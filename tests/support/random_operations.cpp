/*
 * Turns an operation number and a random generator into one engine call. RunOperation chooses the
 * call and draws its arguments through Pick, and hands the read-only case to CallGetters. The
 * generator is shared by reference and moves on with each draw, so repeating a run from its seed
 * needs the same operations in the same order.
 */
#include "support/random_operations.h"

#include <cstdint>

using namespace qora;

namespace qora_test {

// Indexed by Operation, so the order must follow the enum. An entry left out would still compile
// and leave a null pointer at the end.
const char* const kOperationNames[kOperationCount] = {
    "pause",     "pause at frame", "play",     "seek ms",    "seek fraction",
    "set frame", "next frame",     "volume",   "rate",       "loop count",
    "range",     "snapshot",       "sync snapshot", "getters",  "reopen",
};

bool Documented(ErrorCode code) {
  return code == kOk || code == kPlayerNotFound || code == kInvalidParam;
}

// The distribution includes both ends, hence below - 1: Pick(random, 4) gives 0 to 3. `below` must
// be at least 1.
int Pick(std::mt19937& random, int below) {
  return std::uniform_int_distribution<int>(0, below - 1)(random);
}

ErrorCode CallGetters(IMPEngine* engine, const char* uuid) {
  uint64_t position = 0, duration = 0;
  float fraction = 0, fps = 0, rate = 0;
  int32_t state = 0, index = 0, shown = 0, count = 0, volume = 0;
  // A braced list is evaluated left to right and in full, so all ten getters run even when an
  // early one fails.
  const ErrorCode codes[] = {engine->mediaGetPosition(uuid, &position),
                             engine->mediaGetPositionPercentage(uuid, &fraction),
                             engine->mediaGetDuration(uuid, &duration),
                             engine->mediaGetFrameIndex(uuid, &index),
                             engine->mediaGetCurRenderFrameIndex(uuid, &shown),
                             engine->mediaGetFrameCount(uuid, &count),
                             engine->mediaGetFps(uuid, &fps),
                             engine->mediaGetRate(uuid, &rate),
                             engine->mediaGetVolume(uuid, &volume),
                             engine->mediaGetState(uuid, &state)};
  for (ErrorCode code : codes)
    if (!Documented(code)) return code;
  // Entry 9 is mediaGetState's; the index has to change if getters are added before it or removed.
  return codes[9];
}

ErrorCode RunOperation(IMPEngine* engine, const char* uuid, Operation op, std::mt19937& random,
                       int seconds, const OperationTargets& targets) {
  // Counts 25 frames to a second: for 4 seconds, 100 frames, so kPauseAtFrame draws 1 to 100 and
  // kSetFrameIndex 1 to 105. `seconds` must be at least 1, or Pick gets an empty range.
  const int frames = seconds * 25;
  switch (op) {
    case kPause:
      return engine->mediaPause(uuid, -1, Pick(random, 2) == 0);
    case kPauseAtFrame:
      return engine->mediaPause(uuid, 1 + Pick(random, frames), false);
    case kPlay:
      return engine->mediaPlay(uuid);
    case kSeekMs:
      // For 4 seconds this draws 0 to 4199 ms, so a few seeks land just past the span.
      return engine->mediaSetPosition(uuid, static_cast<uint64_t>(Pick(random, seconds * 1000 + 200)));
    case kSeekFraction:
      return engine->mediaSetPositionPercentage(uuid, static_cast<float>(Pick(random, 101)) / 100);
    case kSetFrameIndex:
      return engine->mediaSetFrameIndex(uuid, 1 + Pick(random, frames + 5));
    case kNextFrame:
      return engine->mediaPlayNextFrame(uuid);
    case kVolume:
      return engine->mediaSetVolume(uuid, Pick(random, 101));
    case kRate: {
      const float rates[] = {0.5f, 1.0f, 1.5f, 2.0f};
      return engine->mediaSetRate(uuid, rates[Pick(random, 4)]);
    }
    case kLoopCount:
      return engine->mediaSetLoopCount(uuid, 1 + Pick(random, 3));
    case kRange: {
      // The start lies in the first half of the span and the end 300 to 1299 ms after it, so the
      // range is never empty or reversed. For 1 second, start 499 can give end 1798, past the
      // span.
      const uint64_t start = static_cast<uint64_t>(Pick(random, seconds * 500));
      const PlayParam range{true, start, start + 300 + static_cast<uint64_t>(Pick(random, 1000))};
      return engine->mediaPlayWithCustomPolicy(uuid, static_cast<PlayMode>(Pick(random, 4)),
                                               &range);
    }
    case kSnapshot:
    case kSyncSnapshot: {
      const std::string path = targets.snapshot_path();
      return engine->mediaTakeSnapshot(uuid, path.c_str(), op == kSyncSnapshot, 0, 0, 0);
    }
    case kGetters:
      return CallGetters(engine, uuid);
    case kReopen: {
      // A new media on a player that plays: the old media's threads may
      // still be delivering while the player takes the new options.
      OpenParam param{};
      // Drawn in a statement of its own: the order in which a call's arguments are evaluated is
      // unspecified, and two draws there could swap between compilers.
      param.fetch_frames = Pick(random, 2) == 0;
      return engine->openMediaURLWithCanvas(uuid, targets.reopen_clip.c_str(), nullptr,
                                            static_cast<OpenMode>(Pick(random, 3)), &param);
    }
    case kOperationCount:
      break;
  }
  return kOk;
}

}  // namespace qora_test
