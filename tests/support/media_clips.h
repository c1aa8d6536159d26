// Test media made with ffmpeg, each clip once per build tree and shared by
// every test process.
//
// The "bars" clips are 320x240, 25 fps, H.264 yuv420p with a key frame every
// 25 frames. Frame N (from 0) carries N in its pixels: the top half is 16
// bars of 20 px, bar b (from the left) white when bit b of N is set, black
// otherwise; the bottom half is grey 128. DecodeFrameNumber
// (support/frame_number.h) reads it back.
//
// A clip is generated only when missing, under a lock file, into a temporary
// name that is renamed into place, so parallel test processes never see a
// partial file. File names carry a hash of the recipe: a changed recipe
// makes a new file instead of reusing a stale one. Failures throw
// std::runtime_error with ffmpeg's standard error, which fails the test.
#ifndef QORA_TESTS_SUPPORT_MEDIA_CLIPS_H
#define QORA_TESTS_SUPPORT_MEDIA_CLIPS_H

#include <string>

namespace qora_test {

constexpr int kBarsWidth = 320;
constexpr int kBarsHeight = 240;
constexpr int kBarsFps = 25;
constexpr int kBarsGop = 25;

// The clips of one cache folder. Cheap to make; holds only the folder.
class MediaClips {
 public:
  explicit MediaClips(std::string folder);
  const std::string& folder() const { return folder_; }

  // MP4 without B-frames, exactly seconds * 25 frames. With audio it also
  // has a 440 Hz AAC tone of the same length.
  std::string BarsMp4(int seconds = 3, bool audio = false) const;
  // The same picture sequence encoded with 2 B-frames.
  std::string BarsMp4BFrames(int seconds = 3) const;
  // BarsMp4(seconds)'s video stream remuxed into Matroska.
  std::string BarsMkv(int seconds = 3) const;
  // MP4 without B-frames of exactly `frames` frames, and its video stream
  // remuxed into Matroska: lengths that are not whole seconds.
  std::string BarsMp4Frames(int frames) const;
  std::string BarsMkvFrames(int frames) const;
  // MPEG-4 part 2 in AVI, re-encoded from BarsMp4Frames (key frame a second).
  std::string BarsAviFrames(int frames) const;
  // MP4 without B-frames at NTSC's 30000/1001 frames a second, whose frame
  // starts fall between whole milliseconds.
  std::string BarsMp4Ntsc(int seconds = 3) const;
  // The same pictures from other encoders: H.264 with x264's default
  // settings (three B-frames, pyramid, a key frame every 250 frames) in MP4,
  // MPEG-4 part 2 in AVI and VP9 in WebM (a key frame a second each).
  std::string BarsMp4X264Defaults(int seconds = 3) const;
  std::string BarsAvi(int seconds = 3) const;
  std::string BarsWebm(int seconds = 3) const;
  // Bars over moving, grainy content with a scene cut about a second apart,
  // as filmed content has, 25 fps, encoded as a film would be: H.264 with
  // x264's defaults (B-frames and key frames where x264 puts them) in MP4
  // and in Matroska, MPEG-4 part 2 with two B-frames and msmpeg4v3 in AVI.
  std::string MovingMp4X264Defaults(int seconds = 3) const;
  std::string MovingMkvX264Defaults(int seconds = 3) const;
  std::string MovingAvi(int seconds = 3) const;
  std::string MovingAviMsmpeg4(int seconds = 3) const;
  // The moving content with a sound track (a 440 Hz tone as long as the
  // video), each container with the sound codec it usually carries: x264's
  // defaults and AAC in MP4, and that file remuxed into Matroska (its video
  // then starts after its sound); MPEG-4 part 2 as films were put in AVI
  // (two B-frames, a key frame at each scene cut, at most 250 frames apart)
  // with AC-3 or MP3; VP9 with Opus in WebM.
  std::string MovingSoundMp4(int seconds = 3) const;
  std::string MovingSoundMkvRemux(int seconds = 3) const;
  std::string MovingSoundAviAc3(int seconds = 3) const;
  std::string MovingSoundAviMp3(int seconds = 3) const;
  std::string MovingSoundWebm(int seconds = 3) const;
  // BarsMp4(seconds) remuxed with "rotate" metadata (90, 180 or 270; other
  // values throw std::invalid_argument). The stored picture stays 320x240.
  std::string BarsMp4Rotated(int rotate, int seconds = 3) const;
  // BarsMp4(seconds)'s video stream remuxed into MPEG-TS: libvlc learns the
  // video size only once it decodes.
  std::string BarsTs(int seconds = 3) const;
  // MPEG-TS whose picture size changes after one second: 25 frames at
  // 320x240 then 25 at 1280x720 (`grow`), or the other way round. The bars
  // scale with the picture (16 across, the top half) and the frame numbers
  // go on from 25 after the change.
  std::string BarsSizeChangeTs(bool grow) const;
  // `seconds` of bars at 3840x2160 (H.264 in MP4, no B-frames), numbered
  // as the 320x240 ones.
  std::string Bars4kMp4(int seconds = 1) const;
  // A raw H.265 elementary stream (".hevc", no container), 2 s of bars,
  // no B-frames.
  std::string RawHevc() const;
  // Clips for stepping through long key-frame intervals: 12 s of bars at
  // 1280x720, 25 fps, a key frame every 250 frames (frames 0 and 250, from
  // 0) and none at scene cuts; with `audio` a 440 Hz tone of the same length.
  // H.264 with x264's defaults otherwise (three B-frames, pyramid) in MP4 or
  // Matroska (AAC sound), and VP9 in WebM (Opus sound).
  std::string StepBarsX264(bool matroska, bool audio) const;
  std::string StepBarsVp9(bool audio) const;
  // Audio only: a 440 Hz AAC tone in MP4 (".m4a").
  std::string ToneM4a(int seconds = 3) const;
  // ---- With a sound track, as people's files have one: a 440 Hz tone as
  // long as the video. Bars of any size keep their layout (16 across, the
  // top half), so DecodeFrameNumber reads 1280x720 ones as well.
  // x264's defaults (B-frame pyramid; one key frame for a clip without scene
  // cuts) and AAC in MP4, at `width` x `height`.
  std::string SoundMp4X264Defaults(int seconds = 3, int width = kBarsWidth,
                                   int height = kBarsHeight) const;
  // That file remuxed into Matroska as `ffmpeg -i in.mp4 -c copy out.mkv`
  // does: the video starts after the audio, by the AAC encoder's delay
  // (about 23 ms), as in many real files.
  std::string SoundMkvRemux(int seconds = 3, int width = kBarsWidth,
                            int height = kBarsHeight) const;
  // SoundMp4X264Defaults remuxed with its index (moov) moved to the front,
  // as files made for streaming have it (ffmpeg's +faststart).
  std::string SoundMp4Faststart(int seconds = 3) const;
  // MPEG-4 part 2 (two B-frames, a key frame a second) with AC-3 in AVI.
  std::string SoundAvi(int seconds = 3) const;
  // VP9 (a key frame a second) with Opus in WebM.
  std::string SoundWebm(int seconds = 3) const;
  // As SoundMp4X264Defaults at 320x240, but the sound is silence with a
  // 20 ms burst of 1 kHz at the start of every whole second: where the
  // sound heard is in the media can be read from a recording of it.
  std::string ClickSoundMp4(int seconds = 3) const;
  // An empty file named ".mp4".
  std::string ZeroByteFile() const;
  // 64 KiB of pseudo-random bytes (fixed seed) named ".mp4".
  std::string RandomBytesFile() const;

 private:
  std::string folder_;
};

// The shared cache, QORA_TEST_MEDIA_DIR. Defined inline because only the
// test executables receive QORA_TEST_BINARY_DIR.
#ifdef QORA_TEST_BINARY_DIR
inline const MediaClips& SharedClips() {
  static const MediaClips clips(QORA_TEST_MEDIA_DIR);
  return clips;
}
inline std::string BarsMp4(int seconds = 3, bool audio = false) {
  return SharedClips().BarsMp4(seconds, audio);
}
inline std::string BarsMp4BFrames(int seconds = 3) {
  return SharedClips().BarsMp4BFrames(seconds);
}
inline std::string BarsMkv(int seconds = 3) { return SharedClips().BarsMkv(seconds); }
inline std::string BarsMp4Frames(int frames) { return SharedClips().BarsMp4Frames(frames); }
inline std::string BarsMkvFrames(int frames) { return SharedClips().BarsMkvFrames(frames); }
inline std::string BarsAviFrames(int frames) { return SharedClips().BarsAviFrames(frames); }
inline std::string BarsMp4Ntsc(int seconds = 3) { return SharedClips().BarsMp4Ntsc(seconds); }
inline std::string BarsMp4X264Defaults(int seconds = 3) {
  return SharedClips().BarsMp4X264Defaults(seconds);
}
inline std::string BarsAvi(int seconds = 3) { return SharedClips().BarsAvi(seconds); }
inline std::string BarsWebm(int seconds = 3) { return SharedClips().BarsWebm(seconds); }
inline std::string MovingMp4X264Defaults(int seconds = 3) {
  return SharedClips().MovingMp4X264Defaults(seconds);
}
inline std::string MovingMkvX264Defaults(int seconds = 3) {
  return SharedClips().MovingMkvX264Defaults(seconds);
}
inline std::string MovingAvi(int seconds = 3) { return SharedClips().MovingAvi(seconds); }
inline std::string MovingAviMsmpeg4(int seconds = 3) {
  return SharedClips().MovingAviMsmpeg4(seconds);
}
inline std::string MovingSoundMp4(int seconds = 3) { return SharedClips().MovingSoundMp4(seconds); }
inline std::string MovingSoundMkvRemux(int seconds = 3) {
  return SharedClips().MovingSoundMkvRemux(seconds);
}
inline std::string MovingSoundAviAc3(int seconds = 3) {
  return SharedClips().MovingSoundAviAc3(seconds);
}
inline std::string MovingSoundAviMp3(int seconds = 3) {
  return SharedClips().MovingSoundAviMp3(seconds);
}
inline std::string MovingSoundWebm(int seconds = 3) { return SharedClips().MovingSoundWebm(seconds); }
inline std::string BarsMp4Rotated(int rotate, int seconds = 3) {
  return SharedClips().BarsMp4Rotated(rotate, seconds);
}
inline std::string BarsTs(int seconds = 3) { return SharedClips().BarsTs(seconds); }
inline std::string BarsSizeChangeTs(bool grow) { return SharedClips().BarsSizeChangeTs(grow); }
inline std::string Bars4kMp4(int seconds = 1) { return SharedClips().Bars4kMp4(seconds); }
inline std::string RawHevc() { return SharedClips().RawHevc(); }
inline std::string StepBarsX264(bool matroska, bool audio) {
  return SharedClips().StepBarsX264(matroska, audio);
}
inline std::string StepBarsVp9(bool audio) { return SharedClips().StepBarsVp9(audio); }
inline std::string ToneM4a(int seconds = 3) { return SharedClips().ToneM4a(seconds); }
inline std::string SoundMp4X264Defaults(int seconds = 3, int width = kBarsWidth,
                                        int height = kBarsHeight) {
  return SharedClips().SoundMp4X264Defaults(seconds, width, height);
}
inline std::string ClickSoundMp4(int seconds = 3) {
  return SharedClips().ClickSoundMp4(seconds);
}
inline std::string SoundMkvRemux(int seconds = 3, int width = kBarsWidth,
                                 int height = kBarsHeight) {
  return SharedClips().SoundMkvRemux(seconds, width, height);
}
inline std::string SoundMp4Faststart(int seconds = 3) {
  return SharedClips().SoundMp4Faststart(seconds);
}
inline std::string SoundAvi(int seconds = 3) { return SharedClips().SoundAvi(seconds); }
inline std::string SoundWebm(int seconds = 3) { return SharedClips().SoundWebm(seconds); }
inline std::string ZeroByteFile() { return SharedClips().ZeroByteFile(); }
inline std::string RandomBytesFile() { return SharedClips().RandomBytesFile(); }
#endif

}  // namespace qora_test

#endif  // QORA_TESTS_SUPPORT_MEDIA_CLIPS_H
