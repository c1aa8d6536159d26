/*
 * Plays one file in a loop through libvlc alone and counts the frames it delivers in memory. The
 * constructor wires list, player and callbacks, and Play starts them. libvlc then calls Setup for
 * the format and, per frame, Lock before writing pixels and Unlock after, which hands them to
 * OnFrame for saving, timing and counting. Counting has its own mutex, so WaitFrames isn't held up
 * by a frame being written.
 */
#include "raw_player.h"

#include <QImage>
#include <QString>

#include <cstring>

#include "bench_util.h"

namespace bench {

libvlc_instance_t* NewRawInstance() {
  const char* arguments[] = {"--vout=xcb_x11"};
  return libvlc_new(1, arguments);
}

RawPlayer::RawPlayer(libvlc_instance_t* instance, const std::string& path,
                     const std::string& save_pattern, int save_count)
    : save_pattern_(save_pattern), save_count_(save_count) {
  libvlc_media_t* media = libvlc_media_new_path(instance, path.c_str());
  list_ = libvlc_media_list_new(instance);
  libvlc_media_list_add_media(list_, media);
  // The list holds its own reference by now.
  libvlc_media_release(media);
  list_player_ = libvlc_media_list_player_new(instance);
  player_ = libvlc_media_player_new(instance);
  libvlc_media_list_player_set_media_player(list_player_, player_);
  libvlc_media_list_player_set_media_list(list_player_, list_);
  libvlc_media_list_player_set_playback_mode(list_player_, libvlc_playback_mode_loop);
  libvlc_video_set_callbacks(player_, Lock, Unlock, Display, this);
  libvlc_video_set_format_callbacks(player_, Setup, nullptr);
}

RawPlayer::~RawPlayer() {
  // Stops playback before anything is released, because the callbacks use this object's buffer and
  // mutexes.
  libvlc_media_list_player_stop(list_player_);
  libvlc_media_player_stop(player_);
  libvlc_media_list_player_release(list_player_);
  libvlc_media_player_release(player_);
  libvlc_media_list_release(list_);
}

void RawPlayer::Play() { libvlc_media_list_player_play(list_player_); }

bool RawPlayer::WaitFrames(int count, int timeout_ms) {
  return WaitFor(mutex_, cv_, timeout_ms, [&] { return frames_.load() >= count; });
}

unsigned RawPlayer::Setup(void** opaque, char* chroma, unsigned* width,
                          unsigned* height, unsigned* pitches, unsigned* lines) {
  auto* self = static_cast<RawPlayer*>(*opaque);
  std::memcpy(chroma, "RGBA", 4);
  self->width_ = *width;
  self->height_ = *height;
  // RGBA takes 4 bytes a pixel: 640x360 gives a pitch of 2560 and a buffer of 921600 bytes.
  pitches[0] = *width * 4;
  lines[0] = *height;
  self->buffer_.assign(static_cast<size_t>(*width) * *height * 4, 0);
  return 1;
}

void* RawPlayer::Lock(void* opaque, void** planes) {
  auto* self = static_cast<RawPlayer*>(opaque);
  // Released in Unlock, a separate callback, so a scoped guard can't be used.
  self->buffer_mutex_.lock();
  planes[0] = self->buffer_.data();
  return nullptr;
}

void RawPlayer::Unlock(void* opaque, void*, void* const* planes) {
  auto* self = static_cast<RawPlayer*>(opaque);
  self->OnFrame(static_cast<const uint8_t*>(planes[0]));
  self->buffer_mutex_.unlock();
}

void RawPlayer::Display(void*, void*) {}

void RawPlayer::OnFrame(const uint8_t* pixels) {
  // The number this frame will get once counted; with save_count_ 10, frames 1 to 10 are saved and
  // 11 is not.
  const int number = frames_.load() + 1;
  if (number <= save_count_ && !save_pattern_.empty()) {
    // QImage wraps the pixels without copying, which works because Unlock still holds
    // buffer_mutex_ here.
    const QImage frame(pixels, static_cast<int>(width_), static_cast<int>(height_),
                       QImage::Format_RGBA8888);
    frame.save(QString::fromStdString(save_pattern_).arg(number));
  }
  int64_t none = 0;
  first_frame_ns_.compare_exchange_strong(none, WallNs());
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Counted after saving, so when WaitFrames(n) succeeds the save calls up to frame n have
    // returned.
    ++frames_;
  }
  cv_.notify_all();
}

}  // namespace bench
