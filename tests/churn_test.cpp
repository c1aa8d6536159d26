// Hundreds of open/stop cycles: everything a player takes (libvlc's instance and
// threads, descriptors, memory) is given back when it stops. LeakSanitizer
// checks the memory in the sanitizer build; here the descriptors and threads
// are counted.
#include <gtest/gtest.h>

#include <dirent.h>

#include <string>

#include "support/media_clips.h"
#include "support/player_session.h"

using namespace qora;
using qora_test::PlayerSession;

namespace {

// Entries of a /proc folder of this process: its descriptors or threads.
int CountEntries(const char* folder) {
  DIR* dir = opendir(folder);
  if (dir == nullptr) return -1;
  int count = 0;
  while (dirent* entry = readdir(dir))
    if (entry->d_name[0] != '.') ++count;
  closedir(dir);
  return count;
}

struct ChurnCase {
  const char* name;
  OpenMode mode;
  int cycles;
};

// Pausing at the first picture makes quick cycles; pausing at the first
// position change leaves time and position events racing every stop (a stop
// once hung there for good, in libvlc, while such an event asked libvlc for
// the position).
const ChurnCase kCases[] = {
    {"pause_at_first_picture", kOpenPauseAtPosition, 300},
    {"pause_at_first_position", kOpenPauseAtFirstPosition, 80},
};

class Churn : public ::testing::TestWithParam<ChurnCase> {};

TEST_P(Churn, OpenStopCyclesGiveEverythingBack) {
  PlayerSession session(PlayerSession::kHeadless);
  const std::string clip = qora_test::BarsMp4(2);
  OpenParam param{};
  // A paused player beside them keeps libvlc's instance: without it every
  // cycle would make and release the instance (the first cycles below do).
  ASSERT_EQ(kOk, session.Open(clip, kOpenPauseAtFirstPosition, param, "keep"));
  const auto cycle = [&] {
    session.handler().Clear();
    ASSERT_EQ(kOk, session.Open(clip, GetParam().mode, param));
    ASSERT_TRUE(session.handler().WaitForState(kStatePaused));
    ASSERT_EQ(kOk, session.engine()->mediaStop("p"));
  };
  // The first cycles load libvlc's plugins and Qt's image formats, which
  // stay for the process's life.
  for (int i = 0; i < 5; ++i) cycle();
  // The engine gives its threads back once the last player has stopped;
  // libvlc's may take a moment to end.
  const auto settled = [](int baseline, const char* folder) {
    int now = CountEntries(folder);
    for (int i = 0; i < 200 && now > baseline; ++i) {
      usleep(10 * 1000);
      now = CountEntries(folder);
    }
    return now;
  };
  const int descriptors = CountEntries("/proc/self/fd");
  const int threads = settled(1 << 30, "/proc/self/task");
  for (int i = 0; i < GetParam().cycles; ++i) {
    SCOPED_TRACE(i);
    cycle();
    if (HasFatalFailure()) return;
  }
  EXPECT_LE(settled(descriptors, "/proc/self/fd"), descriptors);
  EXPECT_LE(settled(threads, "/proc/self/task"), threads);
}

INSTANTIATE_TEST_SUITE_P(Modes, Churn, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
