// Snapshots of the current picture, written by libvlc as PNG files;
// synchronous ones are waited for here, turned upright and handed to the
// host as pixels.
#include <QImage>
#include <QString>
#include <QTransform>

#include <chrono>
#include <string>

#include "logging/log.h"
#include "logging/log_text.h"
#include "player/vlc_media_player.h"

namespace qora {

namespace {

// libvlc's right-top orientation: the picture is stored turned 90 degrees
// anti-clockwise.
constexpr int32_t kOrientationRightTop = libvlc_video_orient_right_top;
// A synchronous snapshot waits for libvlc's report of its file at most
// this many checks of this length.
constexpr int kSnapshotChecks = 6;
constexpr std::chrono::milliseconds kSnapshotCheckInterval(200);

}  // namespace

bool VlcMediaPlayer::TakeSnapshot(uint32_t num, const char* file_path, bool sync,
                                  uint32_t width, uint32_t height) {
  return OnLoop([&]() -> bool {
    if (media_player_ == nullptr) return false;
    const char* uuid = player_uuid_.c_str();
    const std::string path = file_path != nullptr ? file_path : "";
    snapshot_sync_ = sync;
    snapshot_path_ = path;
    snapshot_ready_ = false;
    const float fraction = GetPositionPercentage();
    QORA_LOG_DEBUG() << "Player begin taking snapshot when position percentage: " << fraction
                     << ", player_uuid: " << LogText(uuid) << ", sync: " << sync;
    const int result = libvlc_video_take_snapshot(media_player_, num, path.c_str(),
                                                  width, height);
    QORA_LOG_DEBUG() << "Player token snapshot when position percentage: " << fraction
                     << ", player_uuid: " << LogText(uuid) << ", res: " << result;
    if (result != 0) return false;
    if (!sync) return true;

    // libvlc's report of the file comes as an event, handled on this loop
    // while it waits, in checks of a fixed length.
    int check_count = 0;
    while (!snapshot_ready_ && check_count < kSnapshotChecks) {
      loop_.ServeUntil([&] { return snapshot_ready_; }, kSnapshotCheckInterval);
      ++check_count;
    }
    QORA_LOG_DEBUG() << "TakeSnapshot: check_count: " << check_count;
    if (!snapshot_ready_) {
      QORA_LOG_CRITICAL() << "TakeSnapshot: snapshot_file = " << LogText(path)
                          << " isn't exists!" << " player_uuid: " << LogText(uuid);
    }
    snapshot_ready_ = false;
    RotateSnapshot(path.c_str());
    QImage picture(QString::fromUtf8(path.c_str()), "PNG");
    // The host is told format 17: hand over pixels in that layout, whatever
    // layout the PNG loaded in.
    if (!picture.isNull()) picture = picture.convertToFormat(QImage::Format_RGBA8888);
    TellHost([&](IMPEngineEventHandler& handler) {
      handler.onSnapshotVideoFrame(uuid, picture.isNull() ? nullptr : picture.constBits(),
                                   picture.width(), picture.height(), QImage::Format_RGBA8888);
    });
    return true;
  });
}

void VlcMediaPlayer::RotateSnapshot(const char* file_path) {
  QORA_ASSERT_ON_LOOP(loop_);
  if (video_orientation_ == libvlc_video_orient_top_left) return;
  const qreal angle = video_orientation_ == kOrientationRightTop ? 90.0 : 0.0;
  const QString path = QString::fromUtf8(file_path);
  QImage picture(path, "PNG");
  const QPoint centre = picture.rect().center();
  QTransform turn;
  turn.translate(centre.x(), centre.y());
  turn.rotate(angle);
  const QImage upright = picture.transformed(turn, Qt::SmoothTransformation);
  upright.save(path, "PNG", -1);
}

}  // namespace qora
