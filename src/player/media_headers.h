// What the first bytes of a local media file tell that libvlc does not.
#ifndef QORA_PLAYER_MEDIA_HEADERS_H
#define QORA_PLAYER_MEDIA_HEADERS_H

#include <cstdint>
#include <string>

namespace qora {

// libvlc's AVI reader reports lengths in whole seconds, so a count from its
// length loses up to a second of frames, and the last frames could not be
// reached by index; the headers give the number itself.
//
// The frame count of the first video stream of the AVI file at `path`
// (its stream header's length, else the main header's total), 0 when the
// file is no AVI, cannot be read, or its headers give none. Reads at most
// the first 256 KiB; a damaged header gives 0, never more than it holds.
int64_t AviVideoFrames(const std::string& path);

// Whether the file at `path` is an ISO base media file (MP4, MOV, 3GP):
// its first box is one such files start with. After a seek to the first
// instant of a frame, libvlc's reader of these shows the frame before.
bool IsIsoBaseMediaFile(const std::string& path);

// libvlc's length of a Matroska or WebM file runs from the media's time 0,
// and its timestamps are the file's own: the video can start after the
// sound (a remux of an MP4 with AAC sound starts its video by the encoder's
// delay, about 21 ms, later). Frames count from the video's first picture.
//
// The timestamp of the first block of the first video track of the
// Matroska or WebM file at `path`, in microseconds (libvlc's media time of
// that block, the frame-stamp module's start of the video); -1 when the
// file is no Matroska, cannot be read, or gives no video block among its
// first elements. Skips what it does not need by the sizes given, each
// checked against the file; a damaged file gives -1, never a read past it.
int64_t MatroskaVideoStartUs(const std::string& path);

// MPEG-TS timestamps go on from wherever the muxer started them (ffmpeg
// starts at 1.4 s), and libvlc's reader passes them on as they are: the
// frame-stamp module's stamps of such a file are that much late.
//
// The earliest presentation timestamp of the first video stream's first
// packets of the MPEG-TS file at `path`, in microseconds, as the module's
// stamps are; -1 when the file is no MPEG-TS, cannot be read, or no video
// packet with a timestamp comes in its first 2 MiB.
int64_t MpegTsVideoStartUs(const std::string& path);

}  // namespace qora

#endif  // QORA_PLAYER_MEDIA_HEADERS_H
