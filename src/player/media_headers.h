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
