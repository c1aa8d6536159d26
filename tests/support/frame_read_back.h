// What a host's seek bar and frame counter read while frame k (from 1) is on
// screen: the frame's index and its time, (k - 1) / fps in whole ms.
#ifndef QORA_TESTS_SUPPORT_FRAME_READ_BACK_H
#define QORA_TESTS_SUPPORT_FRAME_READ_BACK_H

#include "qora_sdk.h"

namespace qora_test {

// Checks with gtest's EXPECT/ADD_FAILURE that index, position and fraction
// of `player` all name frame k of a clip at `fps` frames per second.
void ExpectFrameReadBack(qora::IMPEngine* engine, const char* player, int k, int fps);

}  // namespace qora_test

#endif  // QORA_TESTS_SUPPORT_FRAME_READ_BACK_H
