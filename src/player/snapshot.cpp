// Snapshots of the current picture, written by libvlc as PNG files;
// synchronous ones are waited for here, turned upright and handed to the
// host as pixels.
//
// libvlc writes the picture into a new file of the player's own, beside the
// host's path, and only a file libvlc reports written under that name
// becomes the host's: a path that is a folder (where libvlc would make a
// file of its own naming), a folder that is missing or cannot be written,
// or a picture libvlc cannot make fails, and leaves the host's path as it
// was.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QString>
#include <QTransform>
#include <QUuid>

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>

#include <vlc_common.h>
#include <vlc_variables.h>

#include "logging/log.h"
#include "logging/log_text.h"
#include "player/vlc_media_player.h"

namespace qora {

namespace {

// libvlc's right-top orientation: the picture is stored turned 90 degrees
// anti-clockwise.
constexpr int32_t kOrientationRightTop = libvlc_video_orient_right_top;
// A synchronous snapshot waits for libvlc's report of its file at most
// this many checks of this length; an asynchronous one is given up after
// as long.
constexpr int kSnapshotChecks = 6;
constexpr std::chrono::milliseconds kSnapshotCheckInterval(200);
constexpr std::chrono::milliseconds kSnapshotWait = kSnapshotChecks * kSnapshotCheckInterval;

QString FromUtf8(const std::string& text) { return QString::fromUtf8(text.c_str()); }

}  // namespace

VlcMediaPlayer::PendingSnapshot::~PendingSnapshot() {
  if (!file.empty()) QFile::remove(FromUtf8(file));
}

bool VlcMediaPlayer::TakeSnapshot(uint32_t num, const char* file_path, bool sync,
                                  uint32_t width, uint32_t height) {
  QImage picture;
  const bool placed = OnLoop([&]() -> bool {
    if (media_player_ == nullptr) return false;
    const char* uuid = player_uuid_.c_str();
    const std::string path = file_path != nullptr ? file_path : "";
    const float fraction = GetPositionPercentage();
    QORA_LOG_DEBUG() << "Player begin taking snapshot when position percentage: " << fraction
                     << ", player_uuid: " << LogText(uuid) << ", sync: " << sync;
    const uint64_t id = PrepareSnapshot(path, sync);
    if (id == 0) return false;
    // libvlc shows the name of the file it wrote over the video for a
    // moment, here the player's own file: its text messages are off for the
    // call (a variable of the media player, false when made, which the video
    // output inherits; one the media player had already is left as it was).
    vlc_object_t* object = reinterpret_cast<vlc_object_t*>(media_player_);
    var_Create(object, "osd", VLC_VAR_BOOL);
    const int result = libvlc_video_take_snapshot(media_player_, num,
                                                  snapshots_.at(id).file.c_str(), width, height);
    var_Destroy(object, "osd");
    QORA_LOG_DEBUG() << "Player token snapshot when position percentage: " << fraction
                     << ", player_uuid: " << LogText(uuid) << ", res: " << result;
    if (result != 0) {
      snapshots_.erase(id);
      return false;
    }
    if (!sync) {
      snapshots_.at(id).expiry = loop_.PostAfter(kSnapshotWait, [this, id] { AbandonSnapshot(id); });
      return true;
    }

    // libvlc's report of the file comes as an event, handled on this loop
    // while it waits, in checks of a fixed length.
    const auto written = [&] {
      const auto shot = snapshots_.find(id);
      return shot != snapshots_.end() && shot->second.written;
    };
    int check_count = 0;
    while (!written() && check_count < kSnapshotChecks) {
      loop_.ServeUntil(written, kSnapshotCheckInterval);
      ++check_count;
    }
    QORA_LOG_DEBUG() << "TakeSnapshot: check_count: " << check_count;
    auto node = snapshots_.extract(id);
    PendingSnapshot& shot = node.mapped();
    if (!shot.written) {
      QORA_LOG_CRITICAL() << "TakeSnapshot: snapshot_file = " << LogText(path)
                          << " isn't exists!" << " player_uuid: " << LogText(uuid);
      return false;
    }
    return PlaceSnapshot(shot, &picture);
  });
  if (!placed || !sync) return placed;
  // The answer to the caller's own call, on the caller's thread, before the
  // call returns: also inside a handler of this player that asked for it.
  if (event_handler_ != nullptr && host_gate_->Enter()) {
    {
      HostCallScope scope;
      event_handler_->onSnapshotVideoFrame(player_uuid_.c_str(), picture.constBits(),
                                           picture.width(), picture.height(),
                                           QImage::Format_RGBA8888);
    }
    host_gate_->Leave();
  }
  return true;
}

uint64_t VlcMediaPlayer::PrepareSnapshot(const std::string& path, bool sync) {
  QORA_ASSERT_ON_LOOP(loop_);
  QFileInfo destination(FromUtf8(path));
  // Written in place, a link's file got the picture: the move replaces that
  // file, not the link.
  if (destination.isSymLink())
    destination.setFile(destination.exists() ? destination.canonicalFilePath()
                                             : destination.symLinkTarget());
  if (destination.isDir()) {
    QORA_LOG_CRITICAL() << "TakeSnapshot: snapshot_file = " << LogText(path) << " is a folder!"
                        << " player_uuid: " << LogText(player_uuid_);
    return 0;
  }
  // Beside the destination, so that the move is a rename within one file
  // system, and a folder that cannot be written fails here already.
  QFile file(destination.absoluteDir().filePath(
      ".qora-snapshot-" + QUuid::createUuid().toString(QUuid::Id128) + ".png"));
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
    QORA_LOG_CRITICAL() << "TakeSnapshot: snapshot_file = " << LogText(path)
                        << " can't be written: " << qPrintable(file.errorString())
                        << " player_uuid: " << LogText(player_uuid_);
    return 0;
  }
  file.close();
  const uint64_t id = ++snapshots_asked_;
  PendingSnapshot& shot = snapshots_[id];
  shot.target = path;
  shot.destination = destination.absoluteFilePath().toStdString();
  shot.file = file.fileName().toStdString();
  shot.sync = sync;
  return id;
}

uint64_t VlcMediaPlayer::SnapshotOfFile(const std::string& file) const {
  QORA_ASSERT_ON_LOOP(loop_);
  for (const auto& [id, shot] : snapshots_)
    if (shot.file == file) return id;
  return 0;
}

bool VlcMediaPlayer::PlaceSnapshot(PendingSnapshot& shot, QImage* picture) {
  QORA_ASSERT_ON_LOOP(loop_);
  const QString file = FromUtf8(shot.file);
  RotateSnapshot(shot.file.c_str());
  if (picture != nullptr) {
    *picture = QImage(file, "PNG");
    if (picture->isNull()) {
      QORA_LOG_CRITICAL() << "TakeSnapshot: snapshot_file = " << LogText(shot.target)
                          << " can't be read!" << " player_uuid: " << LogText(player_uuid_);
      return false;
    }
    // The host is told format 17: hand over pixels in that layout, whatever
    // layout the PNG loaded in.
    *picture = picture->convertToFormat(QImage::Format_RGBA8888);
  }
  // A file replaced keeps its permissions, as one written over did.
  const QString destination = FromUtf8(shot.destination);
  if (QFile::exists(destination)) QFile::setPermissions(file, QFile::permissions(destination));
  std::error_code error;
  std::filesystem::rename(std::filesystem::u8path(shot.file),
                          std::filesystem::u8path(shot.destination), error);
  if (error) {
    QORA_LOG_CRITICAL() << "TakeSnapshot: snapshot_file = " << LogText(shot.target)
                        << " can't be replaced: " << error.message().c_str()
                        << " player_uuid: " << LogText(player_uuid_);
    return false;
  }
  shot.file.clear();
  return true;
}

void VlcMediaPlayer::FinishAsyncSnapshot(uint64_t id) {
  QORA_ASSERT_ON_LOOP(loop_);
  auto node = snapshots_.extract(id);
  if (node.empty()) return;
  PendingSnapshot& shot = node.mapped();
  loop_.Cancel(shot.expiry);
  if (!PlaceSnapshot(shot, nullptr)) return;
  TellHost([this, target = shot.target](IMPEngineEventHandler& handler) {
    handler.onSnapshotTaken(player_uuid_.c_str(), target.c_str(), 0);
  });
}

void VlcMediaPlayer::AbandonSnapshot(uint64_t id) {
  QORA_ASSERT_ON_LOOP(loop_);
  const auto shot = snapshots_.find(id);
  if (shot == snapshots_.end()) return;
  QORA_LOG_CRITICAL() << "TakeSnapshot: snapshot_file = " << LogText(shot->second.target)
                      << " isn't exists!" << " player_uuid: " << LogText(player_uuid_);
  snapshots_.erase(shot);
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
