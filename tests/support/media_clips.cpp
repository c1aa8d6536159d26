/*
 * Builds argument lists for ffmpeg runs that draw test videos and tones, and returns the path of
 * the cached result. A clip method composes a recipe from a source helper and codec options;
 * Ffmpeg hashes that recipe into the file name, and Produce decides whether RunFfmpeg has to run
 * at all. Remuxed and re-encoded clips first call the method for their source and put its path
 * into their own recipe, so a change to the source's recipe renames them too. The joined MPEG-TS
 * clip and the two files made without ffmpeg go to Produce directly. The cache is the folder's
 * contents; memory holds just the folder name and a counter for temporary names.
 */
#include "support/media_clips.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <stdexcept>
#include <vector>

#include "support/child_process.h"

namespace qora_test {
namespace {

using Args = std::vector<std::string>;

// The picture of frame N: bar b = bit b of N in the top half, grey below.
const char kBarsFilter[] =
    "geq=lum='if(lt(Y,120),255*mod(floor(N/pow(2,floor(X/20))),2),128)'";

// Formats all 16 digits, zero-padded, but keeps the first 8, which are the high 32 bits:
// 0x0123456789abcdef gives "01234567".
std::string Hex(uint64_t value) {
  char text[17];
  snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return std::string(text, 8);
}

// FNV-1a over the recipe, so that the file name changes with it.
std::string RecipeHash(const Args& recipe) {
  uint64_t hash = 14695981039346656037ull;
  for (const std::string& part : recipe) {
    // The zero byte ends each argument inside the hash. Without it {"-g", "25"} and {"-g2", "5"}
    // would feed in the same bytes and share a file name.
    for (unsigned char c : part + '\0') {
      hash ^= c;
      hash *= 1099511628211ull;
    }
  }
  return Hex(hash);
}

// False for a missing path, for a directory and for any stat error alike, so callers treat all of
// these as "not made yet". The size is not looked at: an empty file counts.
bool IsFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Holds an exclusive flock for its lifetime; flock excludes other processes
// and other descriptors of this process alike.
class FileLock {
 public:
  explicit FileLock(const std::string& path) {
    // O_CLOEXEC keeps the descriptor out of programs started while the lock is held. A flock
    // belongs to the open file description, so a child that inherited it could hold the lock after
    // this object is gone.
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) {
      throw std::runtime_error("cannot open lock file " + path + ": " + strerror(errno));
    }
    // A signal can interrupt the wait, which is no failure, so the call is repeated. There is no
    // timeout: the wait lasts as long as another holder needs to make the clip.
    while (flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        // errno is saved before close can overwrite it. The close is needed here because a
        // constructor that throws never gets its destructor run.
        const int error = errno;
        close(fd_);
        throw std::runtime_error("cannot lock " + path + ": " + strerror(error));
      }
    }
  }
  ~FileLock() { close(fd_); }  // closing releases the lock
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_;
};

// The process id separates processes and the atomic counter separates calls within one, as in
// "tmp-4711-0-bars_3s-...". The file lies in the target folder itself, so that the later rename
// stays on one file system, where it replaces the name in one step.
std::string TemporaryName(const std::string& folder, const std::string& name) {
  static std::atomic<unsigned> counter{0};
  return folder + "/tmp-" + std::to_string(getpid()) + "-" +
         std::to_string(counter++) + "-" + name;
}

// Returns folder/name, calling make(temporary path) first when it is missing.
std::string Produce(const std::string& folder, const std::string& name,
                    const std::function<void(const std::string&)>& make) {
  const std::string path = folder + "/" + name;
  // The usual case on a warm cache, taken without the lock. This is sound because the final name
  // appears only through the rename below, after make has finished.
  if (IsFile(path)) return path;
  std::error_code ignored;
  // An error is not reported here: if the folder could not be made, opening the lock file in it
  // fails next and throws with the reason.
  std::filesystem::create_directories(folder, ignored);
  // One lock per clip, so different clips can be made at the same time. The lock file is left in
  // place afterwards. Callers obtain a source clip before they get here, so no process waits for a
  // second lock while holding a first.
  FileLock lock(path + ".lock");
  if (IsFile(path)) return path;  // made by another process meanwhile
  const std::string temporary = TemporaryName(folder, name);
  // Whatever make throws, its half-written output is removed and the exception goes on unchanged.
  // The final name stays absent, so the next call tries again.
  try {
    make(temporary);
  } catch (...) {
    std::remove(temporary.c_str());
    throw;
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    // std::remove may set errno itself, so the rename's error is kept first.
    const int error = errno;
    std::remove(temporary.c_str());
    throw std::runtime_error("cannot rename " + temporary + " to " + path + ": " +
                             strerror(error));
  }
  return path;
}

// Makes readable text for the error message; RunProcess receives the argument vector itself, not
// this string.
std::string Quoted(const Args& args) {
  std::string text;
  for (const std::string& arg : args) {
    if (!text.empty()) text += ' ';
    text += '\'' + arg + '\'';
  }
  return text;
}

// An ffmpeg run whose output (given with an explicit -f, so the temporary
// name's extension does not matter) ends the argument list.
void RunFfmpeg(const std::string& name, Args args, const std::string& output) {
  // These options and the output path are added after RecipeHash has run, so editing them does not
  // rename any clip and existing files stay in use. -nostdin keeps ffmpeg from reading the test's
  // standard input, and -y keeps it from refusing an output that exists.
  args.insert(args.begin(), {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y"});
  args.push_back(output);
  const ProcessResult result = RunProcess(args);
  // An exit code of 0 is not enough: the output must also be there as a regular file, or Produce
  // would go on to rename nothing.
  if (result.exit_code != 0 || !IsFile(output)) {
    throw std::runtime_error("ffmpeg could not make " + name + " (exit " +
                             std::to_string(result.exit_code) + "):\n" + result.err +
                             "\ncommand: " + Quoted(args));
  }
}

// An ffmpeg-made file: the name is stem-<hash of the recipe>.extension.
std::string Ffmpeg(const std::string& folder, const std::string& stem,
                   const std::string& extension, const Args& recipe) {
  // The hash covers the recipe alone, not the temporary path, which differs from call to call. The
  // lambda may capture by reference because Produce calls it before returning.
  const std::string name = stem + "-" + RecipeHash(recipe) + extension;
  return Produce(folder, name, [&](const std::string& temporary) {
    RunFfmpeg(name, recipe, temporary);
  });
}

// A plain grey input that supplies size, rate and frame count; the filter replaces its pixels. 3
// seconds give 3 * 25 = 75 frames, numbered 0 to 74. BarsMp4Ntsc searches this string for
// "rate=25:", so that spelling has to stay.
Args BarsSource(int seconds) {
  return {"-f", "lavfi", "-i",
          "color=c=gray:size=320x240:rate=25:duration=" + std::to_string(seconds) +
              ",format=gray"};
}

// Other methods edit this list: BarsMp4Frames looks for the "-t" pair and inserts before the last
// two elements, so "-f", "mp4" must stay at the end and "-t" must stay present with its value
// right after it.
Args BarsH264(int seconds, int b_frames, bool audio) {
  Args args = BarsSource(seconds);
  if (audio) {
    // Inputs are numbered in the order given, so the tone has to come second for "1:a" below to
    // find it, and both inputs have to come before the output options.
    args.insert(args.end(), {"-f", "lavfi", "-i",
                             "sine=frequency=440:sample_rate=48000:duration=" +
                                 std::to_string(seconds)});
  }
  args.insert(args.end(), {"-vf", kBarsFilter, "-map", "0:v"});
  if (audio) args.insert(args.end(), {"-map", "1:a", "-c:a", "aac", "-b:a", "64k"});
  // A fixed GOP: no extra key frames at scene cuts (the bars change a lot
  // at powers of two).
  args.insert(args.end(), {"-c:v", "libx264", "-pix_fmt", "yuv420p",
                           "-g", std::to_string(kBarsGop), "-sc_threshold", "0",
                           "-bf", std::to_string(b_frames)});
  if (audio) args.push_back("-shortest");
  // Index in front, so that the file also plays from a server that cannot
  // serve byte ranges.
  args.insert(args.end(), {"-t", std::to_string(seconds), "-movflags", "+faststart",
                           "-f", "mp4"});
  return args;
}

// The moving clips' pictures: the bars over a moving test pattern at a
// fifth of its contrast, negated every 23 or 24 frames (a scene cut), with
// a little grain that changes every frame. The bottom half stays within
// 40 of mid grey, so DecodeFrameNumber still takes the picture.
Args MovingBarsSource(int seconds) {
  // Filters run in this order for a reason. Contrast and negation come before geq, so they change
  // the background and leave the bars at full black and white; geq then copies background pixels
  // with p(X,Y); noise comes last and touches everything. In each 47 frames, 0 to 22 are plain and
  // 23 to 46 negated, which puts cuts at frames 23, 47, 70 and 94.
  return {"-f", "lavfi", "-i",
          "testsrc2=size=320x240:rate=25:duration=" + std::to_string(seconds) +
              ",format=gray,eq=contrast=0.2,negate=enable='gte(mod(n,47),23)',"
              "geq=lum='if(lt(Y,120),255*mod(floor(N/pow(2,floor(X/20))),2),p(X,Y))',"
              "noise=alls=4:allf=t"};
}

// Clips derived from another clip do not call this themselves; the method that makes their source
// does, before anything is written.
void CheckSeconds(int seconds) {
  if (seconds < 1 || seconds > 600) {
    throw std::invalid_argument("clip length out of range: " + std::to_string(seconds));
  }
}

std::string SecondsStem(int seconds) { return "bars_" + std::to_string(seconds) + "s"; }

}  // namespace

// An absolute path keeps the cache in place if the working directory changes later. It also
// matters for names: a derived clip's recipe contains its source's path, so "media" and "./media"
// must come out the same to give the same hash. The folder is created by Produce, not here.
MediaClips::MediaClips(std::string folder)
    : folder_(std::filesystem::absolute(folder).lexically_normal().string()) {}

std::string MediaClips::BarsMp4(int seconds, bool audio) const {
  CheckSeconds(seconds);
  return Ffmpeg(folder_, SecondsStem(seconds) + (audio ? "_audio" : ""), ".mp4",
                BarsH264(seconds, 0, audio));
}

std::string MediaClips::BarsMp4BFrames(int seconds) const {
  CheckSeconds(seconds);
  return Ffmpeg(folder_, SecondsStem(seconds) + "_bf2", ".mp4", BarsH264(seconds, 2, false));
}

// The stream is copied, so the Matroska file holds the same encoded frames as the MP4. Its stem is
// the same too; extension and hash tell the files apart.
std::string MediaClips::BarsMkv(int seconds) const {
  const std::string source = BarsMp4(seconds);
  return Ffmpeg(folder_, SecondsStem(seconds), ".mkv",
                {"-i", source, "-map", "0:v", "-c", "copy", "-f", "matroska"});
}

std::string MediaClips::BarsMp4Frames(int frames) const {
  // The upper bound is the 600 seconds of CheckSeconds expressed in frames: 600 * 25 = 15000.
  if (frames < 1 || frames > 600 * kBarsFps) {
    throw std::invalid_argument("clip length out of range: " + std::to_string(frames));
  }
  // Made one second longer than needed and cut to the frame count.
  Args args = BarsH264(frames / kBarsFps + 1, 0, false);
  // Drops the "-t" limit with its value and limits by frame count instead. For 37 frames the
  // source is 37 / 25 + 1 = 2 seconds long, or 50 frames, and encoding stops after 37. For 50
  // frames it is 3 seconds, so the source never runs short.
  const auto format = std::find(args.begin(), args.end(), "-t");
  args.erase(format, format + 2);
  args.insert(args.end() - 2, {"-frames:v", std::to_string(frames)});
  return Ffmpeg(folder_, "bars_" + std::to_string(frames) + "f", ".mp4", args);
}

std::string MediaClips::BarsMkvFrames(int frames) const {
  const std::string source = BarsMp4Frames(frames);
  return Ffmpeg(folder_, "bars_" + std::to_string(frames) + "f", ".mkv",
                {"-i", source, "-map", "0:v", "-c", "copy", "-f", "matroska"});
}

// This is a second lossy encode, so the quality is set high (-q:v 2) to keep the black and white
// bars clearly apart.
std::string MediaClips::BarsAviFrames(int frames) const {
  const std::string source = BarsMp4Frames(frames);
  return Ffmpeg(folder_, "bars_" + std::to_string(frames) + "f", ".avi",
                {"-i", source, "-map", "0:v", "-c:v", "mpeg4", "-q:v", "2", "-g",
                 std::to_string(kBarsFps), "-f", "avi"});
}

std::string MediaClips::BarsMp4Ntsc(int seconds) const {
  CheckSeconds(seconds);
  // The key frame interval stays at 25 frames, which at this rate is about 0.83 seconds instead of
  // a full second.
  Args args = BarsH264(seconds, 0, false);
  const std::string rate = "rate=25:";
  // A reference into the list, so the replacement below changes the recipe itself. The result of
  // the search is used unchecked: it relies on BarsSource writing "rate=25:".
  std::string& source = *std::find_if(args.begin(), args.end(), [&](const std::string& arg) {
    return arg.find(rate) != std::string::npos;
  });
  source.replace(source.find(rate), rate.size(), "rate=30000/1001:");
  return Ffmpeg(folder_, SecondsStem(seconds) + "_ntsc", ".mp4", args);
}

std::string MediaClips::BarsMp4X264Defaults(int seconds) const {
  CheckSeconds(seconds);
  // Starts from BarsSource rather than BarsH264, because leaving out -g, -bf and -sc_threshold is
  // what lets x264 choose for itself. There is no +faststart either, so the index follows the
  // media data.
  Args args = BarsSource(seconds);
  args.insert(args.end(), {"-vf", kBarsFilter, "-map", "0:v", "-c:v", "libx264", "-pix_fmt",
                           "yuv420p", "-t", std::to_string(seconds), "-f", "mp4"});
  return Ffmpeg(folder_, SecondsStem(seconds) + "_x264", ".mp4", args);
}

std::string MediaClips::BarsAvi(int seconds) const {
  const std::string source = BarsMp4(seconds);
  return Ffmpeg(folder_, SecondsStem(seconds), ".avi",
                {"-i", source, "-map", "0:v", "-c:v", "mpeg4", "-q:v", "2", "-g",
                 std::to_string(kBarsGop), "-f", "avi"});
}

// With libvpx-vp9, a bitrate of 0 next to -crf selects constant quality, without a bitrate cap.
// The realtime deadline and -cpu-used 8 trade compression for encoding speed.
std::string MediaClips::BarsWebm(int seconds) const {
  const std::string source = BarsMp4(seconds);
  return Ffmpeg(folder_, SecondsStem(seconds), ".webm",
                {"-i", source, "-map", "0:v", "-c:v", "libvpx-vp9", "-b:v", "0", "-crf", "20",
                 "-deadline", "realtime", "-cpu-used", "8", "-g", std::to_string(kBarsGop),
                 "-f", "webm"});
}

// A moving clip encoded with `codec` (ffmpeg's encoder and its options),
// named by `tag`, in `format`; with `sound` (its encoder and options) it
// also carries a 440 Hz tone as long as the video.
static std::string MovingClip(const std::string& folder, int seconds, const std::string& tag,
                              const Args& codec, const std::string& format,
                              const Args& sound = {}) {
  CheckSeconds(seconds);
  Args args = MovingBarsSource(seconds);
  if (!sound.empty()) {
    // With a second input the streams are mapped by hand. The trailing "-c:a" takes its value from
    // the first element of `sound`, which therefore must be the encoder's name, followed by its
    // options.
    args.insert(args.end(), {"-f", "lavfi", "-i",
                             "sine=frequency=440:sample_rate=48000:duration=" +
                                 std::to_string(seconds),
                             "-map", "0:v", "-map", "1:a", "-c:a"});
    args.insert(args.end(), sound.begin(), sound.end());
  }
  // As with the sound, the first element of `codec` becomes the value of this flag.
  args.push_back("-c:v");
  args.insert(args.end(), codec.begin(), codec.end());
  args.insert(args.end(), {"-t", std::to_string(seconds), "-f", format});
  // A format other than "avi" and "webm" gets ".mp4", so a new container needs its own case here.
  const std::string extension = format == "avi" ? ".avi" : format == "webm" ? ".webm" : ".mp4";
  return Ffmpeg(folder, "moving_" + std::to_string(seconds) + "s_" + tag, extension, args);
}

std::string MediaClips::MovingMp4X264Defaults(int seconds) const {
  return MovingClip(folder_, seconds, "x264", {"libx264", "-pix_fmt", "yuv420p"}, "mp4");
}

std::string MediaClips::MovingMkvX264Defaults(int seconds) const {
  const std::string source = MovingMp4X264Defaults(seconds);
  return Ffmpeg(folder_, "moving_" + std::to_string(seconds) + "s_x264", ".mkv",
                {"-i", source, "-map", "0:v", "-c", "copy", "-f", "matroska"});
}

std::string MediaClips::MovingAvi(int seconds) const {
  return MovingClip(folder_, seconds, "mpeg4", {"mpeg4", "-q:v", "3", "-bf", "2"}, "avi");
}

std::string MediaClips::MovingAviMsmpeg4(int seconds) const {
  return MovingClip(folder_, seconds, "msmpeg4v3", {"msmpeg4v3", "-q:v", "3"}, "avi");
}

// MPEG-4 part 2 as films were put in AVI: two B-frames, a key frame at each
// scene cut (MovingBarsSource's, which ffmpeg's encoder does not find by
// itself in this low-contrast picture) and at least every 250 frames.
static const Args kFilmMpeg4 = {"mpeg4", "-q:v", "3", "-bf", "2", "-g", "250",
                                "-force_key_frames", "expr:eq(mod(n,47),0)+eq(mod(n,47),23)"};

std::string MediaClips::MovingSoundMp4(int seconds) const {
  return MovingClip(folder_, seconds, "x264_aac", {"libx264", "-pix_fmt", "yuv420p"}, "mp4",
                    {"aac"});
}

// No -map is given: ffmpeg by default takes one video and one audio stream, and the source has
// exactly one of each.
std::string MediaClips::MovingSoundMkvRemux(int seconds) const {
  const std::string source = MovingSoundMp4(seconds);
  return Ffmpeg(folder_, "moving_" + std::to_string(seconds) + "s_x264_aac", ".mkv",
                {"-i", source, "-c", "copy", "-f", "matroska"});
}

// kFilmMpeg4 forces key frames at 0, 23, 47, 70 and so on, the very frames at which
// MovingBarsSource switches its negation. The two expressions share the numbers 47 and 23 and must
// be changed together.
std::string MediaClips::MovingSoundAviAc3(int seconds) const {
  return MovingClip(folder_, seconds, "mpeg4_ac3", kFilmMpeg4, "avi", {"ac3"});
}

std::string MediaClips::MovingSoundAviMp3(int seconds) const {
  return MovingClip(folder_, seconds, "mpeg4_mp3", kFilmMpeg4, "avi",
                    {"libmp3lame", "-b:a", "128k"});
}

std::string MediaClips::MovingSoundWebm(int seconds) const {
  return MovingClip(folder_, seconds, "vp9_opus",
                    {"libvpx-vp9", "-b:v", "0", "-crf", "32", "-deadline", "realtime",
                     "-cpu-used", "8"},
                    "webm", {"libopus"});
}

std::string MediaClips::BarsMp4Rotated(int rotate, int seconds) const {
  // Checked before BarsMp4 is called, so a bad angle makes no file at all. The length is checked
  // inside BarsMp4.
  if (rotate != 90 && rotate != 180 && rotate != 270) {
    throw std::invalid_argument("rotation must be 90, 180 or 270: " + std::to_string(rotate));
  }
  const std::string source = BarsMp4(seconds);
  return Ffmpeg(folder_, SecondsStem(seconds) + "_rot" + std::to_string(rotate), ".mp4",
                {"-i", source, "-map", "0:v", "-c", "copy", "-metadata:s:v:0",
                 "rotate=" + std::to_string(rotate), "-movflags", "+faststart", "-f", "mp4"});
}

std::string MediaClips::BarsTs(int seconds) const {
  const std::string source = BarsMp4(seconds);
  return Ffmpeg(folder_, SecondsStem(seconds), ".ts",
                {"-i", source, "-map", "0:v", "-c", "copy", "-f", "mpegts"});
}

// One second of bars of any size whose frame numbers start at `first`,
// its timestamps `first` frames late, as MPEG-TS. The bars keep their
// layout at every size: 16 across, the top half.
static Args BarsSegmentTs(const std::string& size, int first) {
  // Adding `first` to N makes the numbering go on: with `first` 25, the segment's frame 0 shows 25
  // = 1 + 8 + 16, so bars 0, 3 and 4 are white. X*16/W gives bars of 20 pixels at width 320 and 80
  // at 1280. The single quotes keep ffmpeg from reading the commas as breaks between filters.
  const std::string filter = "geq=lum='if(lt(Y,H/2),255*mod(floor((N+" + std::to_string(first) +
                             ")/pow(2,floor(X*16/W))),2),128)'";
  // The offset is a whole number of seconds from an integer division, so `first` has to be a
  // multiple of 25: 0 gives 0 and 25 gives 1, which starts the second segment where the first one
  // ends.
  return {"-f", "lavfi", "-i", "color=c=gray:size=" + size + ":rate=25:duration=1,format=gray",
          "-vf", filter, "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
          "-g", std::to_string(kBarsGop), "-bf", "0", "-output_ts_offset",
          std::to_string(first / kBarsFps), "-f", "mpegts"};
}

std::string MediaClips::BarsSizeChangeTs(bool grow) const {
  const std::string small = "320x240";
  const std::string large = "1280x720";
  // Both recipes go into the name as two hashes, since the file depends on both. This is also why
  // Produce is called directly: Ffmpeg handles one recipe and one run.
  const Args first = BarsSegmentTs(grow ? small : large, 0);
  const Args second = BarsSegmentTs(grow ? large : small, kBarsFps);
  const std::string name =
      std::string("bars_2s_") + (grow ? "grow" : "shrink") + "-" + RecipeHash(first) +
      RecipeHash(second) + ".ts";
  // MPEG-TS segments join by concatenation.
  return Produce(folder_, name, [&](const std::string& temporary) {
    // Derived from the temporary name, so the parts are as unique to this call as that name is.
    const std::string parts[2] = {temporary + ".1", temporary + ".2"};
    RunFfmpeg(name, first, parts[0]);
    RunFfmpeg(name, second, parts[1]);
    std::ofstream joined(temporary, std::ios::binary | std::ios::trunc);
    for (const std::string& part : parts) {
      std::ifstream in(part, std::ios::binary);
      // Inserting a stream buffer that yields no characters sets the output's fail bit, so an
      // empty or unreadable part is caught by the check after the loop.
      joined << in.rdbuf();
      std::remove(part.c_str());
    }
    // Closing writes out what is still buffered, so a write that fails this late, on a full disk
    // for example, still shows in the check below.
    joined.close();
    if (!joined) throw std::runtime_error("cannot write " + temporary);
  });
}

std::string MediaClips::Bars4kMp4(int seconds) const {
  CheckSeconds(seconds);
  const std::string length = std::to_string(seconds);
  // No -t here: the source's duration alone ends the clip. Bars are 3840 / 16 = 240 pixels wide
  // and 1080 high.
  return Ffmpeg(folder_, "bars_" + length + "s_4k", ".mp4",
                {"-f", "lavfi", "-i",
                 "color=c=gray:size=3840x2160:rate=25:duration=" + length + ",format=gray",
                 "-vf", "geq=lum='if(lt(Y,H/2),255*mod(floor(N/pow(2,floor(X*16/W))),2),128)'",
                 "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g",
                 std::to_string(kBarsGop), "-bf", "0", "-movflags", "+faststart", "-f", "mp4"});
}

namespace {

// 12 seconds are 300 frames, more than one interval of kStepGop, so a second key frame occurs. At
// 10 seconds or less there would be only the one at frame 0.
constexpr int kStepSeconds = 12;
constexpr int kStepGop = 250;

// The stepping clips' sources, pictures and sound.
Args StepBarsSource(bool audio) {
  const std::string seconds = std::to_string(kStepSeconds);
  Args args = {"-f", "lavfi", "-i",
               "color=c=gray:size=1280x720:rate=25:duration=" + seconds + ",format=gray"};
  if (audio)
    args.insert(args.end(), {"-f", "lavfi", "-i",
                             "sine=frequency=440:sample_rate=48000:duration=" + seconds});
  // These are output options and so follow both inputs. Video is mapped first, which makes it the
  // first stream of the output with or without sound.
  args.insert(args.end(),
              {"-vf", "geq=lum='if(lt(Y,H/2),255*mod(floor(N/pow(2,floor(X*16/W))),2),128)'",
               "-map", "0:v"});
  if (audio) args.insert(args.end(), {"-map", "1:a"});
  return args;
}

std::string StepStem(bool audio) {
  return "step_bars_720p_" + std::to_string(kStepSeconds) + "s" + (audio ? "_sound" : "");
}

}  // namespace

// Matroska is encoded afresh here, not remuxed from the MP4. Scene cut detection is off because
// many bars flip at once at powers of two (127 to 128 changes eight), which could otherwise add
// key frames between 0 and 250.
std::string MediaClips::StepBarsX264(bool matroska, bool audio) const {
  Args args = StepBarsSource(audio);
  if (audio) args.insert(args.end(), {"-c:a", "aac", "-b:a", "64k"});
  args.insert(args.end(), {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-g",
                           std::to_string(kStepGop), "-sc_threshold", "0", "-t",
                           std::to_string(kStepSeconds), "-f", matroska ? "matroska" : "mp4"});
  return Ffmpeg(folder_, StepStem(audio), matroska ? ".mkv" : ".mp4", args);
}

std::string MediaClips::StepBarsVp9(bool audio) const {
  Args args = StepBarsSource(audio);
  if (audio) args.insert(args.end(), {"-c:a", "libopus", "-b:a", "64k"});
  // Setting the smallest and the largest key frame distance to the same 250 fixes the interval for
  // VP9, as -g with -sc_threshold 0 does for x264.
  args.insert(args.end(), {"-c:v", "libvpx-vp9", "-b:v", "0", "-crf", "30", "-deadline",
                           "realtime", "-cpu-used", "8", "-g", std::to_string(kStepGop),
                           "-keyint_min", std::to_string(kStepGop), "-t",
                           std::to_string(kStepSeconds), "-f", "webm"});
  return Ffmpeg(folder_, StepStem(audio), ".webm", args);
}

std::string MediaClips::RawHevc() const {
  const int seconds = 2;
  // 2 seconds are 50 frames. The key frame settings go through -x265-params below and place key
  // frames at 0 and 25.
  Args args = BarsSource(seconds);
  args.insert(args.end(),
              {"-vf", kBarsFilter, "-c:v", "libx265", "-pix_fmt", "yuv420p",
               // x265 prints its banner past ffmpeg's log level otherwise.
               "-x265-params", "log-level=error:keyint=25:min-keyint=25:scenecut=0:bframes=0",
               "-t", std::to_string(seconds), "-f", "hevc"});
  return Ffmpeg(folder_, SecondsStem(seconds), ".hevc", args);
}

std::string MediaClips::ToneM4a(int seconds) const {
  CheckSeconds(seconds);
  return Ffmpeg(folder_, "tone_" + std::to_string(seconds) + "s", ".m4a",
                {"-f", "lavfi", "-i",
                 "sine=frequency=440:sample_rate=48000:duration=" + std::to_string(seconds),
                 "-c:a", "aac", "-b:a", "64k", "-movflags", "+faststart", "-f", "mp4"});
}

// ---- Clips with a sound track ----

// Bars of `width` x `height` and a 440 Hz tone of the same length, as ffmpeg
// inputs 0 (video) and 1 (audio), then `codecs` and the container.
static Args SoundBars(int seconds, int width, int height, const Args& codecs,
                      const std::string& format, const std::string& sound = "") {
  // Covers the clips built from this list and those remuxed from them. Width and height are not
  // checked: with yuv420p, x264 needs both to be even.
  CheckSeconds(seconds);
  const std::string length = std::to_string(seconds);
  Args args = {"-f", "lavfi", "-i",
               "color=c=gray:size=" + std::to_string(width) + "x" + std::to_string(height) +
                   ":rate=25:duration=" + length + ",format=gray",
               "-f", "lavfi", "-i",
               sound.empty() ? "sine=frequency=440:sample_rate=48000:duration=" + length : sound,
               "-vf", "geq=lum='if(lt(Y,H/2),255*mod(floor(N/pow(2,floor(X*16/W))),2),128)'",
               "-map", "0:v", "-map", "1:a"};
  args.insert(args.end(), codecs.begin(), codecs.end());
  args.insert(args.end(), {"-t", length, "-f", format});
  return args;
}

static std::string SoundStem(int seconds, int width, int height) {
  return "sound_" + std::to_string(seconds) + "s_" + std::to_string(width) + "x" +
         std::to_string(height);
}

std::string MediaClips::SoundMp4X264Defaults(int seconds, int width, int height) const {
  return Ffmpeg(folder_, SoundStem(seconds, width, height) + "_x264_aac", ".mp4",
                SoundBars(seconds, width, height,
                          {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"}, "mp4"));
}

std::string MediaClips::SoundMkvRemux(int seconds, int width, int height) const {
  const std::string source = SoundMp4X264Defaults(seconds, width, height);
  return Ffmpeg(folder_, SoundStem(seconds, width, height) + "_x264_aac", ".mkv",
                {"-i", source, "-c", "copy", "-f", "matroska"});
}

std::string MediaClips::SoundMp4Faststart(int seconds) const {
  // Called with the default size, which is the same kBarsWidth and kBarsHeight that the stem below
  // names. The streams are copied, so apart from the place of the index this clip can be compared
  // directly with its source.
  const std::string source = SoundMp4X264Defaults(seconds);
  return Ffmpeg(folder_, SoundStem(seconds, kBarsWidth, kBarsHeight) + "_x264_aac_faststart",
                ".mp4", {"-i", source, "-c", "copy", "-movflags", "+faststart", "-f", "mp4"});
}

std::string MediaClips::SoundAvi(int seconds) const {
  return Ffmpeg(folder_, SoundStem(seconds, kBarsWidth, kBarsHeight) + "_mpeg4_ac3", ".avi",
                SoundBars(seconds, kBarsWidth, kBarsHeight,
                          {"-c:v", "mpeg4", "-q:v", "2", "-bf", "2", "-g",
                           std::to_string(kBarsFps), "-c:a", "ac3"},
                          "avi"));
}

std::string MediaClips::ClickSoundMp4(int seconds) const {
  // lt(mod(t,1),0.02) is 1 during the first 20 ms of each second and 0 otherwise. At 48000 samples
  // a second that is 960 samples, or 20 full periods of 1 kHz, so each burst starts and ends at a
  // zero crossing.
  return Ffmpeg(folder_, SoundStem(seconds, kBarsWidth, kBarsHeight) + "_x264_aac_clicks", ".mp4",
                SoundBars(seconds, kBarsWidth, kBarsHeight,
                          {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"}, "mp4",
                          "aevalsrc=exprs='0.8*sin(2*PI*1000*t)*lt(mod(t,1),0.02)':s=48000:d=" +
                              std::to_string(seconds)));
}

std::string MediaClips::SoundWebm(int seconds) const {
  return Ffmpeg(folder_, SoundStem(seconds, kBarsWidth, kBarsHeight) + "_vp9_opus", ".webm",
                SoundBars(seconds, kBarsWidth, kBarsHeight,
                          {"-c:v", "libvpx-vp9", "-b:v", "0", "-crf", "20", "-deadline",
                           "realtime", "-cpu-used", "8", "-g", std::to_string(kBarsGop),
                           "-c:a", "libopus"},
                          "webm"));
}

std::string MediaClips::ZeroByteFile() const {
  // Opening with trunc is all it takes to create the file, as nothing is written. The name carries
  // no hash, because there is no recipe to follow.
  return Produce(folder_, "zero_bytes.mp4", [](const std::string& temporary) {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    if (!file) throw std::runtime_error("cannot create " + temporary);
  });
}

std::string MediaClips::RandomBytesFile() const {
  return Produce(folder_, "random_bytes_64k.mp4", [](const std::string& temporary) {
    // The standard fixes the output sequence of mt19937, so a given seed yields the same bytes on
    // every platform. The name does not depend on seed or length: after a change to either, an
    // existing file would still be returned unless the name changes as well.
    std::mt19937 generator(20240611u);
    std::vector<char> bytes(64 * 1024);
    for (char& byte : bytes) byte = static_cast<char>(generator() & 0xff);
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closed before the check, so that a failed flush is noticed and Produce discards the file.
    file.close();
    if (!file) throw std::runtime_error("cannot write " + temporary);
  });
}

}  // namespace qora_test
