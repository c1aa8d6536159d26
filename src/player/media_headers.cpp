#include "player/media_headers.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cmath>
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

namespace {

// EBML: every element is an ID (1 to 4 bytes, its length marked by the
// leading zeros of its first byte, the marker kept) and a size (1 to 8
// bytes, the marker removed; all ones: unknown, up to the end of the
// parent). Only the elements on the way to the first video block are read.
constexpr uint32_t kSegment = 0x18538067;
constexpr uint32_t kInfo = 0x1549A966;
constexpr uint32_t kTimecodeScale = 0x2AD7B1;
constexpr uint32_t kTracks = 0x1654AE6B;
constexpr uint32_t kTrackEntry = 0xAE;
constexpr uint32_t kTrackNumber = 0xD7;
constexpr uint32_t kTrackType = 0x83;
constexpr uint32_t kCluster = 0x1F43B675;
constexpr uint32_t kClusterTimecode = 0xE7;
constexpr uint32_t kBlockGroup = 0xA0;
constexpr uint32_t kBlock = 0xA1;
constexpr uint32_t kSimpleBlock = 0xA3;
constexpr uint64_t kVideoTrackType = 1;
constexpr uint64_t kDefaultTimecodeScaleNs = 1000000;
// Elements looked at in all: a file whose first video block is not among
// them (its clusters hold only other tracks for that long) gives nothing.
constexpr int kMatroskaElements = 4096;

class EbmlReader {
 public:
  explicit EbmlReader(QFile& file) : file_(file), file_size_(file.size()) {}

  struct Element {
    uint32_t id = 0;
    qint64 body = 0;  // where its body starts
    qint64 end = 0;   // where it ends, within its parent
  };

  // The element at `at`, inside a parent ending at `parent_end`.
  bool Read(qint64 at, qint64 parent_end, Element* element) {
    if (++elements_ > kMatroskaElements || at >= parent_end || !file_.seek(at)) return false;
    unsigned char head[12];
    const qint64 got = file_.read(reinterpret_cast<char*>(head), sizeof head);
    if (got < 2) return false;
    const int id_length = Length(head[0], 4);
    if (id_length == 0 || id_length >= got) return false;
    uint32_t id = 0;
    for (int i = 0; i < id_length; ++i) id = id << 8 | head[i];
    const int size_length = Length(head[id_length], 8);
    if (size_length == 0 || id_length + size_length > got) return false;
    uint64_t size = head[id_length] & (0xffu >> size_length);
    bool unknown = size == (0xffu >> size_length);
    for (int i = 1; i < size_length; ++i) {
      size = size << 8 | head[id_length + i];
      unknown = unknown && head[id_length + i] == 0xff;
    }
    element->id = id;
    element->body = at + id_length + size_length;
    const qint64 room = parent_end - element->body;
    element->end = unknown || size > static_cast<uint64_t>(std::max<qint64>(room, 0))
                       ? parent_end
                       : element->body + static_cast<qint64>(size);
    return element->body <= parent_end;
  }

  // An unsigned integer element's value (at most 8 bytes).
  bool Unsigned(const Element& element, uint64_t* value) {
    const qint64 size = element.end - element.body;
    if (size < 1 || size > 8 || !file_.seek(element.body)) return false;
    unsigned char bytes[8];
    if (file_.read(reinterpret_cast<char*>(bytes), size) != size) return false;
    *value = 0;
    for (qint64 i = 0; i < size; ++i) *value = *value << 8 | bytes[i];
    return true;
  }

  // A block's track number and its timecode, relative to its cluster's.
  bool BlockHead(const Element& element, uint64_t* track, int16_t* relative) {
    const qint64 size = element.end - element.body;
    if (size < 4 || !file_.seek(element.body)) return false;
    unsigned char bytes[11];
    const qint64 got = file_.read(reinterpret_cast<char*>(bytes), std::min<qint64>(size, 11));
    const int length = got > 0 ? Length(bytes[0], 8) : 0;
    if (length == 0 || length + 2 > got) return false;
    *track = bytes[0] & (0xffu >> length);
    for (int i = 1; i < length; ++i) *track = *track << 8 | bytes[i];
    *relative = static_cast<int16_t>(uint16_t(bytes[length]) << 8 | bytes[length + 1]);
    return true;
  }

  qint64 file_size() const { return file_size_; }

 private:
  // How many bytes a variable-length number whose first byte is `first`
  // takes (1 + its leading zeros), 0 when more than `longest`.
  static int Length(unsigned char first, int longest) {
    for (int length = 1; length <= longest; ++length)
      if (first & (0x80u >> (length - 1))) return length;
    return 0;
  }

  QFile& file_;
  const qint64 file_size_;
  int elements_ = 0;
};

// The number of the first video track among the entries of `tracks`, 0
// when none.
uint64_t FirstVideoTrack(EbmlReader& reader, const EbmlReader::Element& tracks) {
  EbmlReader::Element entry;
  for (qint64 at = tracks.body; reader.Read(at, tracks.end, &entry); at = entry.end) {
    if (entry.id != kTrackEntry) continue;
    uint64_t number = 0, type = 0;
    EbmlReader::Element field;
    for (qint64 in = entry.body; reader.Read(in, entry.end, &field); in = field.end) {
      if (field.id == kTrackNumber) reader.Unsigned(field, &number);
      if (field.id == kTrackType) reader.Unsigned(field, &type);
    }
    if (type == kVideoTrackType && number > 0) return number;
  }
  return 0;
}

}  // namespace

int64_t MatroskaVideoStartUs(const std::string& path) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) return -1;
  const QByteArray magic = file.read(4);
  if (magic.size() != 4 || std::memcmp(magic.constData(), "\x1a\x45\xdf\xa3", 4) != 0)
    return -1;
  EbmlReader reader(file);
  EbmlReader::Element top;
  qint64 at = 0;
  while (reader.Read(at, reader.file_size(), &top) && top.id != kSegment) at = top.end;
  if (top.id != kSegment) return -1;
  const EbmlReader::Element segment = top;
  uint64_t scale_ns = kDefaultTimecodeScaleNs;
  uint64_t video_track = 0;
  EbmlReader::Element child;
  for (at = segment.body; reader.Read(at, segment.end, &child); at = child.end) {
    if (child.id == kInfo) {
      EbmlReader::Element field;
      for (qint64 in = child.body; reader.Read(in, child.end, &field); in = field.end)
        if (field.id == kTimecodeScale && (!reader.Unsigned(field, &scale_ns) || scale_ns == 0))
          return -1;
    } else if (child.id == kTracks) {
      video_track = FirstVideoTrack(reader, child);
    } else if (child.id == kCluster) {
      // Clusters come after the tracks they hold blocks of.
      if (video_track == 0) return -1;
      uint64_t cluster_timecode = 0;
      EbmlReader::Element item;
      for (qint64 in = child.body; reader.Read(in, child.end, &item); in = item.end) {
        EbmlReader::Element block = item;
        if (item.id == kClusterTimecode && !reader.Unsigned(item, &cluster_timecode)) return -1;
        if (item.id == kBlockGroup) {
          bool found = false;
          for (qint64 b = item.body; !found && reader.Read(b, item.end, &block); b = block.end)
            found = block.id == kBlock;
          if (!found) continue;
        } else if (item.id != kSimpleBlock) {
          continue;
        }
        uint64_t track = 0;
        int16_t relative = 0;
        if (!reader.BlockHead(block, &track, &relative)) return -1;
        if (track != video_track) continue;
        const double ticks = static_cast<double>(cluster_timecode) + relative;
        const double start_us = ticks * static_cast<double>(scale_ns) / 1000.0;
        return start_us < 0.0 || start_us > 1e15 ? -1 : static_cast<int64_t>(std::llround(start_us));
      }
      // An unknown-size cluster (live) ends where its parent does: no
      // telling where the next one starts.
      if (child.end == segment.end) return -1;
    }
  }
  return -1;
}

}  // namespace qora
