// Every operation that names a player, called for a player that is not
// there: its "[API]" line at its level comes first, the result is the
// missing-player answer and the outputs get their neutral values (or stay
// untouched where nothing is written).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "qora_sdk.h"
#include "support/log_capture.h"

using namespace qora;

namespace {

// Drives a table of engine operations through one parameterised test, pairing each row with three
// player names that match nobody. A row holds a lambda that makes the call and checks the result
// and outputs itself, while the test body handles what the rows share: creating the engine,
// capturing the log and comparing the messages with the row's level. The engine is new for each
// test and gets no player, so the lookup has nothing to find. The capture must start after the
// engine is created and be read before it is destroyed, so that only the row's own messages are
// compared.
enum class Level { kNone, kDebug, kInfo };

// Outputs start as this so that a neutral 0 and "not written" can be told
// apart.
constexpr uint32_t kSentinel = 0xA5A5A5A5u;

struct MissingCase {
  // Used twice: inside the expected log line and in the generated test name. A second row with the
  // same operation would give two tests the same name, which GoogleTest refuses.
  const char* operation;
  // kNone means that the operation must log nothing at all, not that its level is left unchecked.
  Level level;
  // Calls the operation for `uuid`; fails the test on a wrong result or a
  // wrong output.
  std::function<void(IMPEngine&, const char* uuid)> call;
};

// Sets every byte of a T to 0xA5, which suits only plain data types, since no constructor's work
// survives the memset. An int32_t comes out as -1515870811 and a float as roughly -2.9e-16. That
// float is so close to zero that the rows compare with exact equality; a tolerance would accept an
// output nobody wrote.
template <typename T>
T Sentinel() {
  T value;
  std::memset(&value, 0xA5, sizeof value);
  return value;
}

// One row per operation. Each added row yields three tests, one for each entry of kUuids, so its
// lambda must work with a null name too.
const MissingCase kCases[] = {
    {"setupLocalVideoCanvas", Level::kInfo,
     [](IMPEngine& e, const char* id) {
       // The player test comes first: a null canvas does not matter.
       EXPECT_EQ(kPlayerNotFound, e.setupLocalVideoCanvas(id, nullptr));
       // The second call passes a real canvas, so the answer is shown not to depend on the canvas.
       // It also makes this row log its line two times.
       VideoCanvas canvas{0, 42};
       EXPECT_EQ(kPlayerNotFound, e.setupLocalVideoCanvas(id, &canvas));
     }},
    {"mediaPlay", Level::kInfo,
     [](IMPEngine& e, const char* id) { EXPECT_EQ(kPlayerNotFound, e.mediaPlay(id)); }},
    {"mediaPlayWithCustomPolicy", Level::kInfo,
     [](IMPEngine& e, const char* id) {
       // The range is filled in, so an empty or null record cannot be the reason for the answer.
       PlayParam range{true, 100, 200};
       EXPECT_EQ(kPlayerNotFound, e.mediaPlayWithCustomPolicy(id, kPlayRangeLoop, &range));
     }},
    {"mediaSetCustomPlayPolicy", Level::kInfo,
     [](IMPEngine& e, const char* id) {
       PlayParam range{true, 100, 200};
       EXPECT_EQ(kPlayerNotFound, e.mediaSetCustomPlayPolicy(id, kPlayRangeOnce, &range));
     }},
    {"mediaPlayNextFrame", Level::kInfo,
     [](IMPEngine& e, const char* id) { EXPECT_EQ(kPlayerNotFound, e.mediaPlayNextFrame(id)); }},
    {"mediaSetLoopCount", Level::kInfo,
     [](IMPEngine& e, const char* id) { EXPECT_EQ(kPlayerNotFound, e.mediaSetLoopCount(id, 3)); }},
    {"mediaPause", Level::kInfo,
     [](IMPEngine& e, const char* id) {
       // No frame seek follows for a missing player.
       EXPECT_EQ(kPlayerNotFound, e.mediaPause(id, 5, true));
     }},
    {"mediaStop", Level::kInfo,
     [](IMPEngine& e, const char* id) { EXPECT_EQ(kPlayerNotFound, e.mediaStop(id)); }},
    {"mediaMute", Level::kInfo,
     [](IMPEngine& e, const char* id) { EXPECT_EQ(kPlayerNotFound, e.mediaMute(id, true)); }},
    {"mediaGetMute", Level::kInfo,
     [](IMPEngine& e, const char* id) {
       // The byte is kept and checked as a uint8_t because reading a bool that holds 0xA5 is
       // undefined. Unlike the numeric getters below, this one must not fall back to a neutral
       // value.
       uint8_t raw[1] = {0xA5};  // a bool that is neither false nor true
       EXPECT_EQ(kPlayerNotFound, e.mediaGetMute(id, reinterpret_cast<bool*>(raw)));
       EXPECT_EQ(0xA5, raw[0]) << "output must stay unwritten";
     }},
    {"mediaGetVolume", Level::kInfo,
     [](IMPEngine& e, const char* id) {
       int32_t volume = Sentinel<int32_t>();
       EXPECT_EQ(kPlayerNotFound, e.mediaGetVolume(id, &volume));
       EXPECT_EQ(0, volume);
     }},
    {"mediaSetVolume", Level::kInfo,
     [](IMPEngine& e, const char* id) { EXPECT_EQ(kPlayerNotFound, e.mediaSetVolume(id, 50)); }},
    {"mediaGetPosition", Level::kDebug,
     [](IMPEngine& e, const char* id) {
       // All eight bytes are preset, so clearing only the low four would leave 0xA5A5A5A500000000
       // and fail the check.
       uint64_t position = Sentinel<uint64_t>();
       EXPECT_EQ(kPlayerNotFound, e.mediaGetPosition(id, &position));
       EXPECT_EQ(0u, position);
     }},
    {"mediaSetPosition", Level::kInfo,
     [](IMPEngine& e, const char* id) { EXPECT_EQ(kPlayerNotFound, e.mediaSetPosition(id, 500)); }},
    {"mediaGetPositionPercentage", Level::kInfo,
     [](IMPEngine& e, const char* id) {
       float fraction = Sentinel<float>();
       EXPECT_EQ(kPlayerNotFound, e.mediaGetPositionPercentage(id, &fraction));
       EXPECT_EQ(0.0f, fraction);
     }},
    {"mediaSetPositionPercentage", Level::kInfo,
     [](IMPEngine& e, const char* id) {
       EXPECT_EQ(kPlayerNotFound, e.mediaSetPositionPercentage(id, 0.5f));
     }},
    {"mediaGetDuration", Level::kNone,
     [](IMPEngine& e, const char* id) {
       uint64_t duration = Sentinel<uint64_t>();
       EXPECT_EQ(kPlayerNotFound, e.mediaGetDuration(id, &duration));
       EXPECT_EQ(0u, duration);
     }},
    {"mediaGetFrameIndex", Level::kDebug,
     [](IMPEngine& e, const char* id) {
       int32_t index = Sentinel<int32_t>();
       EXPECT_EQ(kPlayerNotFound, e.mediaGetFrameIndex(id, &index));
       EXPECT_EQ(0, index);
     }},
    {"mediaSetFrameIndex", Level::kInfo,
     [](IMPEngine& e, const char* id) { EXPECT_EQ(kPlayerNotFound, e.mediaSetFrameIndex(id, 7)); }},
    {"mediaGetCurRenderFrameIndex", Level::kDebug,
     [](IMPEngine& e, const char* id) {
       int32_t index = Sentinel<int32_t>();
       EXPECT_EQ(kPlayerNotFound, e.mediaGetCurRenderFrameIndex(id, &index));
       EXPECT_EQ(0, index);
     }},
    {"mediaGetFrameCount", Level::kNone,
     [](IMPEngine& e, const char* id) {
       int32_t count = Sentinel<int32_t>();
       EXPECT_EQ(kPlayerNotFound, e.mediaGetFrameCount(id, &count));
       EXPECT_EQ(0, count);
     }},
    {"mediaGetFps", Level::kInfo,
     [](IMPEngine& e, const char* id) {
       float fps = Sentinel<float>();
       EXPECT_EQ(kPlayerNotFound, e.mediaGetFps(id, &fps));
       EXPECT_EQ(0.0f, fps);
     }},
    {"mediaGetRate", Level::kNone,
     [](IMPEngine& e, const char* id) {
       float rate = Sentinel<float>();
       EXPECT_EQ(kPlayerNotFound, e.mediaGetRate(id, &rate));
       EXPECT_EQ(0.0f, rate);
     }},
    {"mediaSetRate", Level::kInfo,
     [](IMPEngine& e, const char* id) { EXPECT_EQ(kPlayerNotFound, e.mediaSetRate(id, 2.0f)); }},
    {"mediaTakeSnapshot", Level::kInfo,
     [](IMPEngine& e, const char* id) {
       EXPECT_EQ(kPlayerNotFound, e.mediaTakeSnapshot(id, "/tmp/x.png", true, 0, 0, 0));
     }},
    {"mediaGetVideoSize", Level::kInfo,
     [](IMPEngine& e, const char* id) {
       // Both outputs are preset, so clearing just one of them fails.
       uint32_t width = kSentinel, height = kSentinel;
       EXPECT_EQ(kPlayerNotFound, e.mediaGetVideoSize(id, &width, &height, 0));
       EXPECT_EQ(0u, width);
       EXPECT_EQ(0u, height);
     }},
    {"mediaGetVideoAspectRatio", Level::kInfo,
     [](IMPEngine& e, const char* id) { EXPECT_EQ(nullptr, e.mediaGetVideoAspectRatio(id)); }},
    {"mediaSetVideoAspectRatio", Level::kInfo,
     [](IMPEngine& e, const char* id) {
       EXPECT_EQ(kPlayerNotFound, e.mediaSetVideoAspectRatio(id, "16:9"));
     }},
    {"mediaGetVideoCropGeometry", Level::kInfo,
     [](IMPEngine& e, const char* id) { EXPECT_EQ(nullptr, e.mediaGetVideoCropGeometry(id)); }},
    {"mediaSetVideoCropGeometry", Level::kInfo,
     [](IMPEngine& e, const char* id) {
       EXPECT_EQ(kPlayerNotFound, e.mediaSetVideoCropGeometry(id, "100x100+0+0"));
     }},
    {"mediaGetVideoScale", Level::kInfo,
     [](IMPEngine& e, const char* id) {
       float scale = Sentinel<float>();
       EXPECT_EQ(kPlayerNotFound, e.mediaGetVideoScale(id, &scale));
       EXPECT_EQ(0.0f, scale);
     }},
    {"mediaSetVideoScale", Level::kInfo,
     [](IMPEngine& e, const char* id) { EXPECT_EQ(kPlayerNotFound, e.mediaSetVideoScale(id, 2.0f)); }},
    {"mediaUpdateVideoViewpoint", Level::kInfo,
     [](IMPEngine& e, const char* id) {
       EXPECT_EQ(kPlayerNotFound, e.mediaUpdateVideoViewpoint(id, {10, 20, 0, 80}, true));
     }},
    {"mediaGetTracks", Level::kInfo,
     [](IMPEngine& e, const char* id) {
       // A non-null marker address that is only compared, never dereferenced. It tells an
       // untouched list from one set to null. The two outputs differ on purpose: the count becomes
       // 0 while the list pointer keeps its old value, so a caller has to look at the result or
       // the count before using the list.
       MediaTrack** untouched = reinterpret_cast<MediaTrack**>(uintptr_t(kSentinel));
       MediaTrack** tracks = untouched;
       uint32_t count = kSentinel;
       EXPECT_EQ(kPlayerNotFound, e.mediaGetTracks(id, &tracks, &count));
       EXPECT_EQ(0u, count);
       EXPECT_EQ(untouched, tracks) << "the list output is not written";
     }},
    {"mediaGetStats", Level::kDebug,
     [](IMPEngine& e, const char* id) {
       MediaStats stats = Sentinel<MediaStats>();
       // Comparing against a copy of the preset record catches a write to any field, including a
       // zero, which the other getters would count as correct.
       const MediaStats before = stats;
       EXPECT_EQ(kPlayerNotFound, e.mediaGetStats(id, &stats));
       EXPECT_EQ(0, std::memcmp(&before, &stats, sizeof stats)) << "output must stay unwritten";
     }},
    {"mediaGetState", Level::kNone,
     [](IMPEngine& e, const char* id) {
       int32_t state = Sentinel<int32_t>();
       EXPECT_EQ(kPlayerNotFound, e.mediaGetState(id, &state));
       EXPECT_EQ(0, state);
     }},
    {"mediaGetPlayParam", Level::kNone,
     [](IMPEngine& e, const char* id) {
       // The preset bytes make both positions nonzero beforehand, so the zeros below must have
       // been written by the call.
       PlayParam range = Sentinel<PlayParam>();
       EXPECT_EQ(kPlayerNotFound, e.mediaGetPlayParam(id, &range));
       EXPECT_FALSE(range.valid);
       EXPECT_EQ(0u, range.start_position);
       EXPECT_EQ(0u, range.end_position);
     }},
};

// The label stands in for the text in test names, because the text may be null, empty or contain
// dashes, and GoogleTest allows only letters, digits and underscores there.
struct Uuid {
  const char* label;
  const char* text;
};

// Null and empty names must get the same answer as an unknown one, not a separate
// invalid-parameter result.
const Uuid kUuids[] = {{"unknown", "no-such-player"}, {"null", nullptr}, {"empty", ""}};

// The tuple order has to match the argument order of Combine below: the operation row first, then
// the name.
class MissingPlayer
    : public ::testing::TestWithParam<std::tuple<MissingCase, Uuid>> {};

TEST_P(MissingPlayer, AnswersNotFoundWithNeutralOutputsAfterItsApiLine) {
  const MissingCase& row = std::get<0>(GetParam());
  const Uuid& uuid = std::get<1>(GetParam());
  IMPEngine* engine = createQORAEngine();
  ASSERT_NE(nullptr, engine);
  // Started only now, so anything logged while the engine was being created is not counted against
  // the row.
  qora_test::LogCapture log;

  // The checks inside the rows are EXPECTs, so a wrong result is reported and the log is still
  // examined afterwards.
  row.call(*engine, uuid.text);

  const auto messages = log.Messages();
  const std::string line = std::string("[API] ") + row.operation + " called.";
  if (row.level == Level::kNone) {
    // The text after << is evaluated only when the expectation fails, which means there is a
    // message, so front() is not called on an empty list.
    EXPECT_TRUE(messages.empty()) << "first line: " << messages.front().text;
  } else {
    // Without this check the loop below would pass on an empty log.
    ASSERT_FALSE(messages.empty());
    for (const auto& message : messages) {
      // Operations called twice by the row write their line twice; nothing
      // else is logged for a missing player.
      EXPECT_EQ(line, message.text);
      EXPECT_EQ(row.level == Level::kInfo ? QtInfoMsg : QtDebugMsg, message.type);
    }
  }
  destroyQORAEngine(&engine);
}

INSTANTIATE_TEST_SUITE_P(
    AllOperations, MissingPlayer,
    ::testing::Combine(::testing::ValuesIn(kCases), ::testing::ValuesIn(kUuids)),
    [](const ::testing::TestParamInfo<MissingPlayer::ParamType>& info) {
      // Gives names such as mediaPlay_null, so a failure shows both the operation and the kind of
      // name.
      return std::string(std::get<0>(info.param).operation) + "_" +
             std::get<1>(info.param).label;
    });

}  // namespace
