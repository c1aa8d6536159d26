/* The engine's companion VLC module: for every picture the video output
 * displays it hands the picture's media timestamp in microseconds (the
 * video's first frame 0, see LearnVideoStart) to the engine's player that owns the video output,
 * through a callback the player leaves in its libvlccore variables; where
 * there is none it writes one frame-timestamp line into libvlc's log.
 *
 * Inside the video output a picture's date is already a clock date; only the
 * decoder still sees media timestamps. So the module has two parts:
 *  - a video decoder that wraps libavcodec's and remembers, for each picture
 *    it queues for display, the picture's media timestamp;
 *  - a video filter that looks each picture up when the video output renders
 *    it and writes the line.
 * Enabled with --codec=qora_stamps,any --video-filter=qora_stamps. Pictures
 * of other decoders carry no remembered timestamp and get no line. */

#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vlc_common.h>
#include <vlc_codec.h>
#include <vlc_filter.h>
#include <vlc_fourcc.h>
#include <vlc_input.h>
#include <vlc_meta.h>
#include <vlc_modules.h>
#include <vlc_picture.h>
#include <vlc_plugin.h>

#define STAMP_TAG "[Zorvikan][video_todisplay_frame_timestamp]:"

/* Picture -> media timestamp, shared by all decoders and filters of the
 * process. Decoders write on their threads, filters read on the video
 * outputs' threads. Pictures come from the video outputs' pools and are
 * reused: each queueing overwrites the entry of its picture, before the
 * video output can see the picture again. A video output's pool is a few
 * dozen pictures; the table holds many players' worth, and when full it
 * overwrites the oldest slot. */
#define REMEMBERED 1024

struct remembered {
    const picture_t *picture;
    const decoder_t *decoder; /* whose entries go when it closes */
    int64_t timestamp;
    bool shown; /* a filter has found it since it was queued */
    unsigned long long found; /* when, in finding order */
};

static vlc_mutex_t table_lock = VLC_STATIC_MUTEX;
/* Signalled whenever a filter finds a picture (see AwaitShown). Made by the
 * first decoder that waits on it, as a statically made one keeps another
 * clock than mdate(); it lasts as long as the process. */
static vlc_cond_t table_shown;
static bool table_shown_made;
static struct remembered table[REMEMBERED];
static unsigned next_free;
static unsigned long long findings;

/* The engine steps a paused player one picture at a time, and libvlc's step
 * shows the head of the video output's queue: "qora-ahead" on the media
 * player (found from `object` up) says how many pictures the decoder has
 * queued behind the one on screen, those no filter has found yet and later
 * than the one found last (a playing output drops late pictures unseen).
 * Told after each queueing and each finding, with the table locked. */
static void TellAhead(vlc_object_t *object, const decoder_t *decoder)
{
    const struct remembered *last = NULL;
    for (unsigned i = 0; i < REMEMBERED; i++)
        if (table[i].picture != NULL && table[i].decoder == decoder && table[i].shown &&
            (last == NULL || table[i].found > last->found))
            last = &table[i];
    int64_t ahead = 0;
    for (unsigned i = 0; i < REMEMBERED; i++)
        if (table[i].picture != NULL && table[i].decoder == decoder && !table[i].shown &&
            (last == NULL || table[i].timestamp > last->timestamp))
            ahead++;
    for (; object != NULL; object = object->obj.parent)
        if (var_Type(object, "qora-ahead") != 0) {
            var_SetInteger(object, "qora-ahead", ahead);
            return;
        }
}

static void Remember(const decoder_t *decoder, const picture_t *picture,
                     int64_t timestamp)
{
    vlc_mutex_lock(&table_lock);
    struct remembered *slot = NULL;
    for (unsigned i = 0; i < REMEMBERED && slot == NULL; i++)
        if (table[i].picture == picture) slot = &table[i];
    for (unsigned i = 0; i < REMEMBERED && slot == NULL; i++)
        if (table[i].picture == NULL) slot = &table[i];
    if (slot == NULL) {
        slot = &table[next_free];
        next_free = (next_free + 1) % REMEMBERED;
    }
    slot->picture = picture;
    slot->decoder = decoder;
    slot->timestamp = timestamp;
    slot->shown = false;
    slot->found = 0;
    vlc_mutex_unlock(&table_lock);
}

static bool Recall(vlc_object_t *filter, const picture_t *picture, int64_t *timestamp)
{
    bool found = false;
    vlc_mutex_lock(&table_lock);
    for (unsigned i = 0; i < REMEMBERED && !found; i++)
        if (table[i].picture == picture) {
            *timestamp = table[i].timestamp;
            table[i].shown = true;
            table[i].found = ++findings;
            TellAhead(filter, table[i].decoder);
            found = true;
        }
    if (found && table_shown_made) vlc_cond_broadcast(&table_shown);
    vlc_mutex_unlock(&table_lock);
    return found;
}

/* True once a filter has found the picture the decoder queued, or when the
 * picture is no longer remembered (flushed, or its slot reused). With the
 * table locked. */
static bool Shown(const decoder_t *decoder, const picture_t *picture)
{
    for (unsigned i = 0; i < REMEMBERED; i++)
        if (table[i].picture == picture && table[i].decoder == decoder)
            return table[i].shown;
    return true;
}

static void Forget(const decoder_t *decoder)
{
    vlc_mutex_lock(&table_lock);
    for (unsigned i = 0; i < REMEMBERED; i++)
        if (table[i].decoder == decoder) table[i].picture = NULL;
    vlc_mutex_unlock(&table_lock);
}

/* ---- The decoder: libavcodec's, with every owner call passed through. ---- */

/* A seek's target is where the demuxer stops marking blocks as preroll;
 * libvlc shows the pictures from the first unmarked block's decoding
 * timestamp on, which with B-frames is a picture or two before the target.
 * So the decoder drops every picture of a marked block itself: their media
 * timestamps since the last flush, at most PREROLL_MAX of them (beyond,
 * libvlc's own rule applies to the rest). */
#define PREROLL_MAX 4096

/* libavcodec may hand over several pictures for one block. A paused
 * decoder stops after the one picture a seek allows only between blocks:
 * while libvlc still buffered after the seek (at the end of the stream it
 * does so for good), the picture after the seek's frame was then held by
 * libvlc's decoder owner until the buffering ended, and shown then, in the
 * middle of the next seek, and that seek's flush waited for it. So the
 * pictures after a seek's frame from the same call wait here for the next
 * call, which comes at once while playing and not before libvlc lets a
 * paused decoder go on; a flush drops them. */
#define HELD_MAX 8

/* At most this many copies of pictures for steps back, and at most this
 * many bytes of them, per decoder (one per player); the public header says
 * so. */
#define COPIES_MAX 32
#define COPIES_BYTES_MAX ((size_t)128 << 20)

struct copy {
    picture_t *picture;
    int64_t stamp;
    int64_t date; /* the media timestamp, as the owner is given it */
};

struct decoder_sys_t {
    decoder_t *child;
    int64_t *preroll;
    unsigned preroll_count;
    /* libvlc's decoder owner drops every picture dated before the decoding
     * timestamp (else the presentation one) of the last marked block, until
     * one passes; kept the same here (see OwnerDrops). */
    int64_t owner_preroll_end;
    /* libvlc shows the first picture after a seek at once, even paused, only
     * while the input still buffers; when the input meets the end of the
     * stream first, a paused player would show nothing. The first picture
     * queued after a flush is marked to be shown at once in any case. */
    bool first_after_flush;
    bool drained;
    /* Every picture rendered (see AwaitShown): set for the engine's
     * capturing players; the decoder's thread, and under `lock` the last
     * picture queued since the start or the last flush and the size last
     * told (see ChildFormatUpdate): libavcodec updates the format on its
     * own threads. */
    bool every_picture;
    /* Whether the next picture queued is the first the video output gets
     * since the start or the last flush (it then has none to show), and
     * whether the last one queued was that picture (see QueuePicture). */
    bool output_empty;
    bool first_queued;
    unsigned long thread;
    vlc_mutex_t lock;
    const picture_t *last_queued;
    int64_t told_size;
    /* One picture of the video output's pool kept back, and how many of
     * libavcodec's threads wait for a picture of that pool now (see
     * SeekAsked), under `lock`; `spare_wanted` until one is taken after the
     * start, a flush or a new format. `seek_object` is the media player
     * whose "qora-seek-number" this decoder follows. */
    picture_t *spare;
    bool spare_wanted;
    unsigned picture_waits;
    vlc_object_t *seek_object;
    /* Seeks asked so far, under `table_lock` (see AwaitShown). */
    unsigned seeks_asked;
    /* The output format last handed to the owner (see OutputRemade);
     * libavcodec's threads update it one at a time. */
    es_format_t output;
    /* The first run of equal decoding timestamps since the start or the
     * last flush: its decoding timestamp and length, its first block's
     * date and how late that is. */
    bool clamp_done;
    int64_t run_dts;
    unsigned run_length;
    int64_t key_date;
    int64_t key_offset;
    bool first_stamp;
    /* The clamped start's key frame date and offset, once a run has shown
     * them; a stream has one start, so they hold after every flush. */
    int64_t start_key_date;
    int64_t start_key_offset;
    /* The engine's exact frame seek (see ReadFrameSeek): while armed, every
     * picture stamped before keep_from is dropped, and the first stamped
     * before shown_below is the frame sought; reads_to_end when the seek's
     * reading meets the end of the stream (see AskDrain). */
    int64_t seek_number;
    bool armed;
    bool reads_to_end;
    unsigned drains_asked;
    int64_t keep_from;
    int64_t shown_below;
    unsigned stale_dropped;
    /* A picture was handed to the owner while a seek newer than the aim
     * held was asked (see Flush). Decoder thread only. */
    bool queued_across_seek;
    int64_t aim_to_tell; /* 0: none */
    /* How far before its presentation timestamp the reader dates a key
     * frame's decoding, and any block's (see NoteSeekLead), the most seen;
     * and whether the next block is the first since the start or a flush. */
    int64_t seek_lead;
    int64_t seek_gap;
    bool first_block;
    /* Pictures that came out after a seek's frame in the same decoding
     * call, held until the next call (see HoldAfterFrame). */
    bool holding;
    unsigned held_count;
    picture_t *held[HELD_MAX];
    int64_t held_stamp[HELD_MAX];
    /* Copies of the blocks since the last flush while an exact seek looks
     * for its frame (see KeepBlock). */
    block_t *kept;
    block_t **kept_last;
    unsigned kept_count;
    size_t kept_bytes;
    bool kept_whole;
    /* Streams whose blocks carry a decoding timestamp only (see
     * NoteDtsOnly): whether every block so far did, the first block's
     * timestamp and the step to the next, and libavcodec's delay in those
     * steps once learned (-1 before). */
    bool dts_only;
    bool dts_from_start; /* no flush before the delay was learnt */
    unsigned dts_blocks; /* since the start or the last flush */
    int64_t dts_first;   /* the first of those blocks' timestamp */
    int64_t dts_step;
    int64_t dts_delay;
    /* Where the video starts (see LearnVideoStart): known, or still to be
     * read from the first block. */
    bool start_known;
    bool start_readable;
    int64_t video_start;
    /* Copies of the pictures decoded before the one on screen, for steps
     * back (see KeepCopy): oldest first, `copy_capacity` at most for their
     * size. While `from_copies`, a seek's frame and the
     * frames after it come from the copies (see ShowCopy): `copy_next` is
     * the stamp the next one starts from, `copy_owner_end` what libvlc's
     * owner would drop below, and the blocks not decoded meanwhile wait in
     * `skipped`. */
    struct copy copies[COPIES_MAX];
    unsigned copy_count;
    unsigned copy_capacity;
    size_t copy_bytes;
    bool copying; /* paused at the last flush, and not played since */
    bool from_copies;
    int64_t copy_next;
    int64_t copy_next_below;
    int64_t copy_owner_end;
    /* Whether a block decoded at or after the seek's frame's date (the
     * copy's media timestamp `copy_frame_date`) has come since the flush:
     * see ShowCopy. */
    bool copy_preroll_over;
    int64_t copy_frame_date;
    block_t *skipped;
    block_t **skipped_last;
    unsigned skipped_count;
};

/* Pictures that come out after the engine asked for a seek and before the
 * seek's flush reaches this decoder were decoded before the seek. libvlc
 * counts them against a paused decoder's allowance of one picture per
 * seek, and queued then the seek's own picture is never decoded (a paused
 * decoder blocked for a free picture when the seek came). They are dropped,
 * a few at most: a seek libvlc does not make brings no flush. */
#define STALE_MAX 8

static bool Stale(decoder_t *parent, decoder_sys_t *sys)
{
    if (sys->stale_dropped >= STALE_MAX) return false;
    if (var_InheritInteger(parent, "qora-seek-number") <= sys->seek_number) return false;
    sys->stale_dropped++;
    return true;
}

/* The engine aims an exact frame seek, before it asks libvlc for the seek,
 * by setting the media player's variable "qora-seek" to
 * "<number> <keep_from> <shown_below> <reads_to_end>" (stamps in
 * microseconds, as the filter hands them over; the last 1 when the seek's
 * reading meets the end of the stream), and any other seek to "<number>"
 * alone; then "qora-seek-number" to the number. Numbers only grow. A flush
 * reads the aim: a new one arms the decoder; the same number keeps an armed
 * aim until its frame comes, so that a flush of an earlier seek that libvlc
 * handles just before does not use it up. Once the decoder is past a flush that
 * read a new aim (at the next block it decodes) it writes the aim's number
 * into "qora-seek-read" on the object that has that variable (the media
 * player): the engine learns there that libvlc carried out the seek. Not at
 * the flush itself: libvlc takes a seek's flush for one it is still
 * carrying out until its flush ends, and would drop the next seek's. */
static void TellPlayer(decoder_t *parent, const char *name, int64_t value)
{
    for (vlc_object_t *object = VLC_OBJECT(parent); object != NULL;
         object = object->obj.parent)
        if (var_Type(object, name) != 0) {
            var_SetInteger(object, name, value);
            return;
        }
}

/* ---- Where the video starts ---- */

/* Frame 1 is the video's first picture, wherever its timestamp starts: a
 * Matroska copy of an MP4 with AAC sound starts its video after the audio,
 * by the encoder's delay (23 ms), and MPEG-TS at its clock's first value
 * (ffmpeg's 1.4 s, decoded there and shown B-frames' delay later, 1.48 s).
 * Stamps are told from that picture's timestamp on. It is the first block's
 * presentation timestamp, its decoding one where it has none, and 0 where
 * its decoding is at 0 (libvlc's MP4 reader dates a clamped start's key
 * frame late but its decoding at 0, see NoteClamped), read from the
 * first block a decoder of the media is given, unless that block comes
 * after a seek (then nothing tells where the start was, and stamps stay
 * media times; the engine's first seek waits for the start to be read).
 * The media player's "qora-video-start" keeps it (-1 before) for the
 * decoders libvlc loads again for the same media, and tells the engine,
 * which turns frames into libvlc's times with it. */
static bool ReadPlayer(decoder_t *parent, const char *name, int64_t *value)
{
    for (vlc_object_t *object = VLC_OBJECT(parent); object != NULL;
         object = object->obj.parent)
        if (var_Type(object, name) != 0) {
            *value = var_GetInteger(object, name);
            return true;
        }
    return false;
}

static int64_t KnownVideoStart(decoder_t *parent)
{
    int64_t start;
    return ReadPlayer(parent, "qora-video-start", &start) && start > 0 ? start : 0;
}

static void OpenVideoStart(decoder_t *parent, decoder_sys_t *sys)
{
    int64_t start;
    sys->start_known = ReadPlayer(parent, "qora-video-start", &start) && start >= 0;
    sys->video_start = sys->start_known ? start : 0;
    sys->start_readable = !sys->start_known;
}

static void LearnVideoStart(decoder_t *parent, decoder_sys_t *sys, const block_t *block)
{
    if (!sys->start_readable) return;
    sys->start_readable = false;
    int64_t start = INT64_MAX;
    if (block->i_dts > VLC_TS_INVALID) start = block->i_dts - VLC_TS_0;
    if (block->i_pts > VLC_TS_INVALID && (start != 0 || block->i_pts - VLC_TS_0 < start))
        start = block->i_pts - VLC_TS_0;
    /* The first block after a seek is marked so (libvlc flushes the decoder
     * before the first block at times, seek or not). Told in any case, 0
     * when not read, so that the engine waits no longer. */
    if ((block->i_flags & (BLOCK_FLAG_PREROLL | BLOCK_FLAG_DISCONTINUITY)) ||
        start == INT64_MAX || start < 0)
        start = 0;
    sys->start_known = true;
    sys->video_start = start;
    TellPlayer(parent, "qora-video-start", start);
}

static bool ReadFrameSeek(decoder_t *parent, decoder_sys_t *sys, bool opening)
{
    char *aim = var_InheritString(parent, "qora-seek");
    int64_t number, keep_from, shown_below, reads_to_end = 0;
    const int fields = aim != NULL ? sscanf(aim, "%" SCNd64 " %" SCNd64 " %" SCNd64 " %" SCNd64,
                                            &number, &keep_from, &shown_below, &reads_to_end)
                                   : 0;
    free(aim);
    if (fields < 1 || number == sys->seek_number) return false;
    sys->seek_number = number;
    sys->stale_dropped = 0;
    /* A decoder made after the aim (a restart of the media, a new track)
     * is not part of that seek. */
    sys->armed = fields >= 3 && !opening;
    sys->reads_to_end = sys->armed && reads_to_end != 0;
    sys->drains_asked = 0;
    sys->keep_from = keep_from;
    sys->shown_below = shown_below;
    if (!opening) sys->aim_to_tell = number;
    return true;
}

static void NotePreroll(decoder_sys_t *sys, const block_t *block)
{
    if (block->i_flags & BLOCK_FLAG_PREROLL) {
        const int64_t end = block->i_dts > VLC_TS_INVALID ? block->i_dts : block->i_pts;
        if (end > sys->owner_preroll_end) sys->owner_preroll_end = end;
    }
    /* Without a presentation timestamp the picture is dated with the
     * decoding one. */
    const int64_t date = block->i_pts > VLC_TS_INVALID ? block->i_pts : block->i_dts;
    if (!(block->i_flags & BLOCK_FLAG_PREROLL) || date <= VLC_TS_INVALID ||
        sys->preroll_count == PREROLL_MAX)
        return;
    if (sys->preroll == NULL) {
        sys->preroll = malloc(PREROLL_MAX * sizeof(*sys->preroll));
        if (sys->preroll == NULL) return;
    }
    sys->preroll[sys->preroll_count++] = date;
}

/* libvlc's MP4 reader holds decoding timestamps that an edit list makes
 * negative at 0, and dates those first blocks as if they were decoded at 0:
 * a clip whose B-frames delay its start has its first picture, the key
 * frame, dated a frame or two late (libavcodec dates the ones after it
 * rightly). Such blocks come first in a run of equal decoding timestamps;
 * once the run ends, the frame step gives the key frame's offset. Only the
 * stamp is mended: libvlc keeps timing the picture as it did. */
static void NoteClamped(decoder_sys_t *sys, const block_t *block)
{
    if (sys->clamp_done || block->i_dts <= VLC_TS_INVALID) return;
    if (sys->run_length == 0) {
        sys->run_dts = block->i_dts;
        sys->key_date = block->i_pts;
        sys->run_length = 1;
    } else if (block->i_dts == sys->run_dts) {
        sys->run_length++;
    } else {
        if (block->i_dts > sys->run_dts && sys->run_length > 1) {
            sys->key_offset = (int64_t)(sys->run_length - 1) * (block->i_dts - sys->run_dts);
            sys->start_key_date = sys->key_date;
            sys->start_key_offset = sys->key_offset;
        }
        sys->clamp_done = true;
    }
}

/* libvlc's MP4 reader starts a seek at the key frame before the first
 * sample whose decoding timestamp reaches the seek's time. With B-frames a
 * key frame is decoded a frame or more before it is shown, so a seek to a
 * frame just before a key frame started at that key frame, and a seek to
 * one of the last frames found no sample at all. A seek made that much
 * earlier finds the frame's own key frame. The lead is the first block's
 * presentation minus decoding timestamp after each flush (a seek starts at
 * a key frame), or the offset of a clamped start; Matroska dates key
 * frames' decoding as their presentation, so its lead stays 0. The engine
 * reads it from "qora-seek-lead" on the media player.
 *
 * The gap is that difference for any block, "qora-seek-gap": libvlc's
 * readers mark the blocks presented before the seek's time as preroll, and
 * its decoder owner drops every picture that comes out while the last
 * block it was given is so marked. With B-frames the blocks decoded after a
 * frame's own are presented up to the gap before it: at the end of the
 * stream the last block read was such a one, and the last frame sought
 * never came (Matroska). A seek whose reading meets the end is made the gap
 * earlier. */
static void NoteSeekLead(decoder_t *parent, decoder_sys_t *sys, const block_t *block)
{
    const bool both = block->i_pts > VLC_TS_INVALID && block->i_dts > VLC_TS_INVALID;
    if (both && block->i_pts - block->i_dts > sys->seek_gap) {
        sys->seek_gap = block->i_pts - block->i_dts;
        TellPlayer(parent, "qora-seek-gap", sys->seek_gap);
    }
    int64_t lead = 0;
    if (sys->first_block && both) lead = block->i_pts - block->i_dts;
    sys->first_block = false;
    if (sys->clamp_done && sys->key_offset > lead) lead = sys->key_offset;
    if (lead <= sys->seek_lead) return;
    sys->seek_lead = lead;
    TellPlayer(parent, "qora-seek-lead", lead);
}

/* The stamp of a picture: the first one after the start or a flush may be
 * the key frame of a clamped run. Its run may not have ended when it comes
 * out: a drain left over from an earlier seek that read to the end is
 * decoded as soon as the reader falls behind, right after the first block
 * of a seek to the start, and the key frame was told two frames late. The
 * start learnt before tells it then. */
static int64_t StampDate(decoder_sys_t *sys, int64_t date)
{
    if (!sys->first_stamp) return date;
    sys->first_stamp = false;
    if (sys->clamp_done) return date == sys->key_date ? date - sys->key_offset : date;
    return sys->start_key_offset > 0 && date == sys->start_key_date
               ? date - sys->start_key_offset
               : date;
}

/* AVI gives video blocks a decoding timestamp only. libavcodec then dates
 * each picture with the decoding timestamp of the block that made it come
 * out, which with B-frames is its decoder's delay (a frame or two) after
 * the picture's own place: each picture was told as the next one and an
 * exact seek to frame k showed k - 1. Every picture's stamp is its date
 * less that delay, learnt from the first picture:
 *  - at the start of the stream no picture is missing before the first, so
 *    its date less the first block's timestamp is the delay;
 *  - after a seek (an open that seeks before any picture came out) the
 *    pictures that refer to frames before the key frame are missing, and
 *    the key frame comes out at the first block, without delay, or, where
 *    B-frames delay it, once the next reference frame arrives: a frame
 *    later than its place, as the MPEG video codecs that AVI holds reorder
 *    by one frame. */
static void NoteDtsOnly(decoder_sys_t *sys, const block_t *block)
{
    if (!sys->dts_only) return;
    if (block->i_pts > VLC_TS_INVALID || block->i_dts <= VLC_TS_INVALID) {
        sys->dts_only = false;
        return;
    }
    if (sys->dts_blocks++ == 0)
        sys->dts_first = block->i_dts;
    else if (sys->dts_step == 0 && block->i_dts > sys->dts_first)
        sys->dts_step = block->i_dts - sys->dts_first;
}

static void LearnDtsDelay(decoder_t *parent, decoder_sys_t *sys, int64_t date)
{
    if (!sys->dts_only || sys->dts_delay >= 0 || sys->dts_blocks == 0) return;
    if (date <= sys->dts_first || sys->dts_blocks == 1)
        sys->dts_delay = 0;
    else if (sys->dts_step <= 0)
        return;
    else if (sys->dts_from_start)
        sys->dts_delay = (date - sys->dts_first + sys->dts_step / 2) / sys->dts_step;
    else
        sys->dts_delay = 1;
    /* A picture shown before its key frame (a B-frame that refers to the
     * frame before the key frame) is found by a seek that starts at the key
     * frame before: up to the delay earlier (see NoteSeekLead). */
    const int64_t lead = sys->dts_delay * sys->dts_step;
    if (lead > sys->seek_lead) {
        sys->seek_lead = lead;
        TellPlayer(parent, "qora-seek-lead", lead);
    }
}

/* The date a picture is stamped with. */
static int64_t PresentationDate(const decoder_sys_t *sys, int64_t date)
{
    if (!sys->dts_only || sys->dts_delay <= 0) return date;
    return date - sys->dts_delay * sys->dts_step;
}

static void ResetClamped(decoder_sys_t *sys)
{
    sys->clamp_done = false;
    sys->run_length = 0;
    sys->key_offset = 0;
    sys->first_stamp = true;
}

/* True when libvlc's decoder owner would drop the picture as preroll.
 * Dropped here instead, it does not use up the mark that has the first
 * picture after a flush shown at once: on H.264 with a B-frame pyramid the
 * picture so marked was one the owner dropped, the one shown after it came
 * late, and a player paused right after a seek showed nothing. */
static bool OwnerDrops(decoder_sys_t *sys, int64_t date)
{
    if (sys->owner_preroll_end == INT64_MIN) return false;
    if (date < sys->owner_preroll_end) return true;
    sys->owner_preroll_end = INT64_MIN;
    return false;
}

/* True, and the entry used up, when the picture dated so came from a
 * marked block. */
static bool TakePreroll(decoder_sys_t *sys, int64_t date)
{
    for (unsigned i = 0; i < sys->preroll_count; i++)
        if (sys->preroll[i] == date) {
            sys->preroll[i] = sys->preroll[--sys->preroll_count];
            return true;
        }
    return false;
}

/* The child calls its owner with itself; the owner works on the decoder
 * libvlc knows, so each call is made again with the parent. */
static decoder_t *ParentOf(decoder_t *child)
{
    return (decoder_t *)child->obj.parent;
}

/* A video output that has no picture on screen takes the first one queued
 * and, when the next one is due already (a loaded machine, a decoder ahead
 * of the clock), replaces it by the next before it is rendered, whether
 * late pictures are dropped or not: a capture lost the first picture of the
 * stream, or the first after a seek, and with 4K pictures, whose rendering
 * into memory is slow, the second as well. For a capturing player each
 * picture waits until the one before it is rendered: libvlc renders the
 * first at once, even paused, and every later one once it is due, however
 * late. The wait is bounded, for a video output that renders nothing.
 * When the pictures change size, libvlc remakes the video output and drops
 * the pictures it still had to render, and so it does when it loads the
 * decoder again for a new format of the stream: a capturing player's
 * decoder first waits until its last picture is rendered. A seek asked
 * meanwhile ends the wait: the picture goes with the seek's flush, and a
 * paused player's decoder sees the pause only once back (see SeekAsked). */
#define SHOWN_WAIT (VLC_TICK_FROM_MS(1000))
/* The same wait for the first picture after the start or a flush, for every
 * player: shorter, as a seek's next picture waits for it. */
#define FIRST_SHOWN_WAIT (VLC_TICK_FROM_MS(300))

static void AwaitShown(decoder_t *parent, const picture_t *picture, vlc_tick_t bound)
{
    const vlc_tick_t until = mdate() + bound;
    vlc_mutex_lock(&table_lock);
    if (!table_shown_made) {
        vlc_cond_init(&table_shown);
        table_shown_made = true;
    }
    const unsigned seeks_asked = parent->p_sys->seeks_asked;
    mutex_cleanup_push(&table_lock);
    while (!Shown(parent, picture) && parent->p_sys->seeks_asked == seeks_asked)
        if (vlc_cond_timedwait(&table_shown, &table_lock, until) != 0) break;
    vlc_cleanup_pop();
    vlc_mutex_unlock(&table_lock);
}

/* Whether libvlc makes the video output again for the new format, by its
 * own test (the decoder owner's), which libavcodec's module meets before
 * every picture. */
static bool OutputRemade(const es_format_t *last, const es_format_t *now)
{
    const video_format_t *a = &last->video, *b = &now->video;
    return last->i_codec != now->i_codec || a->i_width != b->i_width ||
           a->i_height != b->i_height || a->i_visible_width != b->i_visible_width ||
           a->i_visible_height != b->i_visible_height || a->i_x_offset != b->i_x_offset ||
           a->i_y_offset != b->i_y_offset ||
           (int64_t)a->i_sar_num * b->i_sar_den != (int64_t)a->i_sar_den * b->i_sar_num ||
           a->orientation != b->orientation || a->multiview_mode != b->multiview_mode;
}

static void DropSpare(decoder_sys_t *sys)
{
    vlc_mutex_lock(&sys->lock);
    picture_t *spare = sys->spare;
    sys->spare = NULL;
    sys->spare_wanted = true;
    vlc_mutex_unlock(&sys->lock);
    if (spare != NULL) picture_Release(spare);
}

/* While playing, the decoder runs ahead of the video output until the
 * output's pool is used up, and then waits inside libvlc for the output to
 * free a picture. It sees a pause or a flush only once back from that wait,
 * and it is the decoder that tells the video output of a pause: until then
 * the output goes on showing pictures a frame apart. A paused seek right
 * after a pause from playing waited for the next one to be shown (up to a
 * frame, 40 ms at 25 fps) before its flush began. So the decoder keeps one
 * picture of the pool back, counted in the pool's size (see
 * ChildFormatUpdate), and hands it back when the engine asks for a seek
 * while a picture is waited for: the wait ends at once and nothing decoded
 * fails (libvlc's own way out, cancelling the pool, fails the picture being
 * decoded); that picture, decoded before the seek, is dropped (see Stale).
 * The flush then waits only for the output, still playing, to take it: at
 * most its estimate of a picture's rendering plus 4 ms, which starts at
 * 24 ms and falls towards the real cost over the first seconds of playing
 * (libvlc's video output, chrono.h). The pool has room
 * again after the seek's flush, when the decoder keeps the next one back
 * (see ChildBufferNew). A capturing player's decoder waits in the same way
 * for the output to render its last picture (see AwaitShown): that wait ends
 * too. On the thread that asks for the seek, before libvlc has it. */
static int SeekAsked(vlc_object_t *object, const char *name, vlc_value_t before,
                     vlc_value_t now, void *data)
{
    VLC_UNUSED(object);
    VLC_UNUSED(name);
    VLC_UNUSED(before);
    VLC_UNUSED(now);
    decoder_sys_t *sys = data;
    vlc_mutex_lock(&sys->lock);
    picture_t *spare = sys->picture_waits > 0 ? sys->spare : NULL;
    if (spare != NULL) sys->spare = NULL;
    vlc_mutex_unlock(&sys->lock);
    if (spare != NULL) picture_Release(spare);
    vlc_mutex_lock(&table_lock);
    sys->seeks_asked++;
    if (table_shown_made) vlc_cond_broadcast(&table_shown);
    vlc_mutex_unlock(&table_lock);
    return VLC_SUCCESS;
}

static void FollowSeeks(decoder_t *parent, decoder_sys_t *sys)
{
    sys->seek_object = NULL;
    for (vlc_object_t *object = VLC_OBJECT(parent); object != NULL;
         object = object->obj.parent)
        if (var_Type(object, "qora-seek-number") != 0) {
            sys->seek_object = object;
            var_AddCallback(object, "qora-seek-number", SeekAsked, sys);
            return;
        }
}

/* The picture's own size and orientation, told to the engine's player in
 * "qora-picture-size" before libvlc makes or remakes the video output for
 * them: the video output offers a memory output the decoder's buffer size,
 * which libavcodec pads (320x240 H.264 comes as 320x258), and scales the
 * picture into whatever size that output answers. One integer, so that a
 * reader never sees half of an update: the visible width in bits 0-23, the
 * visible height in bits 24-47, the orientation from bit 48. */
static int64_t PictureSize(const video_format_t *format)
{
    return (int64_t)(format->i_visible_width & 0xffffff) |
           (int64_t)(format->i_visible_height & 0xffffff) << 24 |
           (int64_t)format->orientation << 48;
}

static int ChildFormatUpdate(decoder_t *child)
{
    decoder_t *parent = ParentOf(child);
    decoder_sys_t *sys = parent->p_sys;
    /* libavcodec's module offers the video output each hardware surface
     * format before it tries to make the hardware decoder (which
     * "avcodec-hw" none refuses): each offer made and dropped a video output
     * for it. Refused here, libavcodec goes on to the next format. */
    const vlc_chroma_description_t *chroma =
        vlc_fourcc_GetChromaDescription(child->fmt_out.video.i_chroma);
    if (chroma != NULL && chroma->plane_count == 0) return -1;
    const int64_t size = PictureSize(&child->fmt_out.video);
    if (sys != NULL) {
        /* A new output comes with a pool of its own. */
        if (OutputRemade(&sys->output, &child->fmt_out)) DropSpare(sys);
        es_format_Clean(&sys->output);
        es_format_Copy(&sys->output, &child->fmt_out);
        vlc_mutex_lock(&sys->lock);
        const picture_t *last = sys->every_picture && sys->told_size != 0 &&
                                        size != sys->told_size
                                    ? sys->last_queued
                                    : NULL;
        sys->told_size = size;
        vlc_mutex_unlock(&sys->lock);
        if (last != NULL) AwaitShown(parent, last, SHOWN_WAIT);
    }
    TellPlayer(parent, "qora-picture-size", size);
    /* The stream's own rate, where libavcodec found one (H.264's timing
     * information): an HLS playlist and its MPEG-TS segments tell libvlc's
     * tracks none. Numerator in the high 32 bits, denominator in the low. */
    const video_format_t *video = &child->fmt_out.video;
    if (video->i_frame_rate > 0 && video->i_frame_rate_base > 0)
        TellPlayer(parent, "qora-video-rate",
                   (int64_t)video->i_frame_rate << 32 | (int64_t)video->i_frame_rate_base);
    es_format_Clean(&parent->fmt_out);
    if (es_format_Copy(&parent->fmt_out, &child->fmt_out) != VLC_SUCCESS)
        return -1;
    /* The picture kept back (see ChildBufferNew). */
    parent->i_extra_picture_buffers = child->i_extra_picture_buffers + 1;
    return parent->pf_vout_format_update != NULL ? parent->pf_vout_format_update(parent) : -1;
}

static picture_t *ChildBufferNew(decoder_t *child)
{
    decoder_t *parent = ParentOf(child);
    decoder_sys_t *sys = parent->p_sys;
    if (sys == NULL) return parent->pf_vout_buffer_new(parent);
    vlc_mutex_lock(&sys->lock);
    const bool take = sys->spare_wanted && sys->spare == NULL;
    sys->spare_wanted = false;
    sys->picture_waits++;
    vlc_mutex_unlock(&sys->lock);
    picture_t *spare = take ? parent->pf_vout_buffer_new(parent) : NULL;
    picture_t *picture = parent->pf_vout_buffer_new(parent);
    vlc_mutex_lock(&sys->lock);
    sys->picture_waits--;
    if (spare != NULL && sys->spare == NULL) {
        sys->spare = spare;
        spare = NULL;
    }
    vlc_mutex_unlock(&sys->lock);
    if (spare != NULL) picture_Release(spare);
    return picture;
}

static subpicture_t *ChildSpuBufferNew(decoder_t *child, const subpicture_updater_t *updater)
{
    decoder_t *parent = ParentOf(child);
    return parent->pf_spu_buffer_new != NULL ? parent->pf_spu_buffer_new(parent, updater) : NULL;
}

static int ChildGetAttachments(decoder_t *child, input_attachment_t ***attachments,
                               int *count)
{
    decoder_t *parent = ParentOf(child);
    return parent->pf_get_attachments != NULL
               ? parent->pf_get_attachments(parent, attachments, count)
               : VLC_EGENERIC;
}

static vlc_tick_t ChildDisplayDate(decoder_t *child, vlc_tick_t date)
{
    decoder_t *parent = ParentOf(child);
    return parent->pf_get_display_date != NULL ? parent->pf_get_display_date(parent, date)
                                               : date;
}

static int ChildDisplayRate(decoder_t *child)
{
    decoder_t *parent = ParentOf(child);
    return parent->pf_get_display_rate != NULL ? parent->pf_get_display_rate(parent)
                                               : INPUT_RATE_DEFAULT;
}

static void KeepCopy(decoder_t *parent, decoder_sys_t *sys, const picture_t *picture,
                     int64_t stamp, int64_t date);
static bool NearFrameSought(const decoder_sys_t *sys, const picture_t *picture, int64_t stamp);

static int QueuePicture(decoder_t *parent, decoder_sys_t *sys, picture_t *picture,
                        int64_t stamp)
{
    /* The copy for steps back is made once the picture is on its way: made
     * before, it held back every picture a paused seek queues by a copy of
     * its pixels, and under load a pause at a frame right after a play
     * showed and told the frame of the pause before. The owner turns the
     * date into a clock date as it queues the picture. */
    const bool copy_after = sys->copying;
    const int64_t media_date = picture->date;
    if (copy_after) picture_Hold(picture);
    if (sys->first_after_flush) {
        picture->b_force = true;
        sys->first_after_flush = false;
    }
    /* The video output, with no picture on screen, replaces the first one
     * by the next when that is due already (see AwaitShown): playing, a
     * frame seek's own picture, due at once when libvlc's buffering ends,
     * was passed over whenever the next one came before the output had
     * rendered it (a loaded machine), and the host was told the next frame
     * first. So the picture after the first one waits until the first is
     * rendered, which the output does at once; the next one is due a frame
     * later. */
    const bool first = sys->output_empty;
    sys->output_empty = false;
    if (sys->every_picture || sys->first_queued) {
        vlc_mutex_lock(&sys->lock);
        const picture_t *last = sys->last_queued;
        vlc_mutex_unlock(&sys->lock);
        if (last != NULL)
            AwaitShown(parent, last, sys->every_picture ? SHOWN_WAIT : FIRST_SHOWN_WAIT);
    }
    sys->first_queued = first;
    Remember(parent, picture, stamp);
    vlc_mutex_lock(&sys->lock);
    sys->last_queued = picture;
    vlc_mutex_unlock(&sys->lock);
    const int result = parent->pf_queue_video(parent, picture);
    /* Paused, the owner counts the picture against the one it grants per
     * seek only once it takes it; a newer seek asked while the owner held
     * it (see Flush) may have lost its grant to it. */
    if (var_InheritInteger(parent, "qora-seek-number") > sys->seek_number)
        sys->queued_across_seek = true;
    if (copy_after) {
        KeepCopy(parent, sys, picture, stamp, media_date);
        picture_Release(picture);
    }
    vlc_mutex_lock(&table_lock);
    TellAhead(VLC_OBJECT(parent), parent);
    vlc_mutex_unlock(&table_lock);
    return result;
}

static void QueueHeld(decoder_t *parent, decoder_sys_t *sys)
{
    for (unsigned i = 0; i < sys->held_count; i++)
        QueuePicture(parent, sys, sys->held[i], sys->held_stamp[i]);
    sys->held_count = 0;
}

static void DropHeld(decoder_sys_t *sys)
{
    for (unsigned i = 0; i < sys->held_count; i++) picture_Release(sys->held[i]);
    sys->held_count = 0;
}

/* The one place where a picture's date is still its media timestamp: the
 * owner turns it into a clock date when it queues the picture. */
static int ChildQueueVideo(decoder_t *child, picture_t *picture)
{
    decoder_t *parent = ParentOf(child);
    decoder_sys_t *sys = parent->p_sys;
    if (sys == NULL) {
        if (picture->date > VLC_TS_INVALID)
            Remember(parent, picture, picture->date - VLC_TS_0 - KnownVideoStart(parent));
        return parent->pf_queue_video(parent, picture);
    }
    if (picture->date > VLC_TS_INVALID) LearnDtsDelay(parent, sys, picture->date);
    if (Stale(parent, sys)) {
        picture_Release(picture);
        return 0;
    }
    const bool dated = picture->date > VLC_TS_INVALID;
    const int64_t stamp =
        dated ? StampDate(sys, PresentationDate(sys, picture->date)) - VLC_TS_0 - sys->video_start
              : 0;
    /* An exact seek shows its frame first, paused or playing: every picture
     * before it goes, libvlc's preroll marks do not count. */
    if (sys->armed && dated) {
        if (stamp < sys->keep_from) {
            if (NearFrameSought(sys, picture, stamp))
                KeepCopy(parent, sys, picture, stamp, picture->date);
            picture_Release(picture);
            return 0;
        }
        if (stamp < sys->shown_below) {
            sys->armed = false;
            sys->holding = true;
            return QueuePicture(parent, sys, picture, stamp);
        }
    } else if (dated && (TakePreroll(sys, picture->date) || OwnerDrops(sys, picture->date))) {
        picture_Release(picture);
        return 0;
    }
    if (sys->holding && sys->held_count < HELD_MAX && dated) {
        sys->held[sys->held_count] = picture;
        sys->held_stamp[sys->held_count++] = stamp;
        return 0;
    }
    if (!dated) return parent->pf_queue_video(parent, picture);
    return QueuePicture(parent, sys, picture, stamp);
}

static int ChildQueueCc(decoder_t *child, block_t *cc, const decoder_cc_desc_t *desc)
{
    decoder_t *parent = ParentOf(child);
    if (parent->pf_queue_cc == NULL) {
        block_Release(cc);
        return -1;
    }
    return parent->pf_queue_cc(parent, cc, desc);
}

/* libvlc keeps a request to drain the decoder across a flush: a paused seek
 * that reads to the end of the stream stops after its one picture with the
 * drain still to come, and the drain then comes in the middle of a later
 * seek, once the decoder has caught up with the reading. libavcodec, once
 * drained, must be flushed, and the pictures after lose their references
 * (damaged pictures up to the next key frame, on long key-frame intervals
 * up to the frame sought). So while an exact seek looks for its frame the
 * decoder keeps a copy of every block since the seek's flush (a seek
 * starts at a key frame), up to a bound; when blocks follow a drain, the
 * drain was left over, and the copies are decoded again (their pictures
 * are before the frame and dropped) before the block. Past the bound, or
 * once the frame is shown, the copies go. */
#define KEPT_BLOCKS_MAX 1024
#define KEPT_BYTES_MAX ((size_t)32 << 20)

static void DropKept(decoder_sys_t *sys)
{
    block_ChainRelease(sys->kept);
    sys->kept = NULL;
    sys->kept_last = &sys->kept;
    sys->kept_count = 0;
    sys->kept_bytes = 0;
}

static bool KeepsBlocks(const decoder_sys_t *sys)
{
    /* An aim at nothing (a seek that only ends libvlc's buffering) shows
     * nothing: its pictures need no references. */
    return sys->armed && sys->keep_from != INT64_MAX;
}

static void KeepBlock(decoder_sys_t *sys, const block_t *block)
{
    if (!KeepsBlocks(sys)) {
        if (sys->kept != NULL) DropKept(sys);
        return;
    }
    if (!sys->kept_whole) return;
    block_t *copy = NULL;
    if (sys->kept_count < KEPT_BLOCKS_MAX && sys->kept_bytes + block->i_buffer <= KEPT_BYTES_MAX)
        copy = block_Duplicate((block_t *)block);
    if (copy == NULL) {
        sys->kept_whole = false;
        DropKept(sys);
        return;
    }
    block_ChainLastAppend(&sys->kept_last, copy);
    sys->kept_count++;
    sys->kept_bytes += block->i_buffer;
}

static void DecodeKeptAgain(decoder_t *child, decoder_sys_t *sys)
{
    if (!KeepsBlocks(sys) || !sys->kept_whole) return;
    for (block_t *kept = sys->kept; kept != NULL; kept = kept->p_next) {
        block_t *copy = block_Duplicate(kept);
        if (copy == NULL) return;
        child->pf_decode(child, copy);
    }
}

/* ---- Copies for steps back ---- */

/* A step back would decode again from the key frame. So while the player is
 * paused the decoder keeps copies of the pictures it decodes: the last of
 * those an exact seek drops on its way to its frame, and those it queues
 * (the frame and the frames stepped through). They are pictures of their
 * own: the video output's pool is small, and holding its pictures starves
 * the decoder. The copies are one run of consecutive frames, oldest first;
 * a full run lets its oldest go. A paused exact seek to a kept frame shows
 * its copy once libvlc's owner would let a picture through (after the
 * seek's preroll blocks): its blocks from the key frame on are kept, not
 * decoded, one per picture shown, and a step past the last copy decodes
 * them first (see CatchUp). The seek reads as far as any exact seek, so
 * those blocks are there. The copies go once the player plays, at a seek
 * to a frame not kept, when the pictures' size changes and with the
 * decoder (stop, new media). */
static bool InputPaused(decoder_t *parent)
{
    return var_InheritInteger(parent, "state") == PAUSE_S;
}

static size_t PictureBytes(const picture_t *picture)
{
    size_t bytes = 0;
    for (int i = 0; i < picture->i_planes; i++)
        bytes += (size_t)picture->p[i].i_pitch * (size_t)picture->p[i].i_lines;
    return bytes;
}

static unsigned CopyCapacity(const picture_t *picture)
{
    const size_t bytes = PictureBytes(picture);
    if (bytes == 0) return 0;
    return COPIES_BYTES_MAX / bytes < COPIES_MAX ? (unsigned)(COPIES_BYTES_MAX / bytes)
                                                 : COPIES_MAX;
}

/* Whether a picture an exact seek drops on its way can still be among the
 * copies once the seek's frame comes: the seek drops up to a key frame
 * interval of them, and copying each would cost the seek a copy of every
 * picture. The aim spans one frame. */
static bool NearFrameSought(const decoder_sys_t *sys, const picture_t *picture, int64_t stamp)
{
    if (sys->keep_from == INT64_MAX) return false; /* an aim at nothing */
    const int64_t span = sys->shown_below - sys->keep_from;
    if (sys->shown_below == INT64_MAX || span <= 0) return true;
    return stamp >= sys->keep_from - (int64_t)(CopyCapacity(picture) + 1) * span;
}

/* "qora-copies" on the media player: "<count> <bytes> <first> <last>", the
 * stamps of the first and last copies (-1 when none). */
static void TellCopies(decoder_t *parent, const decoder_sys_t *sys)
{
    char text[128];
    const bool any = sys->copy_count > 0;
    snprintf(text, sizeof text, "%u %zu %" PRId64 " %" PRId64, sys->copy_count,
             sys->copy_count * sys->copy_bytes, any ? sys->copies[0].stamp : -1,
             any ? sys->copies[sys->copy_count - 1].stamp : -1);
    for (vlc_object_t *object = VLC_OBJECT(parent); object != NULL;
         object = object->obj.parent)
        if (var_Type(object, "qora-copies") != 0) {
            var_SetString(object, "qora-copies", text);
            return;
        }
}

static void DropCopies(decoder_t *parent, decoder_sys_t *sys)
{
    const bool had = sys->copy_count > 0;
    for (unsigned i = 0; i < sys->copy_count; i++) picture_Release(sys->copies[i].picture);
    sys->copy_count = 0;
    sys->copy_capacity = 0;
    sys->copy_bytes = 0;
    if (had) TellCopies(parent, sys);
}

static void DropSkipped(decoder_sys_t *sys)
{
    block_ChainRelease(sys->skipped);
    sys->skipped = NULL;
    sys->skipped_last = &sys->skipped;
    sys->skipped_count = 0;
}

/* The first copy stamped from `from` to before `below`, or NULL. */
static const struct copy *FindCopy(const decoder_sys_t *sys, int64_t from, int64_t below)
{
    for (unsigned i = 0; i < sys->copy_count; i++)
        if (sys->copies[i].stamp >= from && sys->copies[i].stamp < below)
            return &sys->copies[i];
    return NULL;
}

/* With `date` the picture's media timestamp. */
static void KeepCopy(decoder_t *parent, decoder_sys_t *sys, const picture_t *picture,
                     int64_t stamp, int64_t date)
{
    /* Pictures shown while playing are not kept: the run would have a gap.
     * Only looked for since a paused seek: the input's state is one of its
     * variables, read under its lock, and playing reads nothing. */
    if (!sys->copying) return;
    if (!InputPaused(parent)) {
        sys->copying = false;
        DropCopies(parent, sys);
        return;
    }
    if (sys->copy_count > 0 &&
        !video_format_IsSimilar(&sys->copies[0].picture->format, &picture->format))
        DropCopies(parent, sys);
    /* Kept already, or before the run (a step past it decodes from the key
     * frame again). */
    if (sys->copy_count > 0 && stamp <= sys->copies[sys->copy_count - 1].stamp) return;
    if (sys->copy_capacity == 0) sys->copy_capacity = CopyCapacity(picture);
    if (sys->copy_capacity == 0) return;
    picture_t *copy;
    if (sys->copy_count == sys->copy_capacity) {
        copy = sys->copies[0].picture;
        memmove(&sys->copies[0], &sys->copies[1], (sys->copy_count - 1) * sizeof(sys->copies[0]));
        sys->copy_count--;
    } else {
        copy = picture_NewFromFormat(&picture->format);
        if (copy == NULL) return;
    }
    picture_Copy(copy, (picture_t *)picture);
    sys->copy_bytes = PictureBytes(copy);
    sys->copies[sys->copy_count].picture = copy;
    sys->copies[sys->copy_count].stamp = stamp;
    sys->copies[sys->copy_count].date = date;
    sys->copy_count++;
    TellCopies(parent, sys);
}

/* At a flush, with `new_aim` when it read a new aim: whether the seek's
 * frame comes from a copy. */
static void ChooseCopies(decoder_t *parent, decoder_sys_t *sys, bool new_aim)
{
    DropSkipped(sys);
    sys->copy_owner_end = INT64_MIN;
    sys->copying = InputPaused(parent);
    if (!sys->copying) {
        sys->from_copies = false;
        DropCopies(parent, sys);
        return;
    }
    sys->copy_preroll_over = false;
    if (!new_aim) {
        /* The same seek's flush once more: its frame is shown again. */
        sys->copy_next = sys->keep_from;
        sys->copy_next_below = sys->shown_below;
        const struct copy *frame = FindCopy(sys, sys->copy_next, sys->copy_next_below);
        if (frame != NULL) sys->copy_frame_date = frame->date;
        return;
    }
    /* An aim at nothing shows nothing; the copies stay. */
    if (sys->armed && sys->keep_from == INT64_MAX) {
        sys->from_copies = false;
        return;
    }
    sys->from_copies = sys->armed && !sys->reads_to_end &&
                       FindCopy(sys, sys->keep_from, sys->shown_below) != NULL;
    if (!sys->from_copies) {
        DropCopies(parent, sys);
        return;
    }
    sys->armed = false;
    sys->copy_next = sys->keep_from;
    sys->copy_next_below = sys->shown_below;
    sys->copy_frame_date = FindCopy(sys, sys->copy_next, sys->copy_next_below)->date;
}

/* Queues the next copy, unless libvlc's owner would drop it (a preroll
 * block came) or may still see a preroll block: false when there is none.
 * The owner flushes the video output whenever the first picture after a
 * preroll block passes it, the picture on screen with it. Preroll blocks
 * are those presented before the seek's time, which is before the frame,
 * and with B-frames some come after blocks presented later: a copy shown
 * at the first block the owner lets through was flushed by the next
 * picture queued after such a block, the step's look-ahead, which was
 * shown at once instead of queued (the next step waited for a refill that
 * was never told). Blocks come in decoding order and none is presented
 * before it is decoded, so once one is decoded at or after the frame's
 * date no preroll block follows. */
static bool ShowCopy(decoder_t *parent, decoder_sys_t *sys)
{
    const struct copy *copy = FindCopy(sys, sys->copy_next, sys->copy_next_below);
    if (copy == NULL) return false;
    if (!sys->copy_preroll_over || sys->copy_owner_end > copy->date) return true;
    picture_t *picture = parent->pf_vout_buffer_new(parent);
    if (picture == NULL) return true;
    picture_Copy(picture, copy->picture);
    picture->date = copy->date;
    picture->b_force = false;
    sys->copy_next = copy->stamp + 1;
    sys->copy_next_below = INT64_MAX;
    sys->copy_owner_end = INT64_MIN;
    QueuePicture(parent, sys, picture, copy->stamp);
    return true;
}

/* Past the last copy: the blocks kept since the seek are decoded, from the
 * key frame, and the first picture after the last one shown is queued. */
static void CatchUp(decoder_sys_t *sys)
{
    decoder_t *child = sys->child;
    sys->from_copies = false;
    sys->armed = true;
    sys->reads_to_end = false;
    sys->keep_from = sys->copy_next;
    sys->shown_below = sys->copy_next_below;
    block_t *chain = sys->skipped;
    sys->skipped = NULL;
    sys->skipped_last = &sys->skipped;
    sys->skipped_count = 0;
    while (chain != NULL) {
        block_t *next = chain->p_next;
        chain->p_next = NULL;
        KeepBlock(sys, chain);
        child->pf_decode(child, chain);
        chain = next;
    }
}

/* A block while the copies are shown: kept for later, and the next copy
 * queued. `preroll` as libvlc's owner saw the block. */
static void FromCopies(decoder_t *parent, decoder_sys_t *sys, block_t *block, bool preroll)
{
    if (preroll)
        sys->copy_owner_end = INT64_MAX;
    else if (block->i_dts > VLC_TS_INVALID && block->i_dts < sys->copy_owner_end)
        sys->copy_owner_end = block->i_dts;
    else if (block->i_dts <= VLC_TS_INVALID && block->i_pts > VLC_TS_INVALID &&
             block->i_pts < sys->copy_owner_end)
        sys->copy_owner_end = block->i_pts;
    /* Without decoding timestamps nothing tells it: as before. */
    if (block->i_dts <= VLC_TS_INVALID || block->i_dts >= sys->copy_frame_date)
        sys->copy_preroll_over = true;
    NoteDtsOnly(sys, block);
    block_ChainLastAppend(&sys->skipped_last, block);
    if (++sys->skipped_count < KEPT_BLOCKS_MAX && ShowCopy(parent, sys)) return;
    CatchUp(sys);
}

/* libvlc asks its decoder to drain at the end of the stream by a flag that
 * the decoder clears once a drain has been decoded; a request that comes
 * while an earlier one is being decoded is cleared with it. A paused seek
 * that reads to the end stops after its one picture with its drain still
 * asked (see KeepBlock), the next seek meets that drain first, and when its
 * own reading meets the end meanwhile, its drain is lost: the last pictures
 * stay in libavcodec and a seek to one of the last frames shows nothing.
 * While a seek that reads to the end looks for its frame, a drain is asked
 * again after every drain that blocks follow, so that one comes after the
 * last block. (Asked at the flush as well, it came before the first block,
 * and on MP4 with B-frames the frame sought was then lost now and then.)
 * Each such drain costs the decoding of the kept blocks again; a local
 * file's reader is far ahead of the decoder, so more than a few mean a slow
 * source, where they stop (DRAINS_ASKED_MAX). */
#define DRAINS_ASKED_MAX 4

static void AskDrain(decoder_t *parent, decoder_sys_t *sys)
{
    if (!KeepsBlocks(sys) || !sys->reads_to_end || sys->drains_asked >= DRAINS_ASKED_MAX) return;
    sys->drains_asked++;
    input_DecoderDrain(parent);
}

static int Decode(decoder_t *parent, block_t *block)
{
    decoder_t *child = parent->p_sys->child;
    parent->p_sys->thread = vlc_thread_id();
    if (parent->p_sys->aim_to_tell != 0) {
        TellPlayer(parent, "qora-seek-read", parent->p_sys->aim_to_tell);
        parent->p_sys->aim_to_tell = 0;
    }
    QueueHeld(parent, parent->p_sys);
    child->b_frame_drop_allowed = parent->b_frame_drop_allowed;
    /* libavcodec's module drops the pictures that come out while it is fed
     * blocks marked as preroll (after every seek), and then dates the
     * pictures it keeps with their neighbours' timestamps. Unmarked, every
     * picture comes out rightly dated, and the owner still drops those
     * before the seek's target by their dates. */
    const bool preroll = block != NULL && (block->i_flags & BLOCK_FLAG_PREROLL);
    if (block != NULL) {
        LearnVideoStart(parent, parent->p_sys, block);
        NotePreroll(parent->p_sys, block);
        NoteClamped(parent->p_sys, block);
        NoteSeekLead(parent, parent->p_sys, block);
        block->i_flags &= ~BLOCK_FLAG_PREROLL;
    }
    if (parent->p_sys->from_copies) {
        if (block != NULL) {
            FromCopies(parent, parent->p_sys, block, preroll);
            return VLCDEC_SUCCESS;
        }
        /* The end of the stream while the copies are shown. */
        CatchUp(parent->p_sys);
    }
    /* After the end of the stream has drained it, libavcodec takes no
     * further blocks until it is flushed, and libvlc does not flush it when
     * a seek follows (a paused seek near the end reads to the end at once):
     * the seek's first key frame was lost and its pictures came out grey.
     * A drain left over from an earlier seek is met the same way, and the
     * blocks kept since the seek are decoded again (see KeepBlock). */
    if (block == NULL) {
        parent->p_sys->drained = true;
    } else if (parent->p_sys->drained) {
        parent->p_sys->drained = false;
        if (child->pf_flush != NULL) child->pf_flush(child);
        DecodeKeptAgain(child, parent->p_sys);
        AskDrain(parent, parent->p_sys);
    }
    if (block != NULL) {
        KeepBlock(parent->p_sys, block);
        NoteDtsOnly(parent->p_sys, block);
    }
    const bool drain = block == NULL;
    const int result = child->pf_decode(child, block);
    parent->p_sys->holding = false;
    /* The engine waits for a drain left from an earlier seek to be decoded
     * before it makes a seek that reads to the end (see AskDrain):
     * "qora-seek-drained" says which aim the decoder held. Told once the
     * drain is decoded: libvlc clears its request right after. */
    if (drain) TellPlayer(parent, "qora-seek-drained", parent->p_sys->seek_number);
    if (child->p_description != NULL && parent->p_description == NULL) {
        parent->p_description = child->p_description;
        child->p_description = NULL;
    }
    return result;
}

static void Flush(decoder_t *parent)
{
    decoder_t *child = parent->p_sys->child;
    DropHeld(parent->p_sys);
    parent->p_sys->holding = false;
    DropKept(parent->p_sys);
    parent->p_sys->kept_whole = true;
    if (child->pf_flush != NULL) child->pf_flush(child);
    parent->p_sys->dts_from_start = false;
    parent->p_sys->dts_blocks = 0;
    parent->p_sys->preroll_count = 0;
    parent->p_sys->owner_preroll_end = INT64_MIN;
    parent->p_sys->first_after_flush = true;
    parent->p_sys->output_empty = true;
    parent->p_sys->first_queued = false;
    parent->p_sys->drained = false;
    /* The video output's picture on screen goes with the flush, and its
     * pool has room for the picture kept back again. */
    vlc_mutex_lock(&parent->p_sys->lock);
    parent->p_sys->last_queued = NULL;
    parent->p_sys->spare_wanted = true;
    vlc_mutex_unlock(&parent->p_sys->lock);
    ResetClamped(parent->p_sys);
    parent->p_sys->first_block = true;
    ChooseCopies(parent, parent->p_sys, ReadFrameSeek(parent, parent->p_sys, false));
    /* A paused decoder decodes after a seek's flush only if libvlc granted
     * it a picture for the seek, and a picture the owner took after the
     * seek was asked may have used the grant up: then the engine learns
     * here that the flush is done, and from "qora-seek-read" staying behind
     * that nothing follows. Without such a picture the grant stands and a
     * decoder slow to start (a loaded machine) decodes the seek's blocks:
     * a seek made again meanwhile found the grant unused, was granted
     * none, and the picture the first seek's blocks gave used it up. */
    if (parent->p_sys->queued_across_seek)
        TellPlayer(parent, "qora-seek-flushed", parent->p_sys->seek_number);
    parent->p_sys->queued_across_seek = false;
    /* Pictures queued before a flush are about to be discarded, but a paused
     * video output may render one again meanwhile: no line for them, or a
     * seek's landing would be taken for the old picture. */
    Forget(parent);
}

static void DeleteChild(decoder_t *child)
{
    es_format_Clean(&child->fmt_in);
    es_format_Clean(&child->fmt_out);
    if (child->p_description != NULL) vlc_meta_Delete(child->p_description);
    vlc_object_release(child);
}

static int OpenDecoder(vlc_object_t *object)
{
    decoder_t *parent = (decoder_t *)object;
    if (parent->fmt_in.i_cat != VIDEO_ES) return VLC_EGENERIC;
    parent->p_sys = NULL;

    decoder_t *child = vlc_object_create(parent, sizeof(*child));
    if (child == NULL) return VLC_ENOMEM;
    es_format_Copy(&child->fmt_in, &parent->fmt_in);
    es_format_Init(&child->fmt_out, VIDEO_ES, 0);
    child->b_frame_drop_allowed = parent->b_frame_drop_allowed;
    child->pf_vout_format_update = ChildFormatUpdate;
    child->pf_vout_buffer_new = ChildBufferNew;
    child->pf_spu_buffer_new = ChildSpuBufferNew;
    child->pf_get_attachments = ChildGetAttachments;
    child->pf_get_display_date = ChildDisplayDate;
    child->pf_get_display_rate = ChildDisplayRate;
    child->pf_queue_video = ChildQueueVideo;
    child->pf_queue_cc = ChildQueueCc;
    child->p_queue_ctx = parent->p_queue_ctx;
    /* Shared, not forwarded: the wrapped decoder also calls owner functions
     * that take the decoder itself (decoder_AbortPictures at every flush)
     * and read its owner record directly. */
    child->p_owner = parent->p_owner;

    /* Hurrying skips the pictures no other picture refers to and misdates
     * the rest as above; a late picture is dropped by the video output
     * instead, with its date right. */
    var_Create(child, "avcodec-hurry-up", VLC_VAR_BOOL);
    var_SetBool(child, "avcodec-hurry-up", false);
    /* libavcodec's module tries each hardware decoder first, and each try
     * makes and drops a video output for its own picture format: a player
     * paused at its first picture (an open that pauses at a position) then
     * showed nothing. Hardware pictures also come from small pools, which a
     * paused decoder holding pictures for an exact seek would use up. */
    var_Create(child, "avcodec-hw", VLC_VAR_STRING);
    var_SetString(child, "avcodec-hw", "none");
    child->p_module = module_need(child, "video decoder", "avcodec", true);
    if (child->p_module == NULL) {
        DeleteChild(child);
        return VLC_EGENERIC;
    }
    decoder_sys_t *sys = malloc(sizeof(*sys));
    if (sys == NULL) {
        module_unneed(child, child->p_module);
        DeleteChild(child);
        return VLC_ENOMEM;
    }
    sys->child = child;
    sys->preroll = NULL;
    sys->preroll_count = 0;
    sys->owner_preroll_end = INT64_MIN;
    sys->first_after_flush = false;
    sys->drained = false;
    sys->every_picture = var_InheritBool(parent, "qora-every-picture");
    sys->output_empty = true;
    sys->first_queued = false;
    sys->thread = 0;
    vlc_mutex_init(&sys->lock);
    sys->last_queued = NULL;
    sys->told_size = 0;
    sys->spare = NULL;
    sys->spare_wanted = true;
    sys->picture_waits = 0;
    sys->seeks_asked = 0;
    es_format_Copy(&sys->output, &child->fmt_out);
    ResetClamped(sys);
    sys->start_key_date = 0;
    sys->start_key_offset = 0;
    sys->seek_number = 0; /* numbers start at 1 */
    sys->queued_across_seek = false;
    sys->armed = false;
    sys->reads_to_end = false;
    sys->drains_asked = 0;
    sys->stale_dropped = 0;
    sys->aim_to_tell = 0;
    sys->seek_lead = 0;
    sys->seek_gap = 0;
    sys->first_block = true;
    sys->holding = false;
    sys->held_count = 0;
    sys->kept = NULL;
    sys->kept_last = &sys->kept;
    sys->kept_count = 0;
    sys->kept_bytes = 0;
    sys->kept_whole = true;
    sys->dts_only = true;
    sys->dts_from_start = true;
    sys->dts_blocks = 0;
    sys->dts_first = 0;
    sys->dts_step = 0;
    sys->dts_delay = -1;
    sys->copy_count = 0;
    DropCopies(parent, sys);
    sys->skipped = NULL;
    DropSkipped(sys);
    sys->from_copies = false;
    sys->copying = false;
    sys->copy_owner_end = INT64_MIN;
    sys->copy_preroll_over = false;
    sys->copy_frame_date = INT64_MIN;
    OpenVideoStart(parent, sys);
    ReadFrameSeek(parent, sys, true);
    parent->p_sys = sys;
    FollowSeeks(parent, sys);
    /* The child may have settled its output format already. */
    es_format_Clean(&parent->fmt_out);
    es_format_Copy(&parent->fmt_out, &child->fmt_out);
    parent->i_extra_picture_buffers = child->i_extra_picture_buffers + 1;
    parent->pf_decode = Decode;
    parent->pf_flush = Flush;
    return VLC_SUCCESS;
}

static void CloseDecoder(vlc_object_t *object)
{
    decoder_t *parent = (decoder_t *)object;
    decoder_t *child = parent->p_sys->child;
    /* Waits for a call of SeekAsked under way. */
    if (parent->p_sys->seek_object != NULL)
        var_DelCallback(parent->p_sys->seek_object, "qora-seek-number", SeekAsked,
                        parent->p_sys);
    DropHeld(parent->p_sys);
    DropKept(parent->p_sys);
    DropSkipped(parent->p_sys);
    DropCopies(parent, parent->p_sys);
    /* Closed on its own thread, the decoder is loaded again for a new format
     * of the stream (a deleted one is closed by the input's thread). */
    if (parent->p_sys->every_picture && parent->p_sys->last_queued != NULL &&
        parent->p_sys->thread == vlc_thread_id())
        AwaitShown(parent, parent->p_sys->last_queued, SHOWN_WAIT);
    module_unneed(child, child->p_module);
    DeleteChild(child);
    DropSpare(parent->p_sys);
    es_format_Clean(&parent->p_sys->output);
    vlc_mutex_destroy(&parent->p_sys->lock);
    free(parent->p_sys->preroll);
    free(parent->p_sys);
    /* libvlc keeps the decoder object when it loads a decoder again, and
     * the child's opening may update the format before the new record. */
    parent->p_sys = NULL;
    Forget(parent);
}

/* ---- The filter: the line, when the video output renders the picture. ---- */

/* The engine's direct channel: a function and its context, variables of
 * the media player that owns this video output, found by inheritance. With
 * them the timestamp goes straight to the player; without them (another
 * host) it is written into the log. */
typedef void (*stamp_callback)(void *context, int64_t timestamp);

struct filter_sys_t {
    stamp_callback callback;
    void *context;
};

static picture_t *Filter(filter_t *filter, picture_t *picture)
{
    /* A paused seek whose reading meets the end of the stream before
     * libvlc has buffered its caching past the seek never ends its
     * buffering, so the input's clock keeps the reference of the seek's
     * first block. When that block is the key frame of a long group (over
     * 9 s before the picture), the picture's date is beyond the clock's
     * bound and libvlc's decoder owner passes it on undated, forced to
     * show. The video output keeps the picture it shows across a flush
     * only when it is undated, and shows it again once paused after every
     * later seek, ahead of that seek's picture. Dated as early as can be,
     * it goes with the next flush. The filter sees the very picture the
     * output keeps. */
    if (picture != NULL && picture->date <= VLC_TS_INVALID)
        picture->date = VLC_TS_INVALID + 1;
    int64_t timestamp;
    if (picture != NULL && Recall(VLC_OBJECT(filter), picture, &timestamp)) {
        if (filter->p_sys->callback != NULL)
            filter->p_sys->callback(filter->p_sys->context, timestamp);
        else
            msg_Dbg(filter, STAMP_TAG "%" PRId64, timestamp);
    }
    return picture;
}

static int OpenFilter(vlc_object_t *object)
{
    filter_t *filter = (filter_t *)object;
    /* Any chroma, unchanged: no converter may come between the decoder's
     * pictures and this filter, or the pictures would not be found. */
    if (!es_format_IsSimilar(&filter->fmt_in, &filter->fmt_out))
        return VLC_EGENERIC;
    filter_sys_t *sys = malloc(sizeof(*sys));
    if (sys == NULL)
        return VLC_ENOMEM;
    /* The video output rebuilds its filter chain now and then: two
     * variable lookups per opening. */
    sys->callback = (stamp_callback)var_InheritAddress(filter, "qora-stamp-callback");
    sys->context = var_InheritAddress(filter, "qora-stamp-context");
    filter->p_sys = sys;
    filter->pf_video_filter = Filter;
    return VLC_SUCCESS;
}

static void CloseFilter(vlc_object_t *object)
{
    free(((filter_t *)object)->p_sys);
}

vlc_module_begin()
    set_shortname("qora_stamps")
    set_description("Media timestamps of displayed pictures in the log")
    set_capability("video filter", 0)
    set_category(CAT_VIDEO)
    set_subcategory(SUBCAT_VIDEO_VFILTER)
    set_callbacks(OpenFilter, CloseFilter)
    add_shortcut("qora_stamps")
    add_submodule()
        set_description("libavcodec video decoder remembering media timestamps")
        set_capability("video decoder", 0)
        set_callbacks(OpenDecoder, CloseDecoder)
        add_shortcut("qora_stamps")
vlc_module_end()
