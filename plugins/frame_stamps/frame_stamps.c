/* The engine's companion VLC module: for every picture the video output
 * displays it writes one frame-timestamp line into libvlc's log, carrying
 * the picture's media timestamp in microseconds (the media's first frame 0).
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
#include <stdlib.h>

#include <vlc_common.h>
#include <vlc_codec.h>
#include <vlc_filter.h>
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
};

static vlc_mutex_t table_lock = VLC_STATIC_MUTEX;
static struct remembered table[REMEMBERED];
static unsigned next_free;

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
    vlc_mutex_unlock(&table_lock);
}

static bool Recall(const picture_t *picture, int64_t *timestamp)
{
    bool found = false;
    vlc_mutex_lock(&table_lock);
    for (unsigned i = 0; i < REMEMBERED && !found; i++)
        if (table[i].picture == picture) {
            *timestamp = table[i].timestamp;
            found = true;
        }
    vlc_mutex_unlock(&table_lock);
    return found;
}

static void Forget(const decoder_t *decoder)
{
    vlc_mutex_lock(&table_lock);
    for (unsigned i = 0; i < REMEMBERED; i++)
        if (table[i].decoder == decoder) table[i].picture = NULL;
    vlc_mutex_unlock(&table_lock);
}

/* ---- The decoder: libavcodec's, with every owner call passed through. ---- */

struct decoder_sys_t {
    decoder_t *child;
};

/* The child calls its owner with itself; the owner works on the decoder
 * libvlc knows, so each call is made again with the parent. */
static decoder_t *ParentOf(decoder_t *child)
{
    return (decoder_t *)child->obj.parent;
}

static int ChildFormatUpdate(decoder_t *child)
{
    decoder_t *parent = ParentOf(child);
    es_format_Clean(&parent->fmt_out);
    if (es_format_Copy(&parent->fmt_out, &child->fmt_out) != VLC_SUCCESS)
        return -1;
    parent->i_extra_picture_buffers = child->i_extra_picture_buffers;
    return parent->pf_vout_format_update != NULL ? parent->pf_vout_format_update(parent) : -1;
}

static picture_t *ChildBufferNew(decoder_t *child)
{
    decoder_t *parent = ParentOf(child);
    return parent->pf_vout_buffer_new(parent);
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

/* The one place where a picture's date is still its media timestamp: the
 * owner turns it into a clock date when it queues the picture. */
static int ChildQueueVideo(decoder_t *child, picture_t *picture)
{
    decoder_t *parent = ParentOf(child);
    if (picture->date > VLC_TS_INVALID)
        Remember(parent, picture, picture->date - VLC_TS_0);
    return parent->pf_queue_video(parent, picture);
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

static int Decode(decoder_t *parent, block_t *block)
{
    decoder_t *child = parent->p_sys->child;
    child->b_frame_drop_allowed = parent->b_frame_drop_allowed;
    const int result = child->pf_decode(child, block);
    if (child->p_description != NULL && parent->p_description == NULL) {
        parent->p_description = child->p_description;
        child->p_description = NULL;
    }
    return result;
}

static void Flush(decoder_t *parent)
{
    decoder_t *child = parent->p_sys->child;
    if (child->pf_flush != NULL) child->pf_flush(child);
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
    parent->p_sys = sys;
    /* The child may have settled its output format already. */
    es_format_Clean(&parent->fmt_out);
    es_format_Copy(&parent->fmt_out, &child->fmt_out);
    parent->i_extra_picture_buffers = child->i_extra_picture_buffers;
    parent->pf_decode = Decode;
    parent->pf_flush = Flush;
    return VLC_SUCCESS;
}

static void CloseDecoder(vlc_object_t *object)
{
    decoder_t *parent = (decoder_t *)object;
    decoder_t *child = parent->p_sys->child;
    module_unneed(child, child->p_module);
    DeleteChild(child);
    free(parent->p_sys);
    Forget(parent);
}

/* ---- The filter: the line, when the video output renders the picture. ---- */

static picture_t *Filter(filter_t *filter, picture_t *picture)
{
    int64_t timestamp;
    if (picture != NULL && Recall(picture, &timestamp))
        msg_Dbg(filter, STAMP_TAG "%" PRId64, timestamp);
    return picture;
}

static int OpenFilter(vlc_object_t *object)
{
    filter_t *filter = (filter_t *)object;
    /* Any chroma, unchanged: no converter may come between the decoder's
     * pictures and this filter, or the pictures would not be found. */
    if (!es_format_IsSimilar(&filter->fmt_in, &filter->fmt_out))
        return VLC_EGENERIC;
    filter->pf_video_filter = Filter;
    return VLC_SUCCESS;
}

vlc_module_begin()
    set_shortname("qora_stamps")
    set_description("Media timestamps of displayed pictures in the log")
    set_capability("video filter", 0)
    set_category(CAT_VIDEO)
    set_subcategory(SUBCAT_VIDEO_VFILTER)
    set_callbacks(OpenFilter, NULL)
    add_shortcut("qora_stamps")
    add_submodule()
        set_description("libavcodec video decoder remembering media timestamps")
        set_capability("video decoder", 0)
        set_callbacks(OpenDecoder, CloseDecoder)
        add_shortcut("qora_stamps")
vlc_module_end()
