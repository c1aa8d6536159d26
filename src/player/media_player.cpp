#include "player/media_player.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QString>
#include <QThread>

#include "logging/log.h"
#include "logging/log_text.h"

namespace qora {

IMediaPlayer::IMediaPlayer(const char* player_uuid, NativeWindow window,
                           IMPEngineEventHandler* handler, bool filter_events)
    : render_window_(window),
      event_handler_(handler),
      player_uuid_(player_uuid != nullptr ? player_uuid : ""),
      filter_events_(filter_events) {}

IMediaPlayer::~IMediaPlayer() = default;

IMPEngineEventHandler* IMediaPlayer::GetEventHandler() { return event_handler_; }

void IMediaPlayer::GetPlayerUuid(std::string& player_uuid) {
  if (&player_uuid != &player_uuid_) player_uuid = player_uuid_;
}

bool IMediaPlayer::GetFilterEvents() { return filter_events_; }

void IMediaPlayer::SetRenderWindow(NativeWindow window) {
  render_window_ = window;
}

bool IMediaPlayer::OpenFile(OpenMode open_mode, OpenParam open_param) {
  // Without a QApplication, Qt aborts the whole host process when a widget
  // is created: refuse instead.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
    QORA_LOG_CRITICAL()
        << "IMediaPlayer::OpenFile: no QApplication object, the file dialog "
           "cannot be shown. player_uuid:"
        << LogText(player_uuid_);
    return false;
  }
  // Qt's widgets belong to the application's thread. A dialog made on
  // another one (a host thread, a player's thread inside a handler) shares
  // the display connection and the widget lists with it unguarded, and
  // Qt's timers do not run for it there.
  if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
    QORA_LOG_CRITICAL()
        << "IMediaPlayer::OpenFile: not on the QApplication's thread, the file "
           "dialog cannot be shown. player_uuid:"
        << LogText(player_uuid_);
    return false;
  }
  const QString chosen = QFileDialog::getOpenFileName(
      nullptr, QStringLiteral("Load a file"), QStringLiteral("~"), QString());
  if (chosen.isEmpty()) return false;
  const QByteArray path = QDir::toNativeSeparators(chosen).toUtf8();
  return Open(path.constData(), open_mode, &open_param);
}

bool IMediaPlayer::OpenURL(const char* url, OpenMode open_mode,
                           const OpenParam* open_param) {
  return Open(url, open_mode, open_param);
}

void IMediaPlayer::SetLoopCount(int32_t loop_count) { loop_count_ = loop_count; }

int32_t IMediaPlayer::GetState() { return state_; }

void IMediaPlayer::SetState(int32_t state, int32_t extra) {
  state_ = state;
  TellHost([this, state, extra](IMPEngineEventHandler& handler) {
    handler.onPlayerStateChanged(player_uuid_.c_str(), state, extra);
  });
}

}  // namespace qora
