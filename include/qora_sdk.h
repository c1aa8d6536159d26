/** @file
 * qora_sdk — a media-player engine for hosts that own their windows.
 *
 * The whole boundary of the library is this header: two exported functions,
 * the engine interface IMPEngine, the callback interface
 * IMPEngineEventHandler that the host implements, the result codes and the
 * records that cross the boundary. It includes no libvlc and no Qt header.
 *
 * Calling order: createQORAEngine, initialize (logging and the event
 * handler), any number of opens and media operations, mediaStop for each
 * player that is done, destroyQORAEngine. Every operation except initialize
 * also works before initialize; players opened before it have no handler.
 *
 * Conventions that hold for every operation:
 * - Texts are NUL-terminated UTF-8 byte strings. Texts passed in are read
 *   during the call only; the library copies what it keeps.
 * - A player is named by player_uuid, chosen by the host at open time and
 *   matched byte for byte (case-sensitive, no trimming).
 * - Times and positions are unsigned 64-bit milliseconds of media time,
 *   position fractions are floats from 0.0 to 1.0, frame indices are signed
 *   32-bit and start at 1.
 * - Output pointers must point to writable storage; an operation given a
 *   null one writes nothing and returns kInvalidParam (see IMPEngine).
 *   getSdkVersion's build_number may be null.
 * - One engine is called from one host thread at a time, and from the
 *   host's handlers meanwhile (IMPEngineEventHandler); different engines may
 *   be used from different threads.
 * - Besides its log (EngineConfig::log_level), the library writes a line to
 *   standard output for each frame index a player tracks.
 *
 * Record layouts are part of the interface: a 32-bit build has exactly the
 * sizes and offsets given at each record; wider pointers keep the field
 * order and natural alignment.
 */
#ifndef QORA_SDK_H
#define QORA_SDK_H

#include <stdint.h>

/** @def QORA_SDK_API
    Marks the two exported functions: exported by the library's own build
    and imported by hosts on Windows, of default visibility elsewhere. */
#if defined(_WIN32)
#include <windows.h>
#if defined(QORA_SDK_BUILD)
#define QORA_SDK_API __declspec(dllexport)
#else
#define QORA_SDK_API __declspec(dllimport)
#endif
#else
#define QORA_SDK_API __attribute__((visibility("default")))
#endif

/** 64-bit fields are 8-byte aligned in every build, also where the 32-bit ABI
   would align them to 4, so that the record layouts are the same for all
   hosts of one pointer width. */
#define QORA_ALIGN8 alignas(8)

namespace qora {

/** The native window a player draws into: an HWND on Windows, an X11 window
   id elsewhere. 0 is no window of the host's: where there is a display,
   libvlc then shows the video in a top-level window of its own (a player
   with fetch_frames shows none). Off Windows libvlc draws into X11 windows
   only: on a Wayland desktop the host's window must be an XWayland one (a
   Qt host selects Qt's xcb platform, QT_QPA_PLATFORM=xcb, before its
   QApplication; a Wayland surface gives no picture). */
#if defined(_WIN32)
typedef HWND NativeWindow;
#else
typedef uintptr_t NativeWindow;
#endif

/** Result of the engine operations. No other values are produced. */
enum ErrorCode : int32_t {
  kOk = 0,
  /** No player under that player_uuid; also a player that reports failure
     for the request, and an open that could not open the media. */
  kPlayerNotFound = 30001,
  /** An argument the operation cannot take: a null output, a required text
     or record that is null or empty, a number it refuses. Each operation
     says which. */
  kInvalidParam = 30003,
};

/** What an open does once playback starts. Other values play without
   seeking. */
enum OpenMode : int32_t {
  /** Play; seek to from_position once playing when the OpenParam is valid. */
  kOpenPlay = 0,
  /** Pause once playing; seek to from_position when the OpenParam is valid. */
  kOpenPauseAtPosition = 1,
  /** Pause once the first non-zero position is reported, then seek to
     from_position (to 0 when the OpenParam is not valid). */
  kOpenPauseAtFirstPosition = 2,
};

/** Custom play policy over a PlayParam range. */
enum PlayMode : int32_t {
  kPlayRangeOnce = 0,               /**< play the range once */
  kPlayRangeLoop = 1,               /**< loop the range loop-count times */
  kPlayRangeOnceKeepPosition = 2,   /**< once, keeping a position inside it */
  kPlayRangeLoopKeepPosition = 3,   /**< loop, keeping a position inside it */
};

/** Player states, in libvlc's numbering. */
enum PlayerState : int32_t {
  kStateIdle = 0,
  kStateOpening = 1,
  kStateBuffering = 2,
  kStatePlaying = 3,
  kStatePaused = 4,
  kStateStopped = 5,
  kStateEnded = 6,
  /** The media cannot be read (see openMediaURLWithCanvas), or its network
     source failed: nothing answers at the open, the connection is closed
     before the media's end, or it sends nothing for kSourceSilenceMs while
     the player is to play. Told through onPlayerStateChanged, with one
     critical log line naming the location and the reason; the player
     stays registered until mediaStop. */
  kStateError = 7,
};

/** How long mediaStop and destroyQORAEngine wait for libvlc to release a
   player before they return and leave the rest to a thread of the library. */
constexpr uint32_t kStopWaitMs = 1000;

/** How long a network source may send nothing, while its player is to play
   (opening, buffering or playing, neither paused nor ended) and the media
   time does not advance, before the player gives it up with kStateError.
   A mediaPlay after that tries the source again, watched the same way. */
constexpr uint32_t kSourceSilenceMs = 10000;

/** Event codes of onPlayerEvent. Codes 1 to 6 equal the state stored for the
   same event, but for the stop after a media that cannot be read, which
   keeps kStateError. */
enum PlayerEventCode : int32_t {
  /** A snapshot written; an end not believed (see mediaSetLoopCount); a
     media that cannot be read (kStateError). */
  kEventOther = 0,
  kEventOpening = 1,
  kEventBuffering = 2,
  kEventPlaying = 3,
  kEventPaused = 4,
  kEventStopped = 5,
  kEventEnded = 6, /**< end of media accepted */
  kEventTimeChanged = 7, /**< twice for each time change */
  kEventPositionChanged = 8,
  kEventMuted = 9,
  kEventUnmuted = 10,
  /** Never sent: libvlc reports parsing to the media, which the player does
     not watch. */
  kEventMediaParsedChanged = 11,
};

/** Kind of an elementary stream, in libvlc's numbering. */
enum TrackType : int32_t {
  kTrackUnknown = -1,
  kTrackAudio = 0,
  kTrackVideo = 1,
  kTrackText = 2,
};

/** The render target of a player. Only `window` is read, during the call. */
struct VideoCanvas {
  uint32_t reserved; /**< never read by the library; free for the host */
  NativeWindow window; /**< the host's window the player draws into; 0 for none */
};

/** Options of one open. 32-bit layout: 40 bytes; offsets 0 valid,
   8 from_position, 16 fetch_frames, 20 fetched_frames_count,
   24 fetched_frames_file_full_path, 28 fetched_frames_file_full_path_format,
   32 mute, 33 filter_events. */
struct OpenParam {
  bool valid;                           /**< from_position and mute apply */
  QORA_ALIGN8 uint64_t from_position;   /**< ms to start from */
  /** Decode into memory instead of a window; every frame goes to
     onVideoFrame, upright, at the size the stream has at that frame. */
  bool fetch_frames;
  /** How many frames to take: consecutive, from the first shown (with
     kOpenPlay and a valid from_position, the first at or after it, as
     fetchVideoFrames takes them). */
  uint32_t fetched_frames_count;
  /** File every frame taken is saved to, each replacing the last, in the
     image format its suffix names; may be null. Written off libvlc's video
     thread, whole or not at all; a frame that cannot be saved gets a
     critical log line. */
  const char* fetched_frames_file_full_path;
  /** Pattern with a place marker such as %1 for the frame's number in this
     capture, from 1; used when the path is null or empty; may be null.
     With neither, the frames go to onSnapshotVideoFrame. */
  const char* fetched_frames_file_full_path_format;
  bool mute; /**< with valid: mute the player as the media opens */
  /** No onPlayerEvent for this player: its filter passes only codes it was
     given, and no operation gives it any. Other handlers come as usual. */
  bool filter_events;
};

/** Range of a custom play policy; an end of 0 is none. 24 bytes: 0 valid,
   8 start, 16 end. */
struct PlayParam {
  bool valid; /**< the range is meaningful */
  QORA_ALIGN8 uint64_t start_position; /**< ms */
  QORA_ALIGN8 uint64_t end_position;   /**< ms */
};

/** View direction for 360-degree video, degrees. 16 bytes. */
struct VideoViewpoint {
  float yaw;           /**< turn around the vertical axis, -180 to 180 */
  float pitch;         /**< tilt up or down, -90 to 90 */
  float roll;          /**< turn around the view axis, -180 to 180 */
  float field_of_view; /**< width of the view, above 0 and below 180 (libvlc's default 80) */
};

/** Detail of an audio stream. 8 bytes. */
struct AudioTrack {
  uint32_t channels; /**< number of channels */
  uint32_t rate;     /**< sample rate, Hz */
};

/** Detail of a video stream. 48 bytes. */
struct VideoTrack {
  uint32_t height;         /**< picture height, pixels */
  uint32_t width;          /**< picture width, pixels */
  uint32_t sar_num;        /**< sample (pixel) aspect ratio: numerator */
  uint32_t sar_den;        /**< sample (pixel) aspect ratio: denominator */
  uint32_t frame_rate_num; /**< frame rate, frames per second: numerator */
  uint32_t frame_rate_den; /**< frame rate: denominator */
  int32_t orientation; /**< libvlc video orientation, 0 = normal */
  int32_t projection;  /**< libvlc video projection, 0 = rectangular */
  VideoViewpoint pose;     /**< initial view direction of 360-degree video */
};

/** Detail of a subtitle stream: one pointer. */
struct SubtitleTrack {
  char* encoding; /**< may be null */
};

/** One elementary stream of the current media. 32-bit layout: 40 bytes.
   Lists from mediaGetTracks belong to the caller and are given back with
   mediaReleaseTracks. */
struct MediaTrack {
  uint32_t codec;         /**< four-character code */
  uint32_t source_fourcc; /**< four-character code as found in the container */
  int32_t id;             /**< stream identifier */
  int32_t type;           /**< a TrackType; selects the detail record */
  int32_t profile;        /**< codec profile */
  int32_t level;          /**< codec level */
  /** The detail record chosen by type: audio for 0, video for 1, subtitle
     for 2; null for any other type. */
  union {
    void* detail;
    AudioTrack* audio;
    VideoTrack* video;
    SubtitleTrack* subtitle;
  };
  uint32_t bitrate;  /**< bit rate of the stream */
  char* language;    /**< may be null */
  char* description; /**< may be null */
};

/** Playback statistics. 60 bytes. The three bit rates are libvlc's values
   multiplied by 8000. */
struct MediaStats {
  int32_t read_bytes;          /**< bytes read from the input */
  float input_bitrate;         /**< input bit rate */
  int32_t demux_read_bytes;    /**< bytes read by the demuxer */
  float demux_bitrate;         /**< demuxer bit rate */
  int32_t demux_corrupted;     /**< corrupted blocks met by the demuxer */
  int32_t demux_discontinuity; /**< discontinuities met by the demuxer */
  int32_t decoded_video;       /**< video blocks decoded */
  int32_t decoded_audio;       /**< audio blocks decoded */
  int32_t displayed_pictures;  /**< pictures shown */
  int32_t lost_pictures;       /**< pictures dropped */
  int32_t played_abuffers;     /**< audio buffers played */
  int32_t lost_abuffers;       /**< audio buffers dropped */
  int32_t sent_packets;        /**< packets sent by stream output */
  int32_t sent_bytes;          /**< bytes sent by stream output */
  float send_bitrate;          /**< stream output bit rate */
};

class IMPEngineEventHandler;

/** What the host gives to initialize. Read during the call only. */
struct EngineConfig {
  /** Required: null or empty makes initialize return kInvalidParam. */
  const char* app_id;
  /** Handed to every player opened afterwards; may be null; not owned: it
     must outlive those players. */
  IMPEngineEventHandler* event_handler;
  /** Name of the folder inside log_dir that receives the daily log files
     "qora_sdk_yyyyMMdd.log"; empty or null starts no file logging (once it
     runs, it goes on, the files then straight in log_dir). One folder name
     of at most 255 bytes: a value holding a slash or a backslash, or that
     is "." or "..", makes initialize return kInvalidParam. The folder is
     created when missing, its parent is not.
     Only a regular file is written at the daily file's name: a link, a FIFO
     or a device there is left alone, and a file that cannot be written is
     reported once on standard error. */
  const char* log_folder;
  /** A directory, kept but not used by the library; empty or null keeps the
     stored one. */
  const char* config_dir;
  /** Directory holding log folders; empty or null keeps the stored one (at
     first the per-user application configuration location). */
  const char* log_dir;
  /** Which lines the log file gets: 7 none; 6 all; 3 to 5 and above 7 info
     and above; 2 warnings and above; 1 critical and fatal; 0 critical
     only; below 0 none. libvlc's messages, FFmpeg's and ALSA's (whose log
     callback and error handler the library holds while a player exists,
     in place of their output to standard error), come as critical lines
     "[VLC][level] ...". Until file logging starts, the library's messages
     go unfiltered to the process's Qt message handler (standard error by
     default); 7 holds back every message there too, so that the library
     writes nothing to standard error. The initialize call that starts file
     logging logs its own line into the file. Only what is written depends
     on the level: frame tracking works at every level. */
  int32_t log_level;
  int32_t reserved; /**< kept by the library, never read */
};

/**
 * The host's callback interface. Override only what you need: every slot
 * has an empty body.
 *
 * Threading: each player has a thread of its own and calls its handlers
 * there, one at a time, in the order things happen to it. onVideoFrame, and
 * onSnapshotVideoFrame for frames captured at an open or by
 * fetchVideoFrames, come on libvlc's video thread instead, while their
 * pixels exist, and may overlap the player's other handlers. Handlers of
 * different players may run at the same time. A handler should return
 * promptly: the player waits for it.
 * One player's handlers never start inside one another on a thread: what
 * the player has to tell while one of its handlers is under way there (for
 * instance while that handler waits for another player) is told right after
 * it returns, in order. The one exception is a synchronous snapshot's
 * onSnapshotVideoFrame, which comes on the caller's thread before
 * mediaTakeSnapshot returns, also inside a handler that asked for it.
 * Any engine operation may be called from inside any handler, for the same
 * player too, without deadlock; openMediaFileWithCanvas is refused there,
 * its dialog needing the QApplication's thread. mediaStop called there
 * returns kOk at once; the player is gone from then on, and its stop, with
 * its Stopped state, completes right after the handler returns.
 * destroyQORAEngine called there is refused with a critical log line and
 * changes nothing.
 * Texts and pixel buffers passed in are valid only during the call.
 */
class IMPEngineEventHandler {
 public:
  virtual ~IMPEngineEventHandler() {}
  /** Reserved slot: the library never calls it. */
  virtual void onReserved1() {}
  /** Reserved slot: the library never calls it. */
  virtual void onReserved2() {}

  /** After each libvlc event a player handles, unless it was opened with
     filter_events. `code` is a PlayerEventCode; `text` is always empty. */
  virtual void onPlayerEvent(const char* player_uuid, int32_t code,
                             const char* text) {
    (void)player_uuid; (void)code; (void)text;
  }
  /** Each time a player stores a state (PlayerState). extra is 0, except
     11404 with kStateError: libvlc could not make the media of an open.
     libvlc goes on reporting its buffering after the media has started to
     play: kStatePlaying is soon followed by kStateBuffering while the media
     plays on (mediaGetState reads kStatePlaying then). A host waiting for a
     state notes that it was told, as the last state told may be another. */
  virtual void onPlayerStateChanged(const char* player_uuid, int32_t state,
                                    int32_t extra) {
    (void)player_uuid; (void)state; (void)extra;
  }
  /** At each position change reported by libvlc; position in ms. */
  virtual void onPositionChanged(const char* player_uuid, uint64_t position) {
    (void)player_uuid; (void)position;
  }
  /** The frame index on screen changed: read from a displayed frame's media
     timestamp (microseconds with the frame-stamp module), or announced with
     timestamp 0 (the frame a seek asked for without the module, the last
     frame once the last play has ended). */
  virtual void onCurRenderFrameIndexChanged(const char* player_uuid,
                                            int32_t frame_index,
                                            int64_t timestamp) {
    (void)player_uuid; (void)frame_index; (void)timestamp;
  }
  /** Every frame of a player opened with fetch_frames; format is always 17
     (QImage::Format_RGBA8888), rows of width * 4 bytes; width and height are
     the upright picture's and follow the stream's size changes. */
  virtual void onVideoFrame(const char* player_uuid, const uint8_t* pixels,
                            int32_t width, int32_t height, int32_t format) {
    (void)player_uuid; (void)pixels; (void)width; (void)height; (void)format;
  }
  /** A synchronous snapshot is ready (its picture, turned as
     mediaTakeSnapshot says; never one that failed), or a captured frame has
     no file to go to. Same arguments as onVideoFrame. */
  virtual void onSnapshotVideoFrame(const char* player_uuid,
                                    const uint8_t* pixels, int32_t width,
                                    int32_t height, int32_t format) {
    (void)player_uuid; (void)pixels; (void)width; (void)height; (void)format;
  }
  /** An asynchronous snapshot is in place at file_path; value is always 0.
     Not sent for a snapshot that failed. */
  virtual void onSnapshotTaken(const char* player_uuid, const char* file_path,
                               int32_t value) {
    (void)player_uuid; (void)file_path; (void)value;
  }
  /** The last loop of a looping range (kPlayRangeLoop,
     kPlayRangeLoopKeepPosition) has ended, and the player pauses at its end
     (ms). A range played once pauses there without this call. */
  virtual void onCustomPlayFinished(const char* player_uuid,
                                    uint64_t start_position,
                                    uint64_t end_position) {
    (void)player_uuid; (void)start_position; (void)end_position;
  }
  /** A further loop of a range begins, or the media opens again after an
     accepted end (its next play of the loop count, or a mediaPlay after
     the last). */
  virtual void onAutoRepeatPlay(const char* player_uuid) { (void)player_uuid; }
};

/**
 * The engine. Obtain one with createQORAEngine, free it with
 * destroyQORAEngine. Operations that name a player return kPlayerNotFound
 * when no player is registered under player_uuid, including a null or empty
 * one, with 0 in their outputs (null for texts) unless they say the output
 * stays unwritten. Operations that write through output pointers
 * (mediaGetVolume, mediaGetTracks, mediaGetStats, ...) return kInvalidParam
 * and write nothing when one of them is null. An argument an operation
 * refuses gives kInvalidParam whether or not the player exists
 * (setupLocalVideoCanvas and mediaSetFrameIndex look for the player first).
 *
 * Exact frame seeks and steps need the companion frame-stamp module, the
 * libvlc plugin libqora_stamps_plugin in the folder qora_sdk/plugins beside
 * the library, looked for when a player is made while no other exists;
 * without it libvlc's own seeks and steps are used.
 */
class IMPEngine {
 public:
  /** Releases every player the engine still holds. */
  virtual ~IMPEngine() {}

  /* --- set-up and logging --- */

  /** Stores the settings and the handler. A non-empty log_folder starts file
     logging: the library's Qt message handler replaces the process's (the
     host's own Qt messages then go to the file too, at the same level); of
     the folders in log_dir whose names hold "qora_sdk_" (hidden ones
     aside), all but the ten last in name order are removed; a banner is
     written. kOk, or kInvalidParam for a null config, an empty app_id or a
     log_folder that is not one folder name (nothing is changed then). May
     be called again; a later call does not reach players already opened. */
  virtual ErrorCode initialize(const EngineConfig* config) = 0;
  /** Switches file logging to synchronous writing, for the whole process and
     for good: once it returns, every message that passes the level is in
     the file when its logging call returns. Nothing else changes; the
     engine stays usable. The argument is unused. */
  virtual void release(int32_t unused) = 0;
  /** Returns "1.0.0" (static text, not freed) and stores the build number
     100 unless build_number is null. */
  virtual const char* getSdkVersion(int32_t* build_number) = 0;
  /** Sets the log level (see EngineConfig::log_level) from the next message
     on. Any value is accepted. */
  virtual void setLogLevel(int32_t level) = 0;

  /* --- opening players --- */

  /** Stores another window for a registered player. Nothing is drawn into
     it: a player hands libvlc its window only when it opens, and an open
     under a registered name keeps the registered player. kOk,
     kPlayerNotFound, or kInvalidParam when canvas is null or its window is
     0. */
  virtual ErrorCode setupLocalVideoCanvas(const char* player_uuid,
                                          const VideoCanvas* canvas) = 0;
  /** Shows the modal "Load a file" dialog and opens the chosen file on the
     canvas, which may be null (window 0). Call it on the QApplication's
     thread. kOk, kInvalidParam for an empty player_uuid, kPlayerNotFound
     when cancelled, without a QApplication or off its thread, or as for
     openMediaURLWithCanvas. A player_uuid already registered keeps its
     player: the open runs on a player of its own, which tells the host
     nothing and is dropped before the call returns, and gives its result. */
  virtual ErrorCode openMediaFileWithCanvas(const char* player_uuid,
                                            const VideoCanvas* canvas,
                                            OpenMode open_mode,
                                            OpenParam open_param) = 0;
  /** Opens a local path or a network location on the canvas, which may be
     null (window 0). kOk, kInvalidParam for an empty player_uuid or a null
     open_param, kPlayerNotFound for a null or empty url or a media libvlc
     cannot make. A location that cannot be read still gives kOk: the
     player then ends in kStateError (told by onPlayerStateChanged, read by
     mediaGetState, kept through the stop that follows; a critical log line
     names the location and libvlc's reason), with duration, fps and frame
     count 0, and is not restarted. A player_uuid
     already registered: as for openMediaFileWithCanvas. */
  virtual ErrorCode openMediaURLWithCanvas(const char* player_uuid,
                                           const char* url,
                                           const VideoCanvas* canvas,
                                           OpenMode open_mode,
                                           const OpenParam* open_param) = 0;
  /** Extracts fetched_frames_count consecutive frames, from the first at or
     after position_ms of the video's own time, which counts from its first
     picture (a Matroska or WebM file's video can start after its sound; in
     MPEG-TS from the first key frame at or after the position),
     into the file path, or into numbered files of the pattern, or (with
     neither) hands them to onSnapshotVideoFrame, through a hidden player
     opened with filter_events and without sound (no audio track is
     decoded, no audio output opened). Returns once the frames taken within
     one second are saved (20 s at most). With stop_after_fetch that player
     is then stopped and the frames that have not come are not captured;
     without it, it plays on under its name, taking them as they come, until
     mediaStop (a made name shows only in its handler calls). player_uuid
     may be null or empty (a name is made); a name in use is refused
     (kInvalidParam, a critical log line): a fetch never touches a player it
     did not make. kInvalidParam for an empty url; kPlayerNotFound when the
     open fails, and, with stop_after_fetch and a critical log line, when
     fewer frames than asked were saved (or handed over); else kOk (without
     stop_after_fetch the frames may still come). */
  virtual ErrorCode fetchVideoFrames(const char* url, uint64_t position_ms,
                                     uint32_t fetched_frames_count,
                                     const char* fetched_frames_file_full_path,
                                     const char* fetched_frames_file_full_path_format,
                                     const char* player_uuid,
                                     bool stop_after_fetch) = 0;

  /* --- transport --- */

  /** Starts or resumes playback (nothing changes while it plays). kOk for
     any registered player. */
  virtual ErrorCode mediaPlay(const char* player_uuid) = 0;
  /** Plays the range of play_param under play_mode, from its start unless a
     keep-position mode finds the position inside it. */
  virtual ErrorCode mediaPlayWithCustomPolicy(const char* player_uuid,
                                              PlayMode play_mode,
                                              const PlayParam* play_param) = 0;
  /** Sets the range and mode without starting playback. A null play_param,
     here and above, leaves no range. */
  virtual ErrorCode mediaSetCustomPlayPolicy(const char* player_uuid,
                                             PlayMode play_mode,
                                             const PlayParam* play_param) = 0;
  /** Shows the next frame and stays paused (a playing player pauses). With
     the companion frame-stamp module, while paused, each call shows the
     frame after the one before, also the first after a frame seek or a
     pause, at the cost of decoding one frame: steps asked faster than they
     can be shown (a held key) are queued, each frame is shown and told in
     turn, and the last one asked stays on screen; steps asked at the last
     frame do nothing. A seek, a pause, a play or a stop drops the steps not
     yet made; a play goes on from the frame on screen. Otherwise libvlc's
     own step. kOk, or kPlayerNotFound; returns before the frame is shown.
     A step back is mediaSetFrameIndex(current - 1). */
  virtual ErrorCode mediaPlayNextFrame(const char* player_uuid) = 0;
  /** How many plays of the media, or of a looping range, are still to come,
     the current one included: 1 at first, below 1 as 1. Each end of media
     counts one play; after the last the last picture stays, the player
     stops and the host is told the last frame. An end reported more than
     2 s before the length is not believed (kEventOther; libvlc starts the
     media again), unless it is the third such end in a row. */
  virtual ErrorCode mediaSetLoopCount(const char* player_uuid,
                                      int32_t loop_count) = 0;
  /** Pauses a playing player, also one whose mediaPlay or open libvlc has
     not carried out yet (a paused one stays as it is); then seeks to
     frame_index unless it is -1, or, with snap_to_rendered_frame, to the
     frame on screen, as mediaSetFrameIndex does (a seek it refuses leaves
     the pause alone). kOk whatever the seek gives. */
  virtual ErrorCode mediaPause(const char* player_uuid, int32_t frame_index,
                               bool snap_to_rendered_frame) = 0;
  /** Stops the player and removes it; the player_uuid is free again at
     once (a new player may be opened under it). Returns once the Stopped
     state has been delivered and the frames a capture has taken are saved,
     or after about a second (kStopWaitMs) when libvlc's stop is not done by
     then (its reader waits on a network source that does not answer): the
     stop then completes on a thread of the library, and no handler of that
     player is called after the return. Called from inside a handler: at
     once, and the stop follows the handler. */
  virtual ErrorCode mediaStop(const char* player_uuid) = 0;

  /* --- audio --- */

  /** libvlc reports nothing back: kOk for any player that has opened. */
  virtual ErrorCode mediaMute(const char* player_uuid, bool mute) = 0;
  /** The output stays unwritten without a player (kPlayerNotFound) and when
     libvlc cannot tell the state (kOk). */
  virtual ErrorCode mediaGetMute(const char* player_uuid, bool* mute) = 0;
  /** -1 while libvlc has no audio output. */
  virtual ErrorCode mediaGetVolume(const char* player_uuid,
                                   int32_t* volume) = 0;
  /** kPlayerNotFound also when libvlc refuses the volume. */
  virtual ErrorCode mediaSetVolume(const char* player_uuid,
                                   int32_t volume) = 0;

  /* --- position and timing --- */

  /** The current position, ms. */
  virtual ErrorCode mediaGetPosition(const char* player_uuid,
                                     uint64_t* position) = 0;
  /** No seek, and still kOk, while the length is not known. */
  virtual ErrorCode mediaSetPosition(const char* player_uuid,
                                     uint64_t position) = 0;
  /** The current position as a fraction of the length, 0 to 1. */
  virtual ErrorCode mediaGetPositionPercentage(const char* player_uuid,
                                               float* percentage) = 0;
  /** Fractions outside 0 to 1 are clamped by libvlc; kInvalidParam, and no
     seek, for NaN or an infinite one. */
  virtual ErrorCode mediaSetPositionPercentage(const char* player_uuid,
                                               float percentage) = 0;
  /** The length of the media, ms; 0 while it is not known. */
  virtual ErrorCode mediaGetDuration(const char* player_uuid,
                                     uint64_t* duration) = 0;
  /** Frame index (from 1) of the current position; frames count from the
     video's first picture, wherever its timestamps start (MPEG-TS and HLS
     segments start at the muxer's clock, 1.4 s for ffmpeg). 0 for a live
     stream, which has no length (kOk). */
  virtual ErrorCode mediaGetFrameIndex(const char* player_uuid,
                                       int32_t* frame_index) = 0;
  /** Seeks to a frame. With the companion frame-stamp module the frame
     itself is shown, paused or playing, the last one included, and the host
     is told it through onCurRenderFrameIndexChanged once it is on screen.
     Without the module the seek is libvlc's, aimed half a millisecond into
     the frame in MP4 (whose reader shows the frame before one whose first
     instant is sought): it shows the frame, except with B-frames, where it
     lands a frame or more early; within about 50 ms the host is told the
     frame asked unless it already was; the last frame's seek is one to
     the end, which ends the media (mediaSetLoopCount). An index above the
     frame count seeks beyond the end, and the frame the host is told is
     the last one, never an index above the count. kInvalidParam, and no seek, for an
     index below 1 or while the frame count is 0 (length or frame rate not
     known yet, or a live stream, which has no length: its frame seeks are
     all refused so, with a log line). On an HLS VOD the seek is that of
     libvlc's HLS reader, which lands on the frame asked less exactly than
     on a file; the frame shown is told as it is.
     Steps back (the module, paused): the player keeps copies of the
     pictures it decoded before the frame on screen since a paused frame
     seek, those the seek decodes on its way to its frame and the frames
     stepped through after it (after a pause from playing, the first step
     back is an ordinary seek and begins them), at
     most 32 pictures and at most 128 MB per player, whichever is less
     (the oldest go first). A seek to a kept frame, such as a step back to
     current - 1, is shown from its copy without decoding from the key
     frame, and steps forward from there show the next copies; the first
     step past the last copy decodes from the key frame once. A seek to a
     frame not kept decodes as any seek and keeps the pictures on its way.
     A step back asked while the one before is not yet shown (a held key)
     waits for it: each frame is shown and told in turn, and the last one
     asked stays on screen. The copies are freed at a stop, when the
     pictures' size changes, when the media changes and once the player
     plays again. */
  virtual ErrorCode mediaSetFrameIndex(const char* player_uuid,
                                       int32_t frame_index) = 0;
  /** Index of the frame last seen on screen, as the displayed frames'
     timestamps give it (with the frame-stamp module); frames only announced
     to onCurRenderFrameIndexChanged do not change it; 0 before the first
     such frame. */
  virtual ErrorCode mediaGetCurRenderFrameIndex(const char* player_uuid,
                                                int32_t* frame_index) = 0;
  /** The video's number of frames: for a local AVI file the count its
     headers give (libvlc's AVI length is in whole seconds), else how long
     the video lasts times the frame rate, less the rounding of both (up to
     2 ms' worth of frames). How long it lasts is the media's length, less,
     in a local Matroska or WebM file, where its video starts (read from the
     file's headers: the video can start after the sound). Where the length
     runs on past the video's last frame by more than that (a longer sound
     track), and before the video's start in a Matroska or WebM stream read
     over a network, the count includes it. 0 while the length or the frame
     rate is not known, and for a live stream, which has no length (kOk all
     the same). */
  virtual ErrorCode mediaGetFrameCount(const char* player_uuid,
                                       int32_t* frame_count) = 0;
  /** 0 until the video track is read (and for media without video). Where
     the container gives no frame rate (HLS: neither its playlist nor its
     MPEG-TS segments do), the rate the video stream itself gives, read with
     the companion frame-stamp module once the stream's decoder has set up
     its pictures: the call waits for it at most 500 ms after the open.
     29.97 when neither gives one. */
  virtual ErrorCode mediaGetFps(const char* player_uuid, float* fps) = 0;
  /** The playback rate; 1 is normal speed. */
  virtual ErrorCode mediaGetRate(const char* player_uuid, float* rate) = 0;
  /** kPlayerNotFound also when libvlc refuses the rate; kInvalidParam, and
     the rate unchanged, for 0, NaN or an infinite rate. */
  virtual ErrorCode mediaSetRate(const char* player_uuid, float rate) = 0;

  /* --- snapshots and video --- */

  /** Writes a PNG snapshot of video output `num` to file_path (width and
     height 0 keep the video's size, one of them 0 its proportions),
     replacing a file there only with the whole new picture. The picture is
     as the video is stored, turned upright only for the right-top
     orientation (6). sync: waits for the picture (1.2 s at most) and hands
     its pixels to onSnapshotVideoFrame before returning. Otherwise returns
     once libvlc has the request, and onSnapshotTaken announces the file
     once it is in place (given up after 1.2 s). kPlayerNotFound when the
     snapshot fails: no player or video output, file_path a folder or in a
     folder that is missing or cannot be written, or (sync) no picture in
     time; an asynchronous one that fails after kOk is only logged. A failed
     snapshot sends nothing and leaves file_path as it was. kInvalidParam
     for a null or empty file_path. */
  virtual ErrorCode mediaTakeSnapshot(const char* player_uuid,
                                      const char* file_path, bool sync,
                                      uint32_t width, uint32_t height,
                                      uint32_t num) = 0;
  /** Both outputs 0 on failure. */
  virtual ErrorCode mediaGetVideoSize(const char* player_uuid, uint32_t* width,
                                      uint32_t* height, uint32_t num) = 0;
  /** Text owned by the player, valid until the next call of the same
     operation for the player or its destruction; null when none. */
  virtual const char* mediaGetVideoAspectRatio(const char* player_uuid) = 0;
  /** Sets the aspect ratio the video is shown with, such as "16:9"; null
     gives back the video's own. kPlayerNotFound also before the player has
     a libvlc media player. */
  virtual ErrorCode mediaSetVideoAspectRatio(const char* player_uuid,
                                             const char* aspect_ratio) = 0;
  /** Same ownership as mediaGetVideoAspectRatio. */
  virtual const char* mediaGetVideoCropGeometry(const char* player_uuid) = 0;
  /** Sets libvlc's crop geometry, such as "16:9" or "640x360+0+60"; null
     crops nothing. kPlayerNotFound as for mediaSetVideoAspectRatio. */
  virtual ErrorCode mediaSetVideoCropGeometry(const char* player_uuid,
                                              const char* crop_geometry) = 0;
  /** The scale factor of the video; 0 when it fits the window. */
  virtual ErrorCode mediaGetVideoScale(const char* player_uuid,
                                       float* scale) = 0;
  /** Sets the scale factor of the video; 0 fits it to the window.
     kPlayerNotFound as for mediaSetVideoAspectRatio. */
  virtual ErrorCode mediaSetVideoScale(const char* player_uuid,
                                       float scale) = 0;
  /** Sets the view direction of 360-degree video, replacing it when
     absolute, else adding to it. kPlayerNotFound also when libvlc refuses
     it. */
  virtual ErrorCode mediaUpdateVideoViewpoint(const char* player_uuid,
                                              VideoViewpoint viewpoint,
                                              bool absolute) = 0;

  /* --- media information --- */

  /** A list of *count track pointers allocated for the caller; give it back
     with mediaReleaseTracks. With count 0 the list output is not written. */
  virtual ErrorCode mediaGetTracks(const char* player_uuid,
                                   MediaTrack*** tracks, uint32_t* count) = 0;
  /** Frees a list from mediaGetTracks, once, with its count. */
  virtual void mediaReleaseTracks(MediaTrack** tracks, uint32_t count) = 0;
  /** libvlc's constant text for the codec (not freed); empty for a codec
     libvlc does not know, never null. Needs no player. */
  virtual const char* mediaGetCodecDescription(TrackType type,
                                               uint32_t codec) = 0;
  /** The output is untouched on failure. */
  virtual ErrorCode mediaGetStats(const char* player_uuid,
                                  MediaStats* stats) = 0;
  /** libvlc's present state of the player, a PlayerState. After the last
     play it reads kStateEnded, though onPlayerStateChanged told
     kStateStopped after kStateEnded. */
  virtual ErrorCode mediaGetState(const char* player_uuid, int32_t* state) = 0;
  /** The current range of the custom play policy. */
  virtual ErrorCode mediaGetPlayParam(const char* player_uuid,
                                      PlayParam* play_param) = 0;
};

}  // namespace qora

extern "C" {
/** A new engine with no players and no handler; the caller owns it. */
QORA_SDK_API qora::IMPEngine* createQORAEngine();
/** Deletes *engine (releasing its players) and sets it to null. Does nothing
   when engine or *engine is null, and, with a critical log line, when called
   from inside any handler the library calls, of this engine or another.
   Returns within about a second (kStopWaitMs) whatever the players'
   sources do: players libvlc has not released by then are finished on
   threads of the library and call no handler after the return, so the
   handler may be deleted then. The process's exit waits up to 5 s for such
   players; one still blocked by its source then ends with the process. */
QORA_SDK_API void destroyQORAEngine(qora::IMPEngine** engine);
}

#endif  // QORA_SDK_H
