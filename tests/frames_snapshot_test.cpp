// Snapshots of real players: libvlc writes the PNG from the memory video
// output (headless), the engine waits for it in synchronous mode, turns it
// upright and hands its pixels over as RGBA8888; in asynchronous mode the
// host is told the path. One that fails says so, hands nothing over and
// leaves the path as it was. The bars clips carry their frame number in the
// pixels, so a test can tell an upright picture from a turned one.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstring>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>

#include "player/vlc_media_player.h"
#include "qora_sdk.h"
#include "support/frame_number.h"
#include "support/log_capture.h"
#include "support/media_clips.h"
#include "support/recording_handler.h"

using namespace qora;
using qora_test::HandlerCall;
using qora_test::RecordingHandler;

namespace {

// Every entry below the folder, hidden ones too, with the bytes of each file.
std::map<QString, QByteArray> Contents(const QDir& folder) {
  std::map<QString, QByteArray> contents;
  QDirIterator entries(folder.path(), QDir::AllEntries | QDir::Hidden | QDir::System |
                                          QDir::NoDotAndDotDot,
                       QDirIterator::Subdirectories);
  while (entries.hasNext()) {
    const QString path = entries.next();
    QFile file(path);
    contents[folder.relativeFilePath(path)] =
        entries.fileInfo().isFile() && file.open(QIODevice::ReadOnly) ? file.readAll() : "";
  }
  return contents;
}

// A 16x16 red picture: nothing a snapshot of the bars clip looks like.
std::string OldPicture(const QDir& folder) {
  const QString path = folder.filePath("old.png");
  QImage red(16, 16, QImage::Format_RGB32);
  red.fill(Qt::red);
  red.save(path, "PNG");
  return path.toStdString();
}
// The names of the entries of the folder, hidden ones too.
QStringList Names(const QDir& folder) {
  return folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                          QDir::Name);
}

// A bars clip playing into the memory output, paused on a picture.
class Snapshots : public ::testing::Test {
 protected:
  void Play(const std::string& clip, bool capture = true) {
    engine_ = createQORAEngine();
    EngineConfig config{"qora_test", &handler_, "", "", "", 3, 0};
    engine_->initialize(&config);
    OpenParam param{};
    param.fetch_frames = capture;
    ASSERT_EQ(kOk, engine_->openMediaURLWithCanvas("p", clip.c_str(), nullptr, kOpenPlay, &param));
    ASSERT_TRUE(handler_.WaitForState(kStatePlaying));
    if (!capture) return;
    // Pictures are captured when decoded and shown a little later (two
    // behind under ThreadSanitizer): after eight the picture shown, the one
    // a snapshot takes, is frame 4 or later.
    ASSERT_TRUE(handler_.WaitForCount(HandlerCall::kVideoFrame, 8));
    ASSERT_EQ(kOk, engine_->mediaPause("p", -1, false));
    ASSERT_TRUE(handler_.WaitForState(kStatePaused));
  }
  void TearDown() override {
    if (engine_ != nullptr) destroyQORAEngine(&engine_);
  }
  std::string PathOf(const char* name) const {
    return QDir(dir_.path()).filePath(name).toStdString();
  }
  // The host's copy of the synchronous snapshot's pixels.
  QImage Handed() const {
    const HandlerCall shot = handler_.CallsOf(HandlerCall::kSnapshotVideoFrame).back();
    EXPECT_EQ(QImage::Format_RGBA8888, shot.format);
    return QImage(shot.pixels.data(), int(shot.a), int(shot.b), QImage::Format_RGBA8888).copy();
  }

  RecordingHandler handler_;
  IMPEngine* engine_ = nullptr;
  QTemporaryDir dir_;
};

TEST_F(Snapshots, SynchronousHandsOverTheFileAsRgba8888) {
  Play(qora_test::BarsMp4(3));
  const std::string path = PathOf("sync.png");
  ASSERT_EQ(kOk, engine_->mediaTakeSnapshot("p", path.c_str(), true, 0, 0, 0));
  // Delivered on this thread before the call returned.
  ASSERT_EQ(1u, handler_.Count(HandlerCall::kSnapshotVideoFrame));
  EXPECT_EQ(0u, handler_.Count(HandlerCall::kSnapshotTaken));
  const QImage handed = Handed();
  ASSERT_EQ(QSize(qora_test::kBarsWidth, qora_test::kBarsHeight), handed.size());
  // The pixels are the file's, byte for byte in R, G, B, A order (a PNG
  // loads as RGB32, whose bytes are B, G, R, A in memory).
  const QImage file(QString::fromStdString(path));
  ASSERT_FALSE(file.isNull());
  const QImage rgba = file.convertToFormat(QImage::Format_RGBA8888);
  EXPECT_EQ(0, std::memcmp(rgba.constBits(), handed.constBits(), size_t(rgba.sizeInBytes())));
  EXPECT_EQ(255, handed.constBits()[3]) << "alpha is the fourth byte";
  const int frame = qora_test::DecodeFrameNumber(handed);
  EXPECT_GE(frame, 4);
  EXPECT_EQ(frame, qora_test::DecodeFrameNumber(file));
  EXPECT_EQ(QStringList{"sync.png"}, Names(QDir(dir_.path())));
}

TEST_F(Snapshots, AsynchronousTellsThePath) {
  Play(qora_test::BarsMp4(3));
  const std::string path = PathOf("async.png");
  ASSERT_EQ(kOk, engine_->mediaTakeSnapshot("p", path.c_str(), false, 0, 0, 0));
  ASSERT_TRUE(handler_.WaitForCount(HandlerCall::kSnapshotTaken, 1));
  const HandlerCall taken = handler_.CallsOf(HandlerCall::kSnapshotTaken).front();
  EXPECT_EQ("p", taken.player_uuid);
  EXPECT_EQ(path, taken.text);
  EXPECT_EQ(0, taken.a);
  EXPECT_EQ(0u, handler_.Count(HandlerCall::kSnapshotVideoFrame));
  EXPECT_GE(qora_test::DecodeFrameNumber(QImage(QString::fromStdString(path))), 4);
  EXPECT_EQ(QStringList{"async.png"}, Names(QDir(dir_.path())));
}

// A snapshot replaces an older file at the path whole, and the file keeps
// its permissions; through a link it replaces the file the link names, and
// the link stays.
class ReplacingSnapshots : public Snapshots, public ::testing::WithParamInterface<bool> {};

TEST_P(ReplacingSnapshots, PutTheNewPictureInPlaceOfTheOld) {
  const bool through_link = GetParam();
  Play(qora_test::BarsMp4(3));
  const QDir folder(dir_.path());
  const QString old = QString::fromStdString(OldPicture(folder));
  const QString link = folder.filePath("link.png");
  if (through_link) {
    ASSERT_TRUE(QFile::link(old, link));
  }
  const QString path = through_link ? link : old;
  for (const bool sync : {true, false}) {
    SCOPED_TRACE(sync ? "sync" : "async");
    handler_.Clear();
    OldPicture(folder);
    const QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    ASSERT_TRUE(QFile::setPermissions(old, permissions));
    ASSERT_EQ(kOk, engine_->mediaTakeSnapshot("p", path.toUtf8().constData(), sync, 0, 0, 0));
    if (sync) {
      ASSERT_EQ(1u, handler_.Count(HandlerCall::kSnapshotVideoFrame));
      EXPECT_GE(qora_test::DecodeFrameNumber(Handed()), 4);
    } else {
      ASSERT_TRUE(handler_.WaitForCount(HandlerCall::kSnapshotTaken, 1));
      EXPECT_EQ(path.toStdString(), handler_.CallsOf(HandlerCall::kSnapshotTaken).front().text);
    }
    const QImage now(old);
    EXPECT_EQ(QSize(qora_test::kBarsWidth, qora_test::kBarsHeight), now.size());
    EXPECT_GE(qora_test::DecodeFrameNumber(now), 4);
    EXPECT_EQ(permissions, QFile::permissions(old) & ~QFile::Permissions(QFile::ReadUser |
                                                                         QFile::WriteUser));
    EXPECT_EQ(through_link ? old : QString(), QFileInfo(link).symLinkTarget());
    const QStringList names = through_link ? QStringList{"link.png", "old.png"}
                                           : QStringList{"old.png"};
    EXPECT_EQ(names, Names(folder));
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, ReplacingSnapshots, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "ThroughALink" : "Direct";
                         });

// libvlc's snapshot of a turned video is of the picture as stored. Only
// the right-top orientation (rotate=270 metadata, libvlc orientation 6) is
// turned upright for the host, and the file with it; every other
// orientation, such as left-bottom (rotate=90, orientation 5), is handed
// over as stored.
struct RotationCase {
  int rotate;
  bool upright;
};

class RotatedSnapshots : public Snapshots, public ::testing::WithParamInterface<RotationCase> {};

int FrameOf(const QImage& picture, const RotationCase& row) {
  return row.upright ? qora_test::DecodeRotatedFrameNumber(picture, row.rotate)
                     : qora_test::DecodeFrameNumber(picture);
}

TEST_P(RotatedSnapshots, TurnOnlyRightTopUpright) {
  const RotationCase row = GetParam();
  Play(qora_test::BarsMp4Rotated(row.rotate, 3));
  const std::string sync_path = PathOf("sync.png");
  ASSERT_EQ(kOk, engine_->mediaTakeSnapshot("p", sync_path.c_str(), true, 0, 0, 0));
  const QImage handed = Handed();
  const QSize stored(qora_test::kBarsWidth, qora_test::kBarsHeight);
  EXPECT_EQ(row.upright ? stored.transposed() : stored, handed.size());
  EXPECT_GE(FrameOf(handed, row), 4);

  const std::string async_path = PathOf("async.png");
  ASSERT_EQ(kOk, engine_->mediaTakeSnapshot("p", async_path.c_str(), false, 0, 0, 0));
  ASSERT_TRUE(handler_.WaitForCount(HandlerCall::kSnapshotTaken, 1));
  EXPECT_GE(FrameOf(QImage(QString::fromStdString(async_path)), row), 4);
}

INSTANTIATE_TEST_SUITE_P(Turned, RotatedSnapshots,
                         ::testing::Values(RotationCase{270, true}, RotationCase{90, false}),
                         [](const ::testing::TestParamInfo<RotationCase>& info) {
                           return "Rotate" + std::to_string(info.param.rotate);
                         });

// A snapshot that fails says so: kPlayerNotFound and a critical line,
// nothing handed over or announced, and the path and its folder left as
// they were, an older picture at the path included. libvlc makes no
// picture at a size it cannot scale to, so those rows fail only after
// libvlc was asked, where an asynchronous call has already returned kOk.
struct FailureCase {
  const char* name;
  // Makes what lies at the path beforehand, in the test's folder, and gives
  // the path.
  std::string (*prepare)(const QDir& folder);
  uint32_t size;
  // What the critical line says after the path.
  const char* says;
};

std::string NewFile(const QDir& folder) { return folder.filePath("new.png").toStdString(); }
std::string InMissingFolder(const QDir& folder) {
  return folder.filePath("missing/dir/shot.png").toStdString();
}
std::string UnderProc(const QDir&) { return "/proc/qora_snapshot.png"; }
std::string Folder(const QDir& folder) {
  folder.mkdir("shots");
  return folder.filePath("shots").toStdString();
}

constexpr uint32_t kUnscalable = 100000;

void PrintTo(const FailureCase& row, std::ostream* out) { *out << row.name; }

const FailureCase kFailures[] = {
    {"older_file_at_the_path", OldPicture, kUnscalable, "isn't exists!"},
    {"file_never_comes", NewFile, kUnscalable, "isn't exists!"},
    {"missing_folder", InMissingFolder, 0, "can't be written:"},
    {"under_proc", UnderProc, 0, "can't be written:"},
    {"path_is_a_folder", Folder, 0, "is a folder!"},
};

class FailedSnapshots : public Snapshots,
                        public ::testing::WithParamInterface<std::tuple<FailureCase, bool>> {};

TEST_P(FailedSnapshots, SayItAndLeaveThePathAsItWas) {
  const FailureCase row = std::get<0>(GetParam());
  const bool sync = std::get<1>(GetParam());
  Play(qora_test::BarsMp4(3));
  const QDir folder(dir_.path());
  const std::string path = row.prepare(folder);
  const auto before = Contents(folder);
  const bool on_disk = QFileInfo::exists(QString::fromStdString(path));
  qora_test::LogCapture capture;
  const bool asks_libvlc = row.size == kUnscalable;
  EXPECT_EQ(sync || !asks_libvlc ? kPlayerNotFound : kOk,
            engine_->mediaTakeSnapshot("p", path.c_str(), sync, row.size, row.size, 0));
  const std::string said = "TakeSnapshot: snapshot_file =  " + path + "  " + row.says;
  const auto critical_said = [&] {
    for (const auto& message : capture.Messages())
      if (message.type == QtCriticalMsg && message.text.rfind(said, 0) == 0) return true;
    return false;
  };
  // An asynchronous snapshot is given up a while after the call.
  EXPECT_TRUE(handler_.WaitUntil([&](const auto&) { return critical_said(); }));
  EXPECT_EQ(0u, handler_.Count(HandlerCall::kSnapshotVideoFrame));
  EXPECT_EQ(0u, handler_.Count(HandlerCall::kSnapshotTaken));
  EXPECT_EQ(before, Contents(folder)) << "a stray file, or the old one changed";
  EXPECT_EQ(on_disk, QFileInfo::exists(QString::fromStdString(path)));

  // Nothing of the failure is left over for the next snapshot.
  const std::string next = PathOf("next.png");
  ASSERT_EQ(kOk, engine_->mediaTakeSnapshot("p", next.c_str(), sync, 0, 0, 0));
  ASSERT_TRUE(handler_.WaitForCount(
      sync ? HandlerCall::kSnapshotVideoFrame : HandlerCall::kSnapshotTaken, 1));
  EXPECT_GE(qora_test::DecodeFrameNumber(QImage(QString::fromStdString(next))), 4);
  if (!sync) {
    EXPECT_EQ(next, handler_.CallsOf(HandlerCall::kSnapshotTaken).front().text);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FailedSnapshots,
                         ::testing::Combine(::testing::ValuesIn(kFailures), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_sync" : "_async");
                         });

// Without a video output (no window, no display, no memory output) libvlc
// refuses at once.
TEST_F(Snapshots, RefusedWithoutVideoOutput) {
  Play(qora_test::BarsMp4(3), /*capture=*/false);
  EXPECT_EQ(kPlayerNotFound,
            engine_->mediaTakeSnapshot("p", PathOf("none.png").c_str(), true, 0, 0, 0));
  EXPECT_EQ(0u, handler_.Count(HandlerCall::kSnapshotVideoFrame));
}

TEST(SnapshotWithoutMedia, IsFalseAndSilent) {
  VlcMediaPlayer player("p", 0, nullptr, false);
  qora_test::LogCapture capture;
  EXPECT_FALSE(player.TakeSnapshot(0, "/tmp/never.png", true, 0, 0));
  EXPECT_TRUE(capture.Texts().empty());
}

}  // namespace
