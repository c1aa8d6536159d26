// HLS VOD streams made from a test clip, as ffmpeg's HLS muxer makes them:
// 2 s MPEG-TS segments whose timestamps start at ffmpeg's 1.4 s, and a
// playlist that gives no frame rate.
#ifndef QORA_TESTS_SUPPORT_HLS_VOD_H
#define QORA_TESTS_SUPPORT_HLS_VOD_H

#include <string>

namespace qora_test {

// Cuts `source` (copied, not encoded again) into `folder`/index.m3u8 and its
// segments; returns the playlist's path. Throws std::runtime_error with
// ffmpeg's error output when it fails.
std::string HlsVodOf(const std::string& source, const std::string& folder);

// The URL of `source` cut so, served over loopback HTTP by a server that
// lives as long as the process (one per source).
std::string ServedHlsVod(const std::string& source);

}  // namespace qora_test

#endif  // QORA_TESTS_SUPPORT_HLS_VOD_H
