// qora-frames: still frames out of a media file, without a window, through
// the engine's fetchVideoFrames. Uses the library only through qora_sdk.h.
//
//   qora-frames clip.mp4 --at 500 --count 3 --pattern 'frame_%1.png'
//   qora-frames clip.mp4 --at 500 --out still.png
//   qora-frames clip.mp4 --frame 100 --count 5
//
// The hidden player is kept after fetchVideoFrames returns (stop_after_fetch
// false) and stopped here once every frame asked for has been saved, so a
// long run of frames is not cut off after the engine's one-second wait.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "qora_sdk.h"

namespace {

// Exit codes, also listed by --help.
enum Exit : int {
  kExitOk = 0,
  kExitUsage = 1,        // bad option, number or pattern
  kExitMissing = 2,      // the media file does not exist
  kExitUnplayable = 3,   // no video frame could be decoded
  kExitNotWritten = 4,   // frames were decoded but not every file was written
};

const char kPlayerName[] = "qora-frames";
// The hidden player that reads the frame rate for --frame.
const char kProbeName[] = "qora-frames-probe";

// Counts what the hidden fetching player reports, and whether the probe
// has started playing. Its calls come on libvlc's threads; they only record
// and wake the main thread, never call the engine.
class FetchWatcher : public qora::IMPEngineEventHandler {
 public:
  void onVideoFrame(const char* player_uuid, const uint8_t*, int32_t, int32_t,
                    int32_t) override {
    if (std::string(player_uuid) != kPlayerName) return;
    std::lock_guard<std::mutex> lock(mutex_);
    ++frames_;
    changed_.notify_all();
  }
  void onPlayerStateChanged(const char* player_uuid, int32_t state, int32_t) override {
    const bool ends = state == qora::kStateEnded || state == qora::kStateError;
    std::lock_guard<std::mutex> lock(mutex_);
    if (std::string(player_uuid) == kProbeName) {
      if (ends || state == qora::kStatePlaying || state == qora::kStatePaused) probed_ = true;
    } else if (ends) {
      ended_ = true;
    }
    changed_.notify_all();
  }
  // The media reached its end and starts again: nothing more to capture.
  void onAutoRepeatPlay(const char* player_uuid) override {
    if (std::string(player_uuid) != kPlayerName) return;
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }

  // Waits until the probe plays (its tracks are read then), has ended or
  // failed, or the deadline passed.
  void WaitForProbe(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_until(lock, deadline, [&] { return probed_; });
  }

  // Waits until `frames` frames have been offered, the media ended or the
  // deadline passed; returns the number of frames offered.
  int Wait(int frames, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_until(lock, deadline, [&] { return frames_ >= frames || ended_; });
    return frames_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int frames_ = 0;
  bool ended_ = false;
  bool probed_ = false;
};

bool verbose_messages = false;

// The library and libvlc log through Qt's message logger; a command-line
// tool keeps them off the terminal unless asked (or sent to a log folder).
void ToolMessageHandler(QtMsgType, const QMessageLogContext&, const QString& message) {
  if (verbose_messages) std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

int Fail(int code, const QString& message) {
  std::fprintf(stderr, "qora-frames: %s\n", message.toLocal8Bit().constData());
  return code;
}

bool ParseNumber(const QString& text, quint64 max, quint64* value) {
  bool ok = false;
  *value = text.toULongLong(&ok, 10);
  return ok && !text.startsWith('+') && *value <= max;
}

// A location with a scheme (http://, rtsp://, file://) rather than a path.
bool IsLocation(const QString& media) {
  return QRegularExpression("^[A-Za-z][A-Za-z0-9+.-]+://").match(media).hasMatch();
}

struct FileStamp {
  QString path;
  bool existed;
  QDateTime modified;
};

FileStamp StampOf(const QString& path) {
  const QFileInfo info(path);
  return {path, info.exists(), info.exists() ? info.lastModified() : QDateTime()};
}

bool WrittenSince(const FileStamp& before) {
  const QFileInfo now(before.path);
  return now.exists() && now.size() > 0 &&
         (!before.existed || now.lastModified() != before.modified);
}

// Where the fetch of frame `frame` (from 1) starts: the fetch saves the
// first frame at or after the position, so it is taken half a frame before
// the frame's start, which a frame rate rounded to a float (29.97 for
// 30000/1001) does not move past a neighbour within 24 hours of video.
quint64 FramePositionMs(quint64 frame, double fps) {
  if (frame <= 1) return 0;
  return static_cast<quint64>(
      std::floor((static_cast<double>(frame) - 1.5) * 1000.0 / fps));
}

// The frame rate and frame count of the media's video, read by a hidden,
// muted, paused player that decodes into memory (without a window libvlc
// would look for a display of its own); 0 frames when it has no video or
// its rate and length are not known.
struct VideoRate {
  float fps = 0.0f;
  int32_t frames = 0;
};

VideoRate ProbeRate(qora::IMPEngine* engine, FetchWatcher& watcher, const QByteArray& media,
                    std::chrono::steady_clock::time_point deadline) {
  qora::OpenParam param{};
  param.valid = true;
  param.mute = true;
  param.fetch_frames = true;
  param.fetched_frames_count = 0;
  VideoRate rate;
  if (engine->openMediaURLWithCanvas(kProbeName, media.constData(), nullptr,
                                     qora::kOpenPauseAtPosition, &param) != qora::kOk)
    return rate;
  watcher.WaitForProbe(deadline);
  engine->mediaGetFps(kProbeName, &rate.fps);
  engine->mediaGetFrameCount(kProbeName, &rate.frames);
  engine->mediaStop(kProbeName);
  if (!(rate.fps > 0.0f)) rate.frames = 0;
  return rate;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName("qora-frames");
  QCoreApplication::setApplicationVersion(QORA_SDK_VERSION);

  QCommandLineParser parser;
  parser.setApplicationDescription(
      "Saves still frames of a video as image files, without showing it.\n"
      "The image format follows the file suffix (.png, .jpg, .bmp ...).\n"
      "Each file written is reported as a line \"wrote <path>\".\n"
      "\n"
      "Examples:\n"
      "  qora-frames clip.mp4 --at 500 --count 3 --pattern 'frame_%1.png'\n"
      "  qora-frames clip.mp4 --at 500 --out still.png\n"
      "  qora-frames clip.mp4 --frame 100 --count 5\n"
      "\n"
      "Exit codes: 0 every frame written; 1 bad option, number or pattern;\n"
      "2 the media file does not exist; 3 no video frame could be decoded\n"
      "(not a video, or --at or --frame past its end); 4 frames were decoded but not\n"
      "every file could be written.");
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addPositionalArgument("media", "Path of a media file, or a location such as http://...");
  const QCommandLineOption at_option(
      "at", "Where the first frame is taken, in milliseconds from the start (default 0).",
      "ms", "0");
  const QCommandLineOption frame_option(
      "frame",
      "Number of the first frame to save, counting from 1 at the start of the video, as "
      "the engine's frame numbers count (in MPEG-TS the fetch starts at a key frame). "
      "Not together with --at.",
      "n");
  const QCommandLineOption count_option(
      "count", "How many successive frames to save, 1 to 10000 (default 1).", "n", "1");
  const QCommandLineOption pattern_option(
      "pattern",
      "Numbered files: %1 in the name is replaced by 1, 2, 3 ... "
      "(default frame_%1.png in the current folder).",
      "pattern");
  const QCommandLineOption out_option(
      "out", "One file that receives every frame in turn; it holds the last one at the end. "
             "Not together with --pattern.",
      "file");
  const QCommandLineOption timeout_option(
      "timeout", "Give up after this many milliseconds (default 20000).", "ms", "20000");
  const QCommandLineOption log_option(
      "log-dir", "Write the library's daily log file into <dir>/qora_sdk_logs/.", "dir");
  const QCommandLineOption verbose_option(
      "verbose", "Print the library's and libvlc's messages on standard error.");
  parser.addOptions({at_option, frame_option, count_option, pattern_option, out_option, timeout_option,
                     log_option, verbose_option});

  if (!parser.parse(QCoreApplication::arguments()))
    return Fail(kExitUsage, parser.errorText() + " (see --help)");
  if (parser.isSet("help")) {
    std::printf("%s", parser.helpText().toLocal8Bit().constData());
    return kExitOk;
  }
  if (parser.isSet("version")) {
    std::printf("qora-frames %s\n", QORA_SDK_VERSION);
    return kExitOk;
  }
  const QStringList positional = parser.positionalArguments();
  if (positional.size() != 1)
    return Fail(kExitUsage, positional.isEmpty() ? "no media given (see --help)"
                                                 : "give exactly one media (see --help)");

  quint64 at_ms = 0, count = 0, timeout_ms = 0;
  if (!ParseNumber(parser.value(at_option), UINT64_MAX / 2, &at_ms))
    return Fail(kExitUsage, "--at wants a whole number of milliseconds, not \"" +
                                parser.value(at_option) + "\"");
  quint64 frame = 0;
  const bool by_frame = parser.isSet(frame_option);
  if (by_frame && parser.isSet(at_option))
    return Fail(kExitUsage, "--at and --frame do not go together");
  if (by_frame && (!ParseNumber(parser.value(frame_option), INT32_MAX, &frame) || frame == 0))
    return Fail(kExitUsage, "--frame wants a frame number from 1, not \"" +
                                parser.value(frame_option) + "\"");
  if (!ParseNumber(parser.value(count_option), 10000, &count) || count == 0)
    return Fail(kExitUsage, "--count wants a whole number from 1 to 10000, not \"" +
                                parser.value(count_option) + "\"");
  if (!ParseNumber(parser.value(timeout_option), 24ull * 3600 * 1000, &timeout_ms) ||
      timeout_ms == 0)
    return Fail(kExitUsage, "--timeout wants a positive whole number of milliseconds, not \"" +
                                parser.value(timeout_option) + "\"");
  if (parser.isSet(pattern_option) && parser.isSet(out_option))
    return Fail(kExitUsage, "--pattern and --out do not go together");

  const bool one_file = parser.isSet(out_option);
  const QString target = one_file ? parser.value(out_option)
                         : parser.isSet(pattern_option) ? parser.value(pattern_option)
                                                        : QString("frame_%1.png");
  if (target.isEmpty())
    return Fail(kExitUsage, one_file ? "--out wants a file name" : "--pattern wants a file name");
  if (!one_file && !QRegularExpression("%1(?![0-9])").match(target).hasMatch())
    return Fail(kExitUsage, "the pattern \"" + target +
                                "\" has no %1 for the frame number (or use --out for one file)");
  const QString target_path = QFileInfo(target).absoluteFilePath();
  const QFileInfo target_folder(QFileInfo(target_path).absolutePath());
  if (!target_folder.isDir())
    return Fail(kExitUsage, "the folder " + target_folder.filePath() + " does not exist");

  QString media = positional.first();
  if (!IsLocation(media)) {
    const QFileInfo info(media);
    if (!info.exists()) return Fail(kExitMissing, "no such file: " + media);
    if (!info.isFile()) return Fail(kExitMissing, "not a file: " + media);
    media = info.absoluteFilePath();
  }

  // The files this run writes: the library numbers a pattern's files 1, 2,
  // 3 ... with QString::arg, counting from 1 in a new process.
  std::vector<FileStamp> files;
  if (one_file) {
    files.push_back(StampOf(target_path));
  } else {
    for (quint64 k = 1; k <= count; ++k)
      files.push_back(StampOf(target_path.arg(static_cast<qulonglong>(k))));
  }

  verbose_messages = parser.isSet(verbose_option);
  qInstallMessageHandler(ToolMessageHandler);
  // The library prints frame-tracking lines on standard output; the tool's
  // own report keeps standard output to itself, and the library's lines go
  // to standard error with --verbose, else nowhere.
  std::fflush(stdout);
  const int report_fd = dup(STDOUT_FILENO);
  const int library_out = verbose_messages ? dup(STDERR_FILENO) : open("/dev/null", O_WRONLY);
  if (report_fd < 0 || library_out < 0 || dup2(library_out, STDOUT_FILENO) < 0)
    return Fail(kExitUsage, "cannot set up standard output");
  close(library_out);
  FILE* report = fdopen(report_fd, "w");

  FetchWatcher watcher;
  qora::IMPEngine* engine = createQORAEngine();
  const QByteArray log_dir =
      parser.isSet(log_option)
          ? (QDir(parser.value(log_option)).absolutePath() + '/').toUtf8()
          : QByteArray();
  if (!log_dir.isEmpty()) QDir().mkpath(QString::fromUtf8(log_dir));
  qora::EngineConfig config{};
  config.app_id = "qora-frames";
  config.event_handler = &watcher;
  config.log_folder = log_dir.isEmpty() ? "" : "qora_sdk_logs";
  config.config_dir = "";
  config.log_dir = log_dir.constData();
  config.log_level = 6;
  engine->initialize(&config);

  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  const QByteArray media_bytes = media.toUtf8();
  const QByteArray target_bytes = target_path.toUtf8();
  if (by_frame) {
    const VideoRate rate = ProbeRate(engine, watcher, media_bytes, deadline);
    if (rate.frames <= 0) {
      destroyQORAEngine(&engine);
      return Fail(kExitUnplayable, "the frames of " + media +
                                       " cannot be counted (no video, or its frame rate or "
                                       "length is not known)");
    }
    if (frame > static_cast<quint64>(rate.frames)) {
      destroyQORAEngine(&engine);
      return Fail(kExitUnplayable, QString("--frame %1 is past the end of %2 (%3 frames)")
                                       .arg(frame).arg(media).arg(rate.frames));
    }
    at_ms = FramePositionMs(frame, rate.fps);
  }
  const qora::ErrorCode opened = engine->fetchVideoFrames(
      media_bytes.constData(), at_ms, static_cast<uint32_t>(count),
      one_file ? target_bytes.constData() : nullptr,
      one_file ? nullptr : target_bytes.constData(), kPlayerName,
      /*stop_after_fetch=*/false);
  if (opened != qora::kOk) {
    destroyQORAEngine(&engine);
    return Fail(kExitUnplayable, "cannot open " + media);
  }
  // Frame N is saved by the call that offers it, after the offer: once frame
  // N + 1 is offered (or the media ended), the first N are on disk or never
  // will be. Stopping the player waits for a save in progress.
  const int offered = watcher.Wait(static_cast<int>(count) + 1, deadline);
  uint64_t duration = 0;
  engine->mediaGetDuration(kPlayerName, &duration);
  engine->mediaStop(kPlayerName);
  destroyQORAEngine(&engine);

  // libvlc does not refuse a start past the end: the media just plays from
  // its start again, and what was captured is not what was asked for.
  if (duration > 0 && at_ms >= duration) {
    for (const FileStamp& file : files)
      if (!file.existed && WrittenSince(file)) QFile::remove(file.path);
    return Fail(kExitUnplayable, QString("--at %1 is past the end of %2 (%3 ms long)")
                                     .arg(at_ms).arg(media).arg(duration));
  }

  int written = 0;
  for (const FileStamp& file : files) {
    if (!WrittenSince(file)) continue;
    ++written;
    std::fprintf(report, "wrote %s\n", file.path.toLocal8Bit().constData());
  }
  std::fclose(report);

  if (offered == 0)
    return Fail(kExitUnplayable, "no video frame could be decoded from " + media +
                                     " (not a playable video?)");
  if (offered < static_cast<int>(count))
    return Fail(kExitUnplayable,
                QString("only %1 of %2 frames could be decoded from %3 before %4")
                    .arg(offered).arg(count).arg(media)
                    .arg(std::chrono::steady_clock::now() >= deadline ? "the timeout"
                                                                      : "its end"));
  if (written < static_cast<int>(files.size()))
    return Fail(kExitNotWritten, QString("%1 of %2 files could not be written to %3")
                                     .arg(files.size() - written).arg(files.size())
                                     .arg(target_folder.filePath()));
  return kExitOk;
}
