/* A test-only video filter: for every picture on its way to display it writes
 * the frame-timestamp line the engine's frame tracking reads from libvlc's
 * log. Stock libvlc has no media timestamp at this point (picture dates are
 * clock dates here), so the stamp is derived from what the picture shows:
 * the frame number of a bars clip, read from the luma plane, times the frame
 * duration. A picture that is no bars frame gets no line. Pictures pass
 * through unchanged. */

#include <inttypes.h>
#include <stdlib.h>

#include <vlc_common.h>
#include <vlc_filter.h>
#include <vlc_picture.h>
#include <vlc_plugin.h>

#define BARS 16

struct filter_sys_t {
    bool readable;          /* the first plane is 8-bit luma */
    int64_t frame_duration; /* microseconds */
};

/* Mean luma of a 7x7 patch; the clip's bars are 20 px wide at 320 px. */
static int PatchMean(const plane_t *luma, int cx, int cy)
{
    int sum = 0, count = 0;
    for (int y = cy - 3; y <= cy + 3; y++) {
        if (y < 0 || y >= luma->i_visible_lines) continue;
        const uint8_t *row = luma->p_pixels + (ptrdiff_t)y * luma->i_pitch;
        for (int x = cx - 3; x <= cx + 3; x++) {
            if (x < 0 || x >= luma->i_visible_pitch) continue;
            sum += row[x];
            count++;
        }
    }
    return count > 0 ? sum / count : 128;
}

/* The frame number the bars show, or -1 when a bar is neither dark nor
 * bright or the bottom half is not mid grey (not a bars picture: a black
 * picture would otherwise read as frame 0). */
static int ReadFrameNumber(const picture_t *picture)
{
    const plane_t *luma = &picture->p[0];
    const int width = luma->i_visible_pitch;
    const int height = luma->i_visible_lines;
    if (width < 2 * BARS || height < 16) return -1;
    for (int column = 1; column <= 3; column++) {
        const int mean = PatchMean(luma, width * column / 4, height * 3 / 4);
        if (mean < 96 || mean > 160) return -1;
    }
    int number = 0;
    for (int bar = 0; bar < BARS; bar++) {
        const int mean = PatchMean(luma, (bar * 20 + 10) * width / 320, height / 4);
        if (mean > 192) number |= 1 << bar;
        else if (mean >= 64) return -1;
    }
    return number;
}

static picture_t *Filter(filter_t *filter, picture_t *picture)
{
    if (picture == NULL || !filter->p_sys->readable) return picture;
    const int number = ReadFrameNumber(picture);
    if (number >= 0)
        msg_Dbg(filter, "[Zorvikan][video_todisplay_frame_timestamp]:%" PRId64,
                number * filter->p_sys->frame_duration);
    return picture;
}

static int Open(vlc_object_t *object)
{
    filter_t *filter = (filter_t *)object;
    if (!es_format_IsSimilar(&filter->fmt_in, &filter->fmt_out))
        return VLC_EGENERIC;
    filter_sys_t *sys = malloc(sizeof(*sys));
    if (sys == NULL) return VLC_ENOMEM;
    /* Pictures are read when the first plane is 8-bit luma. Opaque hardware
     * chromas pass unread: libavcodec offers them first and libvlc sets the
     * video output up for them even where no hardware decoder exists, before
     * it falls back to software pictures (I420), which are read. Refusing
     * them would make libvlc nest converters around this filter deeper than
     * it allows. */
    const vlc_fourcc_t chroma = filter->fmt_in.video.i_chroma;
    sys->readable = chroma == VLC_CODEC_I420 || chroma == VLC_CODEC_J420 ||
                    chroma == VLC_CODEC_YV12 || chroma == VLC_CODEC_I422 ||
                    chroma == VLC_CODEC_J422 || chroma == VLC_CODEC_I444 ||
                    chroma == VLC_CODEC_J444;
    const unsigned rate = filter->fmt_in.video.i_frame_rate;
    const unsigned base = filter->fmt_in.video.i_frame_rate_base;
    sys->frame_duration = rate > 0 && base > 0 ? INT64_C(1000000) * base / rate : 40000;
    filter->p_sys = sys;
    filter->pf_video_filter = Filter;
    return VLC_SUCCESS;
}

static void Close(vlc_object_t *object)
{
    filter_t *filter = (filter_t *)object;
    free(filter->p_sys);
}

vlc_module_begin()
    set_shortname("qora_frame_stamp")
    set_description("Frame-timestamp log lines for bars test clips")
    set_capability("video filter", 0)
    set_category(CAT_VIDEO)
    set_subcategory(SUBCAT_VIDEO_VFILTER)
    set_callbacks(Open, Close)
vlc_module_end()
