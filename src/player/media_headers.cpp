#include "player/media_headers.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstring>

namespace qora {

namespace {

// The headers (hdrl) come first; ffmpeg reserves a few KiB of room for its
// OpenDML index beside them.
constexpr qint64 kHeaderBytes = 256 * 1024;
// Lists inside lists: hdrl holds strl, which holds strh. Deeper is no AVI
// header, and the bound keeps a hostile file from recursing far.
constexpr int kMaxDepth = 4;

uint32_t Le32(const char* at) {
  const auto* byte = reinterpret_cast<const unsigned char*>(at);
  return uint32_t(byte[0]) | uint32_t(byte[1]) << 8 | uint32_t(byte[2]) << 16 |
         uint32_t(byte[3]) << 24;
}

struct Found {
  int64_t stream_frames = 0;  // strh dwLength of the first video stream
  int64_t total_frames = 0;   // avih dwTotalFrames
  bool video_seen = false;
};

// Walks the chunks in [begin, end) of `data`; every size is checked
// against what is left.
void Walk(const char* data, size_t begin, size_t end, int depth, Found& found) {
  size_t at = begin;
  while (at + 8 <= end) {
    const char* id = data + at;
    const size_t size = Le32(data + at + 4);
    const size_t body = at + 8;
    const size_t body_end = size <= end - body ? body + size : end;
    if (std::memcmp(id, "LIST", 4) == 0 && body + 4 <= body_end) {
      // The data begins with movi: no header after it.
      if (std::memcmp(data + body, "movi", 4) == 0) return;
      if (depth < kMaxDepth) Walk(data, body + 4, body_end, depth + 1, found);
    } else if (std::memcmp(id, "avih", 4) == 0 && body + 20 <= body_end) {
      found.total_frames = Le32(data + body + 16);
    } else if (std::memcmp(id, "strh", 4) == 0 && body + 36 <= body_end &&
               std::memcmp(data + body, "vids", 4) == 0 && !found.video_seen) {
      found.video_seen = true;
      found.stream_frames = Le32(data + body + 32);
    }
    if (body_end == end) return;
    at = body_end + (size & 1);  // chunks are padded to even sizes
  }
}

constexpr size_t kTsPacket = 188;
constexpr qint64 kTsBytes = 2 * 1024 * 1024;
// B-frames: the first packets in decoding order are not the first shown.
constexpr int kTsVideoPackets = 16;

// The presentation timestamp of a PES header at `pes` (`size` bytes) of a
// video stream, -1 when it is none or has no timestamp.
int64_t VideoPesPts(const unsigned char* pes, size_t size) {
  if (size < 14 || pes[0] != 0 || pes[1] != 0 || pes[2] != 1) return -1;
  if ((pes[3] & 0xf0) != 0xe0 || (pes[7] & 0x80) == 0) return -1;
  const unsigned char* t = pes + 9;
  return (int64_t(t[0] & 0x0e) << 29) | (int64_t(t[1]) << 22) | (int64_t(t[2] & 0xfe) << 14) |
         (int64_t(t[3]) << 7) | (int64_t(t[4]) >> 1);
}

}  // namespace

int64_t MpegTsVideoStartUs(const std::string& path) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) return -1;
  const QByteArray head = file.read(kTsBytes);
  const auto* data = reinterpret_cast<const unsigned char*>(head.constData());
  const size_t size = static_cast<size_t>(head.size());
  if (size < 2 * kTsPacket || data[0] != 0x47 || data[kTsPacket] != 0x47) return -1;
  int video_pid = -1;
  int seen = 0;
  int64_t earliest = -1;
  for (size_t at = 0; at + kTsPacket <= size && seen < kTsVideoPackets; at += kTsPacket) {
    const unsigned char* packet = data + at;
    if (packet[0] != 0x47) return -1;
    const bool unit_start = (packet[1] & 0x40) != 0;
    const int pid = ((packet[1] & 0x1f) << 8) | packet[2];
    const int adaptation = (packet[3] >> 4) & 3;
    if (!unit_start || (adaptation & 1) == 0 || (video_pid >= 0 && pid != video_pid)) continue;
    size_t payload = 4;
    if (adaptation == 3) payload += 1 + packet[4];
    if (payload >= kTsPacket) continue;
    const int64_t pts = VideoPesPts(packet + payload, kTsPacket - payload);
    if (pts < 0) continue;
    video_pid = pid;
    ++seen;
    if (earliest < 0 || pts < earliest) earliest = pts;
  }
  // 90 kHz ticks.
  return earliest < 0 ? -1 : earliest * 100 / 9;
}

int64_t AviVideoFrames(const std::string& path) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) return 0;
  const QByteArray head = file.read(kHeaderBytes);
  if (head.size() < 12 || std::memcmp(head.constData(), "RIFF", 4) != 0 ||
      std::memcmp(head.constData() + 8, "AVI ", 4) != 0)
    return 0;
  Found found;
  Walk(head.constData(), 12, static_cast<size_t>(head.size()), 0, found);
  return found.stream_frames > 0 ? found.stream_frames : found.total_frames;
}

bool IsIsoBaseMediaFile(const std::string& path) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray head = file.read(8);
  if (head.size() < 8) return false;
  const char* const kFirstBoxes[] = {"ftyp", "moov", "mdat", "free", "skip", "wide"};
  for (const char* box : kFirstBoxes)
    if (std::memcmp(head.constData() + 4, box, 4) == 0) return true;
  return false;
}

}  // namespace qora
