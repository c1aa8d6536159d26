// Null outputs and records passed by a host: the operation answers
// kInvalidParam, writes nothing, asks no player and logs why, whether or
// not a player is registered under the name.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "engine/engine.h"
#include "support/log_capture.h"
#include "support/scripted_player.h"

using namespace qora;
using qora_test::ScriptedPlayer;

namespace {

// Calls each getter with a null output, once with no player registered and once with a scripted
// player under the same name. The rows return the error code, and the single test body checks it
// along with the player's call record, the neighbouring outputs and the log. It uses
// QORAEngineImpl directly because it has to insert the scripted player itself.
struct NullCase {
  // Forms the start of the expected log text. It need not be unique here, since mediaGetTracks has
  // two rows.
  const char* operation;
  std::function<ErrorCode(QORAEngineImpl&, const char*)> call;
};

// Valid partners for operations that take more than one output, so that exactly one pointer is
// null in such a call. They are shared by the rows, so the test resets the two numbers before each
// call.
uint32_t g_width = 0, g_count = 0;
MediaTrack** g_tracks = nullptr;

// mediaGetTracks appears once with a null list and once with a null count, because either one
// alone must be refused.
const NullCase kCases[] = {
    {"mediaGetMute", [](QORAEngineImpl& e, const char* p) { return e.mediaGetMute(p, nullptr); }},
    {"mediaGetVolume", [](QORAEngineImpl& e, const char* p) { return e.mediaGetVolume(p, nullptr); }},
    {"mediaGetPosition",
     [](QORAEngineImpl& e, const char* p) { return e.mediaGetPosition(p, nullptr); }},
    {"mediaGetPositionPercentage",
     [](QORAEngineImpl& e, const char* p) { return e.mediaGetPositionPercentage(p, nullptr); }},
    {"mediaGetDuration",
     [](QORAEngineImpl& e, const char* p) { return e.mediaGetDuration(p, nullptr); }},
    {"mediaGetFps", [](QORAEngineImpl& e, const char* p) { return e.mediaGetFps(p, nullptr); }},
    {"mediaGetRate", [](QORAEngineImpl& e, const char* p) { return e.mediaGetRate(p, nullptr); }},
    {"mediaGetVideoSize",
     [](QORAEngineImpl& e, const char* p) { return e.mediaGetVideoSize(p, &g_width, nullptr, 0); }},
    {"mediaGetVideoScale",
     [](QORAEngineImpl& e, const char* p) { return e.mediaGetVideoScale(p, nullptr); }},
    {"mediaGetState", [](QORAEngineImpl& e, const char* p) { return e.mediaGetState(p, nullptr); }},
    {"mediaGetPlayParam",
     [](QORAEngineImpl& e, const char* p) { return e.mediaGetPlayParam(p, nullptr); }},
    {"mediaGetTracks",
     [](QORAEngineImpl& e, const char* p) { return e.mediaGetTracks(p, nullptr, &g_count); }},
    {"mediaGetTracks",
     [](QORAEngineImpl& e, const char* p) { return e.mediaGetTracks(p, &g_tracks, nullptr); }},
    {"mediaGetStats", [](QORAEngineImpl& e, const char* p) { return e.mediaGetStats(p, nullptr); }},
    {"mediaGetFrameCount",
     [](QORAEngineImpl& e, const char* p) { return e.mediaGetFrameCount(p, nullptr); }},
    {"mediaGetFrameIndex",
     [](QORAEngineImpl& e, const char* p) { return e.mediaGetFrameIndex(p, nullptr); }},
    {"mediaGetCurRenderFrameIndex",
     [](QORAEngineImpl& e, const char* p) { return e.mediaGetCurRenderFrameIndex(p, nullptr); }},
};

class NullOutput : public ::testing::TestWithParam<NullCase> {};

TEST_P(NullOutput, RefusedWithoutWritingOrAskingThePlayer) {
  // The unknown pass proves the order of the checks: if the lookup came first, the answer would be
  // kPlayerNotFound instead of kInvalidParam.
  for (bool registered : {false, true}) {
    SCOPED_TRACE(registered ? "registered player" : "unknown player");
    QORAEngineImpl engine;
    auto player = std::make_shared<ScriptedPlayer>("p");
    player->volume = 7;
    if (registered) engine.InsertPlayer("p", player);
    // 99 differs from the neutral 0, so an operation that clears its valid output before refusing
    // the null one is caught.
    g_width = 99;
    g_count = 99;
    qora_test::LogCapture log;
    EXPECT_EQ(kInvalidParam, GetParam().call(engine, "p"));
    EXPECT_TRUE(player->Calls().empty());
    EXPECT_EQ(99u, g_width);
    EXPECT_EQ(99u, g_count);
    // One matching line anywhere is enough; other messages, such as the operation's call line, may
    // stand around it.
    bool said = false;
    for (const std::string& text : log.Texts())
      said = said || text == std::string(GetParam().operation) + ": an output pointer is null!";
    EXPECT_TRUE(said);
  }
}

INSTANTIATE_TEST_SUITE_P(Outputs, NullOutput, ::testing::ValuesIn(kCases),
                         [](const auto& info) {
                           // The row index keeps the names distinct: the two track rows become
                           // mediaGetTracks_11 and mediaGetTracks_12.
                           return std::string(info.param.operation) + "_" +
                                  std::to_string(info.index);
                         });

}  // namespace
