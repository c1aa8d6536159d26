/*
 * Turns a clip into an HLS playlist with segments by running ffmpeg, and can serve the result over
 * loopback HTTP, keeping one folder and one server per source path in a static map.
 */
#include "support/hls_vod.h"

#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

#include <QTemporaryDir>

#include "support/child_process.h"
#include "support/http_server.h"

namespace qora_test {

std::string HlsVodOf(const std::string& source, const std::string& folder) {
  const std::string playlist = folder + "/index.m3u8";
  const ProcessResult made = RunProcess(
      {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-i", source, "-c",
       "copy", "-f", "hls", "-hls_time", "2", "-hls_playlist_type", "vod", playlist});
  // A timeout or a failed start also lands here, since both leave exit_code at -1.
  if (made.exit_code != 0) throw std::runtime_error("ffmpeg made no HLS playlist: " + made.err);
  return playlist;
}

std::string ServedHlsVod(const std::string& source) {
  struct Served {
    QTemporaryDir folder;
    std::unique_ptr<LoopbackHttpServer> server;
    std::string url;
  };
  static std::mutex lock;
  static std::map<std::string, std::unique_ptr<Served>> served;
  // Held while ffmpeg runs, so a second caller for the same source waits and reuses the stream.
  const std::lock_guard<std::mutex> hold(lock);
  std::unique_ptr<Served>& entry = served[source];
  if (!entry) {
    auto made = std::make_unique<Served>();
    if (!made->folder.isValid()) throw std::runtime_error("no folder for an HLS stream");
    const std::string folder = made->folder.path().toStdString();
    HlsVodOf(source, folder);
    made->server = std::make_unique<LoopbackHttpServer>(folder);
    made->url = made->server->Url("index.m3u8");
    // Stored last: a throw above leaves the entry null, and the next call tries again.
    entry = std::move(made);
  }
  return entry->url;
}

}  // namespace qora_test
