// The reference a host would write instead of using the engine: libvlc
// called directly, a media list player in loop mode and libvlc's memory
// video output, RGBA at the decoder's size.
#ifndef QORA_BENCH_RAW_PLAYER_H
#define QORA_BENCH_RAW_PLAYER_H

#include <vlc/vlc.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace bench {

// A libvlc instance with the arguments the engine gives its own.
libvlc_instance_t* NewRawInstance();

class RawPlayer {
 public:
  // `save_pattern`: when not empty, the first `save_count` frames are saved
  // with QImage, the pattern's %1 replaced by 1, 2, ... (as a host would).
  RawPlayer(libvlc_instance_t* instance, const std::string& path,
            const std::string& save_pattern = std::string(), int save_count = 0);
  ~RawPlayer();
  RawPlayer(const RawPlayer&) = delete;
  RawPlayer& operator=(const RawPlayer&) = delete;

  void Play();
  bool WaitFrames(int count, int timeout_ms);
  int Frames() const { return frames_.load(); }
  int64_t FirstFrameNs() const { return first_frame_ns_.load(); }

 private:
  static unsigned Setup(void** opaque, char* chroma, unsigned* width,
                        unsigned* height, unsigned* pitches, unsigned* lines);
  static void* Lock(void* opaque, void** planes);
  static void Unlock(void* opaque, void* picture, void* const* planes);
  static void Display(void* opaque, void* picture);
  void OnFrame(const uint8_t* pixels);

  std::string save_pattern_;
  int save_count_ = 0;
  libvlc_media_list_t* list_ = nullptr;
  libvlc_media_list_player_t* list_player_ = nullptr;
  libvlc_media_player_t* player_ = nullptr;
  // Written by Setup on the video thread before the first Lock.
  std::vector<uint8_t> buffer_;
  unsigned width_ = 0;
  unsigned height_ = 0;
  std::mutex buffer_mutex_;  // held from Lock to Unlock, as the engine does
  std::mutex mutex_;
  std::condition_variable cv_;
  std::atomic<int> frames_{0};
  std::atomic<int64_t> first_frame_ns_{0};
};

}  // namespace bench

#endif  // QORA_BENCH_RAW_PLAYER_H
