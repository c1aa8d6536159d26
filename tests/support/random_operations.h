// The operations a host makes on a player it has opened, each with its
// arguments drawn from a seeded stream: what the stress test and the soak
// benchmark throw at the engine.
#ifndef QORA_TESTS_SUPPORT_RANDOM_OPERATIONS_H
#define QORA_TESTS_SUPPORT_RANDOM_OPERATIONS_H

#include <functional>
#include <random>
#include <string>

#include "qora_sdk.h"

namespace qora_test {

enum Operation {
  kPause,
  kPauseAtFrame,
  kPlay,
  kSeekMs,
  kSeekFraction,
  kSetFrameIndex,
  kNextFrame,
  kVolume,
  kRate,
  kLoopCount,
  kRange,
  kSnapshot,
  kSyncSnapshot,
  kGetters,
  kReopen,
  kOperationCount,
};

extern const char* const kOperationNames[kOperationCount];

// The codes a call on a player may answer with.
bool Documented(qora::ErrorCode code);

// A number in [0, below) from `random`.
int Pick(std::mt19937& random, int below);

// Calls every getter of a player's position, frames, speed, volume and
// state; answers with the first code that is not documented, else with
// mediaGetState's.
qora::ErrorCode CallGetters(qora::IMPEngine* engine, const char* uuid);

// What an operation needs besides its player: where a snapshot goes (asked
// once per snapshot) and the clip a reopen opens.
struct OperationTargets {
  std::function<std::string()> snapshot_path;
  std::string reopen_clip;
};

// Makes the call `op` names on `uuid` with arguments drawn from `random`:
// positions within the first `seconds` of the media, frames within its
// first `seconds` * 25 + 5.
qora::ErrorCode RunOperation(qora::IMPEngine* engine, const char* uuid, Operation op,
                             std::mt19937& random, int seconds,
                             const OperationTargets& targets);

}  // namespace qora_test

#endif  // QORA_TESTS_SUPPORT_RANDOM_OPERATIONS_H
