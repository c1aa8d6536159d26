// Frame steps of a paused player with the frame-stamp module, each at the
// cost of one picture's decoding. libvlc's step shows the head of its video
// output's queue, then lets the decoder queue one more picture; with an
// empty queue it shows the same picture again. A paused seek leaves only its
// frame queued (and shown), so the player keeps exactly one picture queued
// behind the frame on screen: after a seek it first makes one step of
// libvlc's that shows nothing new and queues that picture, and it asks each
// next step only once the last one's refill is queued. Steps asked sooner
// (a held key) wait here, in order, instead of meeting an empty queue.
#include <chrono>

#include "logging/log.h"
#include "logging/log_text.h"
#include "monitor/stamp_channel.h"
#include "player/vlc_media_player.h"

namespace qora {

namespace {

// How often a step's refill is looked for: it comes one picture's decoding
// after the step (about 5 ms for 1080p H.264 on one core).
constexpr std::chrono::milliseconds kRefillPoll(1);
// A refill that does not come (the end of the stream, a decoder gone) ends
// the step after this, and so does a seek that never settles the wait
// before its first step (a loaded machine took over 2 s for the seek).
constexpr std::chrono::milliseconds kRefillBudget(1000);
constexpr std::chrono::milliseconds kSettleBudget(5000);
// How long a seek waits for the step under way: one picture's decoding,
// with room for 4K on a loaded machine. A refill that is not reported
// queued (it can be in the output's queue already) must not hold the seek
// for the whole refill budget.
constexpr std::chrono::milliseconds kStepUnderWayBudget(100);

bool Overdue(std::chrono::steady_clock::time_point since, std::chrono::milliseconds budget) {
  return std::chrono::steady_clock::now() - since >= budget;
}

}  // namespace

bool VlcMediaPlayer::QueueStep() {
  QORA_ASSERT_ON_LOOP(loop_);
  if (!ExactFrameSeeks()) return false;
  if (!pause_pending_ && libvlc_media_player_get_state(media_player_) != libvlc_Paused)
    return false;
  if (steps_asked_ == 0 && !step_running_) step_since_ = std::chrono::steady_clock::now();
  ++steps_asked_;
  RunSteps();
  return true;
}

// A picture queued before libvlc has ended the wait that follows a seek is
// dated from the clock's old origin, and libvlc then flushes the output from
// that date, the seek's frame with it: the first step waits until that
// buffering has ended and the seek's frame has been told.
bool VlcMediaPlayer::SeekSettled() const {
  if (!exact_reads_to_end_ && buffering_done_ == step_buffered_before_) return false;
  return exact_frame_ == 0 ||
         (ReadAim(media_player_) >= exact_aim_ && notified_frame_index_ == exact_frame_);
}

void VlcMediaPlayer::RunSteps() {
  QORA_ASSERT_ON_LOOP(loop_);
  if (step_running_ || media_player_ == nullptr) return;
  // A step that was only to queue a picture can show it after all: on a
  // loaded machine the picture came before libvlc's step, or libvlc's
  // decoder flushed its output once more and the output showed it at once.
  // It is the step asked for; its frame can be told after the step was
  // taken as done (the picture was seen queued first).
  if (step_primed_from_ != 0 && notified_frame_index_ != step_primed_from_) {
    step_primed_from_ = 0;
    if (steps_asked_ > 0) --steps_asked_;
  }
  if (steps_asked_ == 0) return;
  const bool waiting = pause_pending_ || (step_needs_lookahead_ && !SeekSettled());
  if (waiting && !Overdue(step_since_, kSettleBudget)) {
    const uint64_t generation = step_generation_;
    loop_.PostAfter(kRefillPoll, [this, generation] {
      if (generation == step_generation_) RunSteps();
    });
    return;
  }
  // Nothing comes after the last frame: the steps asked beyond it go.
  if (!step_needs_lookahead_ && notified_frame_index_ >= GetFrameCount()) {
    steps_asked_ = 0;
    return;
  }
  // Paused, libvlc never ends the buffering of a seek whose reading met the
  // end of the stream, and holds every picture after the seek's frame until
  // it ends: in that last stretch a step is an exact seek to the next frame.
  if (step_needs_lookahead_ && exact_frame_ != 0 && exact_reads_to_end_) {
    if (exact_frame_ >= GetFrameCount()) {
      steps_asked_ = 0;
      return;
    }
    // Running meanwhile: the seek's waits serve the loop, and a step asked
    // then only queues.
    --steps_asked_;
    step_running_ = true;
    const int32_t target = exact_frame_ + 1;
    SeekToFrame(target);
    step_since_ = std::chrono::steady_clock::now();
    AwaitTold(step_generation_, target);
    return;
  }
  // With nothing queued behind the frame on screen (after a seek, or a
  // refill slower than its budget: past the copies kept, a 4K step decodes
  // from the key frame) libvlc's step shows that frame again: the step
  // only queues, and is not counted (counted, the host lost it). After one
  // that brought nothing (the end of the stream) the next is counted.
  const bool priming = PicturesAhead(media_player_) < 1 && !step_prime_failed_;
  step_needs_lookahead_ = false;
  step_prime_failed_ = false;
  step_primed_from_ = priming ? notified_frame_index_ : 0;
  if (!priming) --steps_asked_;
  // From here the frame on screen is the one last told, also when the step
  // that only queues shows the next picture after all (a loaded machine).
  held_by_steps_ = true;
  step_running_ = true;
  stepped_ = true;
  step_since_ = std::chrono::steady_clock::now();
  libvlc_media_player_next_frame(media_player_);
  QORA_LOG_DEBUG() << "VlcMediaPlayer::RunSteps:" << (priming ? "queue behind frame" : "step from")
                   << notified_frame_index_ << "," << steps_asked_
                   << "more asked, player uuid : " << LogText(player_uuid_);
  AwaitRefill(step_generation_, notified_frame_index_, priming);
}

// The step is done once its frame is told (none for the step that only
// queues, unless it showed its picture: then nothing more comes, libvlc
// let the decoder decode that one) and a picture is queued behind it
// again; after a pause from playing the queue holds several already.
void VlcMediaPlayer::AwaitRefill(uint64_t generation, int32_t from, bool priming) {
  loop_.PostAfter(kRefillPoll, [this, generation, from, priming] {
    if (generation != step_generation_) return;
    const bool moved = notified_frame_index_ != from;
    const bool queued = PicturesAhead(media_player_) >= 1;
    const bool done = queued ? priming || moved : priming && moved;
    if (!done && !Overdue(step_since_, kRefillBudget)) {
      AwaitRefill(generation, from, priming);
      return;
    }
    step_prime_failed_ = priming && !moved && !queued;
    if (!done)
      QORA_LOG_DEBUG() << "VlcMediaPlayer::AwaitRefill: nothing queued after frame"
                       << notified_frame_index_ << ", player uuid : " << LogText(player_uuid_);
    step_running_ = false;
    step_since_ = std::chrono::steady_clock::now();
    RunSteps();
  });
}

void VlcMediaPlayer::AwaitTold(uint64_t generation, int32_t frame) {
  loop_.PostAfter(kRefillPoll, [this, generation, frame] {
    if (generation != step_generation_) return;
    if (notified_frame_index_ != frame && !Overdue(step_since_, kSettleBudget)) {
      AwaitTold(generation, frame);
      return;
    }
    step_running_ = false;
    step_since_ = std::chrono::steady_clock::now();
    RunSteps();
  });
}

void VlcMediaPlayer::DropSteps(bool queue_emptied) {
  QORA_ASSERT_ON_LOOP(loop_);
  ++step_generation_;
  steps_asked_ = 0;
  step_running_ = false;
  step_needs_lookahead_ = queue_emptied;
  step_primed_from_ = 0;
  step_prime_failed_ = false;
  step_buffered_before_ = buffering_done_;
  held_by_steps_ = false;
  backs_asked_ = 0;
}

// Paused, libvlc lets its decoder give one picture after a seek's flush.
// A step's refill still being decoded when the flush comes is that
// picture: the seek then decodes nothing and shows nothing (a seek asked
// right after a step was told). So a seek first lets the step under way
// finish (bounded: kStepUnderWayBudget); the steps asked after it go.
void VlcMediaPlayer::AwaitStepUnderWay() {
  QORA_ASSERT_ON_LOOP(loop_);
  if (!step_running_) return;
  steps_asked_ = 0;
  loop_.ServeUntil([this] { return !step_running_; }, kStepUnderWayBudget);
}

void VlcMediaPlayer::NoteSeekForSteps() {
  step_needs_lookahead_ = true;
  step_primed_from_ = 0;
  step_prime_failed_ = false;
  step_buffered_before_ = buffering_done_;
  held_by_steps_ = false;
}

// libvlc's play after its steps seeks to its reader's time, ahead of the
// frame on screen, on its input thread as it carries out the play. Its
// pictures must not be shown: the decoder is aimed at nothing before the
// play, and the exact seek to the frame follows once the decoder is past
// libvlc's seek (a seek of ours made sooner would be read at libvlc's
// flush, and libvlc's pictures after the frame shown).
int32_t VlcMediaPlayer::ResumeFrame() {
  QORA_ASSERT_ON_LOOP(loop_);
  const int32_t frame = stepped_ && ExactFrameSeeks() ? notified_frame_index_ : 0;
  stepped_ = false;
  DropSteps(false);
  if (frame > 0) resume_aim_ = AimAtNothing(media_player_);
  return frame;
}

void VlcMediaPlayer::ResumeAt(int32_t frame) {
  QORA_ASSERT_ON_LOOP(loop_);
  const bool past = loop_.ServeUntil([&] { return ReadAim(media_player_) >= resume_aim_; },
                                     kSettleBudget);
  QORA_LOG_DEBUG() << "VlcMediaPlayer::ResumeAt:" << frame
                   << (past ? "" : ", libvlc's own seek not seen")
                   << ", player uuid : " << LogText(player_uuid_);
  SeekToFrame(frame);
}

// A step back is a paused exact seek to the frame before. The module keeps
// copies of the pictures decoded before the frame on screen, and shows a
// kept frame from its copy (stamp_channel.h): no decoding from the key
// frame. A held key asks the
// next step back before the last one is shown; made at once, its seek
// would flush the last one's frame before it is told. It waits for it.
void VlcMediaPlayer::SeekOrQueueBack(int32_t frame_index) {
  QORA_ASSERT_ON_LOOP(loop_);
  if (QueueBackStep(frame_index)) return;
  AwaitStepUnderWay();
  DropSteps(true);
  const int32_t outer = seek_under_way_;
  seek_under_way_ = frame_index;
  SeekToFrame(frame_index);
  seek_under_way_ = outer;
}

bool VlcMediaPlayer::QueueBackStep(int32_t frame_index) {
  QORA_ASSERT_ON_LOOP(loop_);
  const int32_t last = seek_under_way_ != 0 ? seek_under_way_ : exact_frame_;
  if (pause_pending_ || libvlc_media_player_get_state(media_player_) != libvlc_Paused ||
      last == 0 || frame_index != last - backs_asked_ - 1)
    return false;
  if (seek_under_way_ == 0 && backs_asked_ == 0 && notified_frame_index_ == last) return false;
  if (++backs_asked_ == 1) {
    back_since_ = std::chrono::steady_clock::now();
    AwaitBackTold(step_generation_);
  }
  return true;
}

void VlcMediaPlayer::AwaitBackTold(uint64_t generation) {
  loop_.PostAfter(kRefillPoll, [this, generation] {
    if (generation != step_generation_ || backs_asked_ == 0) return;
    if ((seek_under_way_ != 0 || notified_frame_index_ != exact_frame_) &&
        !Overdue(back_since_, kSettleBudget)) {
      AwaitBackTold(generation);
      return;
    }
    const int32_t target = exact_frame_ - 1;
    const int32_t left = backs_asked_ - 1;
    DropSteps(true);
    backs_asked_ = left;
    seek_under_way_ = target;
    SeekToFrame(target);
    seek_under_way_ = 0;
    if (backs_asked_ > 0) {
      back_since_ = std::chrono::steady_clock::now();
      AwaitBackTold(step_generation_);
    }
  });
}

KeptCopies VlcMediaPlayer::CopiesKeptForSteps() {
  return OnLoop([&] { return CopiesKept(media_player_); });
}

}  // namespace qora
