// What the engine reads from media files itself. The frame count from AVI
// headers: real files from ffmpeg elsewhere (FrameCount in
// frames_seek_test); here damaged and hostile headers, which give 0 or what
// the header holds, and never read past what is there. The ISO base media
// test: real clips of each container, and bytes that only look alike.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <string>

#include "player/media_headers.h"
#include "support/media_clips.h"

namespace {

std::string Le32(uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = char((value >> (8 * i)) & 0xff);
  return bytes;
}

std::string Chunk(const std::string& id, const std::string& body) {
  return id + Le32(uint32_t(body.size())) + body + (body.size() % 2 ? std::string(1, '\0') : "");
}

std::string List(const std::string& type, const std::string& body) {
  return Chunk("LIST", type + body);
}

// A stream header of the given type and length (dwLength at byte 32 of 56).
std::string Strh(const std::string& type, uint32_t length) {
  std::string body = type + std::string(28, '\0') + Le32(length) + std::string(20, '\0');
  return Chunk("strh", body);
}

std::string Avih(uint32_t total_frames) {
  return Chunk("avih", std::string(16, '\0') + Le32(total_frames) + std::string(36, '\0'));
}

std::string Riff(const std::string& body) { return "RIFF" + Le32(uint32_t(4 + body.size())) + "AVI " + body; }

struct HeaderCase {
  const char* name;
  std::string bytes;
  int64_t frames;
};

const HeaderCase kCases[] = {
    {"VideoStreamLength",
     Riff(List("hdrl", Avih(10) + List("strl", Strh("auds", 99)) + List("strl", Strh("vids", 270)))),
     270},
    {"MainHeaderWithoutVideoLength", Riff(List("hdrl", Avih(74) + List("strl", Strh("vids", 0)))),
     74},
    {"NoHeaderList", Riff(Chunk("JUNK", std::string(40, 'x'))), 0},
    {"NotRiff", std::string("RIFX") + Le32(4) + "AVI " + List("hdrl", Avih(5)), 0},
    {"WaveFile", "RIFF" + Le32(4) + "WAVE" + List("hdrl", Avih(5)), 0},
    // Sizes past the end of the file: the chunk ends with the file.
    {"StreamHeaderCutShort",
     Riff(List("hdrl", Avih(3) + "LIST" + Le32(0xfffffff0u) + "strl" + "strh" + Le32(56) + "vids")),
     3},
    {"ListSizeHuge", Riff("LIST" + Le32(0xffffffffu) + "hdrl" + Avih(12)), 12},
    {"EmptyFile", "", 0},
    {"OnlyTheTag", "RIFF", 0},
    // The headers end where the data begins.
    {"HeaderAfterData", Riff(List("movi", Chunk("00dc", "abcd")) + List("hdrl", Avih(9))), 0},
    // Lists nested deeper than any AVI header are not walked.
    {"DeepNesting", Riff(List("aaaa", List("bbbb", List("cccc", List("dddd", List("eeee", Avih(7))))))), 0},
};

class AviHeader : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(AviHeader, GivesTheFramesItHolds) {
  QTemporaryDir dir;
  const QString path = dir.filePath("clip.avi");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  const std::string& bytes = GetParam().bytes;
  file.write(bytes.data(), qint64(bytes.size()));
  file.close();
  EXPECT_EQ(GetParam().frames, qora::AviVideoFrames(path.toStdString()));
}

INSTANTIATE_TEST_SUITE_P(Headers, AviHeader, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HeaderCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(AviHeaderFile, MissingOrAFolderGivesNothing) {
  QTemporaryDir dir;
  EXPECT_EQ(0, qora::AviVideoFrames(dir.filePath("none.avi").toStdString()));
  EXPECT_EQ(0, qora::AviVideoFrames(dir.path().toStdString()));
  EXPECT_EQ(0, qora::AviVideoFrames(""));
}

TEST(IsoBaseMedia, OnlyMp4ClipsAreIsoMedia) {
  EXPECT_TRUE(qora::IsIsoBaseMediaFile(qora_test::BarsMp4(3)));
  EXPECT_TRUE(qora::IsIsoBaseMediaFile(qora_test::BarsMp4X264Defaults(3)));
  EXPECT_FALSE(qora::IsIsoBaseMediaFile(qora_test::BarsMkv(3)));
  EXPECT_FALSE(qora::IsIsoBaseMediaFile(qora_test::BarsAvi(3)));
  EXPECT_FALSE(qora::IsIsoBaseMediaFile(qora_test::BarsWebm(3)));
  EXPECT_FALSE(qora::IsIsoBaseMediaFile(qora_test::RandomBytesFile()));
  EXPECT_FALSE(qora::IsIsoBaseMediaFile(qora_test::ZeroByteFile()));
  EXPECT_FALSE(qora::IsIsoBaseMediaFile("/nonexistent/clip.mp4"));
  QTemporaryDir dir;
  const QString path = dir.filePath("short.mp4");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("\0\0\0\x08fty", 7);  // one byte short of a box type
  file.close();
  EXPECT_FALSE(qora::IsIsoBaseMediaFile(path.toStdString()));
}

}  // namespace
