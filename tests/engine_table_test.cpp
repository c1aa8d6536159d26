// The player table: exact-byte lookup, first registration wins, mediaStop
// removes, destruction releases, and shares held by running work keep a
// removed player alive.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "engine/engine.h"
#include "support/log_capture.h"
#include "support/scripted_player.h"

using namespace qora;
using qora_test::ScriptedPlayer;

namespace {

// Registers scripted players in an engine and follows their lifetime through on_destroyed, which
// adds to a counter the moment the last share goes. This helper hands the caller a second share
// beside the table's own; a test that ignores the result leaves the table as the only owner, which
// the tests on removal and destruction rely on. A counter passed in must still exist when the
// player dies. The remaining tests check lookup, separate engines and stopping during a frame
// seek.
std::shared_ptr<ScriptedPlayer> Register(QORAEngineImpl& engine,
                                         const char* uuid,
                                         std::atomic<int>* destroyed = nullptr) {
  auto player = std::make_shared<ScriptedPlayer>(uuid);
  if (destroyed != nullptr) player->on_destroyed = [destroyed] { ++*destroyed; };
  engine.InsertPlayer(uuid, player);
  return player;
}

TEST(PlayerTable, LookupIsByExactBytes) {
  QORAEngineImpl engine;
  auto player = Register(engine, "Player-1");
  // Each near miss differs by letter case, an added space or a missing last character, so any
  // trimming, case folding or prefix match would show. A null name is simply not found.
  struct {
    const char* uuid;
    bool found;
  } const cases[] = {
      {"Player-1", true}, {"player-1", false}, {"PLAYER-1", false},
      {" Player-1", false}, {"Player-1 ", false}, {"Player-", false},
      {"", false}, {nullptr, false},
  };
  for (const auto& row : cases) {
    int32_t state = -1;
    EXPECT_EQ(row.found ? kOk : kPlayerNotFound,
              engine.mediaGetState(row.uuid, &state))
        << (row.uuid ? row.uuid : "(null)");
    EXPECT_EQ(row.found, engine.FindPlayer(row.uuid) == player);
  }
}

TEST(PlayerTable, FirstRegistrationKeepsTheKey) {
  QORAEngineImpl engine;
  std::atomic<int> destroyed{0};
  auto first = Register(engine, "same");
  {
    // The inner block ends the caller's share before the count is read. Had the table kept or
    // swapped in this player, it would still be alive and the count would be 0.
    auto second = std::make_shared<ScriptedPlayer>("same");
    second->on_destroyed = [&] { ++destroyed; };
    engine.InsertPlayer("same", second);
  }
  EXPECT_EQ(1, destroyed) << "the second player's only share was the caller's";
  EXPECT_EQ(first, engine.FindPlayer("same"));
}

TEST(PlayerTable, StopRemovesOnceAndFreesTheName) {
  QORAEngineImpl engine;
  std::atomic<int> destroyed{0};
  // Register's returned share is dropped at the end of this statement, and a weak pointer does not
  // keep the player alive, so the table is its sole owner.
  std::weak_ptr<ScriptedPlayer> player = Register(engine, "p", &destroyed);
  qora_test::LogCapture log;

  EXPECT_EQ(kOk, engine.mediaStop("p"));
  EXPECT_EQ(1, destroyed) << "no other share: destroyed inside mediaStop";
  EXPECT_TRUE(player.expired());
  EXPECT_EQ(kPlayerNotFound, engine.mediaStop("p"));
  EXPECT_EQ(kPlayerNotFound, engine.mediaPlay("p"));
  // The failed calls log their lines too, and nothing else may appear between them.
  EXPECT_EQ((std::vector<std::string>{"[API] mediaStop called.",
                                      "[API] mediaStop called.",
                                      "[API] mediaPlay called."}),
            log.Texts());

  // Since the first registration wins, this succeeds only if the stop really freed the key.
  auto fresh = Register(engine, "p");
  EXPECT_EQ(fresh, engine.FindPlayer("p"));
  EXPECT_EQ(kOk, engine.mediaPlay("p"));
}

TEST(PlayerTable, StopStopsThePlayerBeforeRemovingIt) {
  QORAEngineImpl engine;
  // The test keeps its own share, so the call record can still be read after the table has let go.
  auto player = Register(engine, "p");
  EXPECT_EQ(kOk, engine.mediaStop("p"));
  EXPECT_EQ(std::vector<std::string>{"Stop"}, player->Calls());
  EXPECT_EQ(nullptr, engine.FindPlayer("p"));
}

TEST(PlayerTable, DestroyingTheEngineReleasesEveryPlayer) {
  std::atomic<int> destroyed{0};
  auto engine = std::make_unique<QORAEngineImpl>();
  Register(*engine, "a", &destroyed);
  Register(*engine, "b", &destroyed);
  // Ownership moves to the raw pointer, so destroyQORAEngine deletes the engine and the unique_ptr
  // does not delete it again.
  IMPEngine* host_view = engine.release();
  destroyQORAEngine(&host_view);
  EXPECT_EQ(nullptr, host_view);
  EXPECT_EQ(2, destroyed);
}

TEST(PlayerTable, DestroyWithNullPointerDoesNothing) {
  // Both forms of null are accepted: a pointer that holds null, and no pointer at all.
  IMPEngine* engine = nullptr;
  destroyQORAEngine(&engine);
  EXPECT_EQ(nullptr, engine);
  destroyQORAEngine(nullptr);
}

TEST(PlayerTable, EnginesAreIndependent) {
  IMPEngine* one = createQORAEngine();
  IMPEngine* two = createQORAEngine();
  ASSERT_NE(one, two);
  // The factory returns the interface type, so the cast gives access to InsertPlayer on the
  // implementation.
  static_cast<QORAEngineImpl*>(one)->InsertPlayer(
      "p", std::make_shared<ScriptedPlayer>("p"));
  int32_t state = 0;
  EXPECT_EQ(kOk, one->mediaGetState("p", &state));
  EXPECT_EQ(kPlayerNotFound, two->mediaGetState("p", &state));
  destroyQORAEngine(&one);
  destroyQORAEngine(&two);
}

// A frame seek's confirmation holds the player: stopping right after it
// leaves destruction to the worker's thread.
// A pending frame-seek confirmation is called off by mediaStop: the player
// is gone, on the host's thread, when mediaStop returns, and the host hears
// nothing from it afterwards.
TEST(PlayerTable, StopCallsOffAPendingFrameSeekWorker) {
  QORAEngineImpl engine;
  std::atomic<int> destroyed{0};
  std::thread::id destroyed_on;
  auto player = std::make_shared<ScriptedPlayer>("p");
  player->duration = 10000;
  player->fps = 25.0f;
  player->on_destroyed = [&] {
    destroyed_on = std::this_thread::get_id();
    ++destroyed;
  };
  // A raw pointer adds no share. It may be used only until mediaStop, which destroys the player.
  ScriptedPlayer* seen = player.get();
  engine.InsertPlayer("p", player);
  // Leaves no share in the test, so only the engine's side can delay destruction.
  player.reset();

  // At 25 frames per second, frame 126 lies 5.04 seconds in.
  EXPECT_EQ(kOk, engine.mediaSetFrameIndex("p", 126));
  // No render notification may have been made yet, so the stop below arrives while the
  // confirmation is still outstanding.
  for (const std::string& call : seen->Calls())
    EXPECT_EQ(call.find("NotifyRenderFrameIndex"), std::string::npos) << call;
  EXPECT_EQ(kOk, engine.mediaStop("p"));
  // Checked at once, without waiting: a share still held by a worker would leave the count at 0
  // here or move the destruction to another thread.
  EXPECT_EQ(1, destroyed);
  EXPECT_EQ(std::this_thread::get_id(), destroyed_on);
}

}  // namespace
