// How the video is shown and what the media holds, read through the engine
// from a real player: texts owned by the player, scale, viewpoint, tracks of
// a clip with audio and video, statistics and codec names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/media_clips.h"
#include "support/player_session.h"

using namespace qora;
using qora_test::PlayerSession;

namespace {

// libvlc's four-character codes, first character in the low byte.
constexpr uint32_t FourCC(char a, char b, char c, char d) {
  // Each char goes through uint8_t first, so a negative char cannot sign-extend over the higher
  // bytes. FourCC('h', '2', '6', '4') gives 0x34363268: 'h' (0x68) lowest, '4' (0x34) on top.
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
         uint32_t(uint8_t(d)) << 24;
}

// GoogleTest builds a new fixture for each test, so scale, crop or aspect ratio set in one test
// never reach the next.
class PlayerMediaInfo : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(session_.OpenAndWaitPlaying(qora_test::BarsMp4(3, /*audio=*/true)));
    // Playing alone is not enough to start: the size is polled until the call succeeds with a
    // non-zero width. A fatal failure here or above keeps the test body from running.
    ASSERT_TRUE(session_.handler().WaitUntil([&](const auto&) {
      uint32_t width = 0, height = 0;
      return engine()->mediaGetVideoSize("p", &width, &height, 0) == kOk && width > 0;
    }));
  }
  IMPEngine* engine() { return session_.engine(); }
  PlayerSession session_;
};

TEST_F(PlayerMediaInfo, AspectRatioAndCropTextsBelongToThePlayer) {
  EXPECT_EQ(engine()->mediaGetVideoAspectRatio("p"), nullptr) << "none forced yet";
  ASSERT_EQ(engine()->mediaSetVideoAspectRatio("p", "16:9"), kOk);
  const char* ratio = engine()->mediaGetVideoAspectRatio("p");
  ASSERT_NE(ratio, nullptr);
  EXPECT_STREQ(ratio, "16:9");

  ASSERT_EQ(engine()->mediaSetVideoCropGeometry("p", "160x120+10+10"), kOk);
  const char* first = engine()->mediaGetVideoCropGeometry("p");
  ASSERT_NE(first, nullptr);
  // The text has to be checked before the next set, because the same pointer reads "4:3"
  // afterwards.
  EXPECT_STREQ(first, "160x120+10+10");
  ASSERT_EQ(engine()->mediaSetVideoCropGeometry("p", "4:3"), kOk);
  const char* second = engine()->mediaGetVideoCropGeometry("p");
  ASSERT_NE(second, nullptr);
  EXPECT_STREQ(second, "4:3");
  // The player's one copy: the first pointer shows the second text.
  EXPECT_EQ(first, second);

  // Back to libvlc's default.
  EXPECT_EQ(engine()->mediaSetVideoAspectRatio("p", nullptr), kOk);
  EXPECT_EQ(engine()->mediaGetVideoAspectRatio("p"), nullptr);
}

TEST_F(PlayerMediaInfo, ScaleAndViewpoint) {
  ASSERT_EQ(engine()->mediaSetVideoScale("p", 2.0f), kOk);
  float scale = 0;
  EXPECT_EQ(engine()->mediaGetVideoScale("p", &scale), kOk);
  EXPECT_FLOAT_EQ(scale, 2.0f);
  ASSERT_EQ(engine()->mediaSetVideoScale("p", 0.0f), kOk);  // fit the window
  // scale still holds 2.0 here, so the check for 0 passes only if the getter really writes its
  // result.
  EXPECT_EQ(engine()->mediaGetVideoScale("p", &scale), kOk);
  EXPECT_FLOAT_EQ(scale, 0.0f);

  // Only the return codes are checked for both values of the last argument; the resulting view is
  // not read back.
  EXPECT_EQ(engine()->mediaUpdateVideoViewpoint("p", VideoViewpoint{10, 5, 0, 80}, true), kOk);
  EXPECT_EQ(engine()->mediaUpdateVideoViewpoint("p", VideoViewpoint{1, 1, 0, 0}, false), kOk);
}

TEST_F(PlayerMediaInfo, TracksOfAClipWithAudioAndVideo) {
  MediaTrack** tracks = nullptr;
  uint32_t count = 0;
  ASSERT_EQ(engine()->mediaGetTracks("p", &tracks, &count), kOk);
  ASSERT_EQ(count, 2u);
  ASSERT_NE(tracks, nullptr);
  const MediaTrack* video = nullptr;
  const MediaTrack* audio = nullptr;
  // Tracks are picked by type, so their order does not matter. With a count of 2, finding both
  // pointers set means exactly one of each.
  for (uint32_t i = 0; i < count; ++i) {
    ASSERT_NE(tracks[i], nullptr);
    if (tracks[i]->type == kTrackVideo) video = tracks[i];
    if (tracks[i]->type == kTrackAudio) audio = tracks[i];
  }
  ASSERT_NE(video, nullptr);
  ASSERT_NE(audio, nullptr);
  ASSERT_NE(video->video, nullptr);
  EXPECT_EQ(video->video->width, 320u);
  EXPECT_EQ(video->video->height, 240u);
  // Integer division: 25/1 and 50/2 both pass, while 30000/1001 would give 29.
  EXPECT_EQ(video->video->frame_rate_num / video->video->frame_rate_den, 25u);
  EXPECT_EQ(video->codec, FourCC('h', '2', '6', '4'));
  ASSERT_NE(audio->audio, nullptr);
  EXPECT_GE(audio->audio->channels, 1u);
  EXPECT_GT(audio->audio->rate, 0u);
  EXPECT_EQ(audio->codec, FourCC('m', 'p', '4', 'a'));

  const char* name = engine()->mediaGetCodecDescription(kTrackVideo, video->codec);
  ASSERT_NE(name, nullptr);
  EXPECT_NE(std::string(name).find("H264"), std::string::npos) << name;
  // video and audio point at entries of this array, so the release comes after their last use and
  // takes the count that came with it.
  engine()->mediaReleaseTracks(tracks, count);
}

TEST_F(PlayerMediaInfo, StatisticsGrowWhilePlaying) {
  MediaStats stats{};
  // Every poll refills stats, and both conditions must hold in one reading. The last reading stays
  // for the failure text and the checks below.
  ASSERT_TRUE(session_.handler().WaitUntil([&](const auto&) {
    return engine()->mediaGetStats("p", &stats) == kOk && stats.decoded_video > 5 &&
           stats.read_bytes > 0;
  })) << stats.decoded_video;
  EXPECT_GE(stats.demux_read_bytes, 0);
  EXPECT_GE(stats.input_bitrate, 0.0f);
}

}  // namespace
