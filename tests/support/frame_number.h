// Reading the frame number out of a picture of a bars clip
// (support/media_clips.h): a decoded frame, a snapshot, a captured buffer or
// a grab of the window a player draws into.
#ifndef QORA_TESTS_SUPPORT_FRAME_NUMBER_H
#define QORA_TESTS_SUPPORT_FRAME_NUMBER_H

#include <chrono>

#include <QImage>

namespace qora_test {

struct TestWindow;

// The frame number (0-based) shown by an upright picture of a bars clip at
// any size and in any QImage format. Each bar is read as the mean luminance
// of a small patch around its centre, which survives compression and
// scaling. -1 when the picture is null, too small, or does not look like a
// bars frame: a bar that is neither clearly dark nor clearly bright, or a
// bottom half that is not uniform mid grey.
int DecodeFrameNumber(const QImage& picture);

// The same for a picture of a BarsMp4Rotated(rotate) clip shown turned as
// its rotation asks (the way ffmpeg shows it): turns it back first.
int DecodeRotatedFrameNumber(const QImage& shown, int rotate);

// The frame a paused player's window settles on: the same bars frame in
// every grab for `hold`. Right after a pause or a step libvlc may still
// show one more picture it had queued, so "the frame now" read at once can
// be one before the frame the player stays on. -1 when none held within
// `timeout`.
int WaitForSteadyFrame(TestWindow& window,
                       std::chrono::milliseconds hold = std::chrono::milliseconds(400),
                       std::chrono::milliseconds timeout = std::chrono::seconds(20));

}  // namespace qora_test

#endif  // QORA_TESTS_SUPPORT_FRAME_NUMBER_H
