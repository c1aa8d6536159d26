// What the engine reads from media files itself. The frame count from AVI
// headers: real files from ffmpeg elsewhere (FrameCount in
// frames_seek_test); here damaged and hostile headers, which give 0 or what
// the header holds, and never read past what is there. The ISO base media
// test: real clips of each container, and bytes that only look alike. The
// start of a Matroska file's video: real clips, and damaged or hostile
// elements.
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

// The path of a file of `bytes` in `dir`; empty when it cannot be written.
std::string Written(const QTemporaryDir& dir, const char* name, const std::string& bytes) {
  const QString path = dir.filePath(name);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()))
    return "";
  return path.toStdString();
}

template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

TEST_P(AviHeader, GivesTheFramesItHolds) {
  QTemporaryDir dir;
  const std::string path = Written(dir, "clip.avi", GetParam().bytes);
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(GetParam().frames, qora::AviVideoFrames(path));
}

INSTANTIATE_TEST_SUITE_P(Headers, AviHeader, ::testing::ValuesIn(kCases), CaseName<HeaderCase>);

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

// Matroska: EBML elements, each an ID (its marker kept) and a size (here
// always 8 bytes long), on the way to the first video block.
std::string Element(const std::string& id, const std::string& body) {
  std::string size(8, '\0');
  size[0] = '\x01';
  for (int i = 0; i < 7; ++i) size[7 - i] = char((uint64_t(body.size()) >> (8 * i)) & 0xff);
  return id + size + body;
}

std::string Uint(const std::string& id, uint8_t value) { return Element(id, std::string(1, char(value))); }

const std::string kEbml = "\x1a\x45\xdf\xa3";
const std::string kSegment = "\x18\x53\x80\x67";
const std::string kTracks = "\x16\x54\xae\x6b";
const std::string kCluster = "\x1f\x43\xb6\x75";

std::string Track(uint8_t number, uint8_t type) {
  return Element("\xae", Uint("\xd7", number) + Uint("\x83", type));
}

// A SimpleBlock of `track` at `relative` ticks into its cluster.
std::string SimpleBlock(uint8_t track, int16_t relative) {
  const uint16_t ticks = uint16_t(relative);
  return Element("\xa3", std::string(1, char(0x80 | track)) + char(ticks >> 8) +
                              char(ticks & 0xff) + std::string("\x80" "data", 5));
}

std::string Matroska(const std::string& segment_body) {
  return Element(kEbml, Uint("\x42\x86", 1)) + Element(kSegment, segment_body);
}

struct MatroskaCase {
  const char* name;
  std::string bytes;
  int64_t start_us;
};

const MatroskaCase kMatroskaCases[] = {
    // Sound first: its block comes before the video's, which starts 21 ms in.
    {"VideoAfterSound",
     Matroska(Element(kTracks, Track(1, 2) + Track(2, 1)) +
              Element(kCluster, Uint("\xe7", 0) + SimpleBlock(1, 0) + SimpleBlock(2, 21))),
     21000},
    {"ClusterTimecodeAndScale",
     Matroska(Element("\x15\x49\xa9\x66", Element("\x2a\xd7\xb1", std::string("\x0f\x42\x40", 3))) +
              Element(kTracks, Track(1, 1)) +
              Element(kCluster, Uint("\xe7", 100) + SimpleBlock(1, 5))),
     105000},
    // 0 ticks per nanosecond would make every time 0.
    {"ZeroScale",
     Matroska(Element("\x15\x49\xa9\x66", Uint("\x2a\xd7\xb1", 0)) +
              Element(kTracks, Track(1, 1)) + Element(kCluster, SimpleBlock(1, 0))),
     -1},
    {"NoVideoTrack",
     Matroska(Element(kTracks, Track(1, 2)) + Element(kCluster, SimpleBlock(1, 0))), -1},
    {"NoVideoBlock",
     Matroska(Element(kTracks, Track(1, 2) + Track(2, 1)) + Element(kCluster, SimpleBlock(1, 0))),
     -1},
    {"ClusterBeforeTracks",
     Matroska(Element(kCluster, SimpleBlock(1, 0)) + Element(kTracks, Track(1, 1))), -1},
    // Before the start of the media.
    {"NegativeStart",
     Matroska(Element(kTracks, Track(1, 1)) + Element(kCluster, SimpleBlock(1, -5))), -1},
    // Sizes past the end of the file: the element ends with the file.
    {"SegmentCutShort",
     (Element(kEbml, "") + kSegment + std::string("\x01\x00\x00\x00\xff\xff\xff\xff", 8) +
      Element(kTracks, Track(1, 1)) + Element(kCluster, SimpleBlock(1, 3))),
     3000},
    {"BlockCutShort",
     Matroska(Element(kTracks, Track(1, 1)) + kCluster + std::string("\x81\xa3\x84\x81", 4)), -1},
    {"SizeOfNineBytes", kEbml + std::string(1, '\0') + std::string(40, 'x'), -1},
    {"OnlyTheMagic", kEbml, -1},
    {"EmptyFile", "", -1},
    {"NotMatroska", "RIFF" + std::string(60, '\0'), -1},
};

class MatroskaHeader : public ::testing::TestWithParam<MatroskaCase> {};

TEST_P(MatroskaHeader, GivesTheVideosFirstBlockTime) {
  QTemporaryDir dir;
  const std::string path = Written(dir, "clip.mkv", GetParam().bytes);
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(GetParam().start_us, qora::MatroskaVideoStartUs(path));
}

INSTANTIATE_TEST_SUITE_P(Headers, MatroskaHeader, ::testing::ValuesIn(kMatroskaCases),
                         CaseName<MatroskaCase>);

// Real files from ffmpeg, where the video's first packet is, as ffprobe
// tells it.
TEST(MatroskaHeaderFile, ClipsOfFfmpeg) {
  EXPECT_EQ(21000, qora::MatroskaVideoStartUs(qora_test::SoundMkvRemux(3)));
  EXPECT_EQ(7000, qora::MatroskaVideoStartUs(qora_test::SoundWebm(3)));
  EXPECT_EQ(0, qora::MatroskaVideoStartUs(qora_test::BarsMkv(3)));
  EXPECT_EQ(0, qora::MatroskaVideoStartUs(qora_test::BarsWebm(3)));
  EXPECT_EQ(-1, qora::MatroskaVideoStartUs(qora_test::SoundMp4X264Defaults(3)));
  EXPECT_EQ(-1, qora::MatroskaVideoStartUs(qora_test::RandomBytesFile()));
  EXPECT_EQ(-1, qora::MatroskaVideoStartUs("/nonexistent/clip.mkv"));
}

}  // namespace
