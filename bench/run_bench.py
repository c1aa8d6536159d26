#!/usr/bin/env python3
"""Runs every benchmark mode of qora_bench beside its reference, several
times and alternating the two, then prints one table and writes the samples
and their summary as JSON.

Each mode runs in a process of its own (the log pipeline and the libvlc
instance are process-wide); modes that compare in one process alternate
inside it. Nothing here judges a time: the table only reports."""

import argparse
import datetime
import json
import os
import platform
import random
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

# key, what it is, unit, whether lower is better.
# Stepping clips: x264's defaults (a key frame every 250 frames), 25 fps,
# long enough for the steps after the farthest distance from the first key
# frame; tag -> (size, seconds).
STEP_CLIPS = {"1080p": ("1920x1080", 20), "2160p": ("3840x2160", 12)}
STEP_DISTANCES = (10, 120, 240)
STEP_FPS = 25

FIGURES = [
    ("log.queued.t1.cost", "log, queued, 1 thread: cost per message", "ns", True),
    ("log.queued.t4.cost", "log, queued, 4 threads: cost per message", "ns", True),
    ("log.queued.t8.cost", "log, queued, 8 threads: cost per message", "ns", True),
    ("log.queued.t1.rate", "log, queued, 1 thread: lines reaching the file", "lines/s", False),
    ("log.queued.t4.rate", "log, queued, 4 threads: lines reaching the file", "lines/s", False),
    ("log.queued.t8.rate", "log, queued, 8 threads: lines reaching the file", "lines/s", False),
    ("log.filtered.cost", "log, message dropped by the level filter", "ns", True),
    ("log.direct.cost", "log, direct mode after release: cost per message", "ns", True),
    ("route.plain", "libvlc log line, ordinary", "ns", True),
    ("route.stamp.p1", "libvlc frame-timestamp line, 1 player", "ns", True),
    ("route.stamp.p4", "libvlc frame-timestamp line, 4 players", "ns", True),
    ("route.stamp.p16", "libvlc frame-timestamp line, 16 players", "ns", True),
    ("open.first_frame", "open to first picture in memory", "ms", True),
    ("capture.handover", "capture hand-over, unlock to onVideoFrame", "ns", True),
    ("capture.cpu_per_frame", "capture while playing: CPU per frame", "us", True),
    ("capture.cpu_per_saved", "capture and save PNG: CPU per saved frame", "ms", True),
    ("fetch.wall", "fetch 3 frames at 500 ms: wall time", "ms", True),
    ("fetch.cpu", "fetch 3 frames at 500 ms: CPU time", "ms", True),
    ("stamps.cpu_per_frame", "frame stamps on: CPU per displayed frame", "us", True),
    ("stamps.share", "frame stamps on: displayed frames stamped", "%", False),
] + [row for tag in ("mp4", "mp4bf", "mkv", "mp4sound") for row in (
    ("seek.exact." + tag, "exact paused seek, " + tag + ": asked to told", "ms", True),
    ("seek.exact_share." + tag, "exact paused seek, " + tag + ": frame asked told", "%", False),
    ("seek.step." + tag, "next frame after a seek, " + tag + ": asked to told", "ms", True),
    ("seek.step_share." + tag, "next frame after a seek, " + tag + ": next frame told", "%", False),
    ("seek.framestep." + tag, "mpv's frame-step after a seek, " + tag + " (beside)", "ms", True),
    ("seek.framestep_share." + tag, "mpv's frame-step after a seek, " + tag + ": next frame", "%",
     False),
)] + [row for tag in STEP_CLIPS for row in [
    ("step.forward.%s.d%d" % (tag, d),
     "step forward, %s, %d after a key frame: asked to told" % (tag, d), "ms", True)
    for d in STEP_DISTANCES] + [
    ("step.back.%s.d%d" % (tag, d),
     "step back, %s, %d after a key frame: asked to told" % (tag, d), "ms", True)
    for d in STEP_DISTANCES] + [
    ("step.forward_share." + tag, "step forward, " + tag + ": next frame told", "%", False),
    ("step.back_share." + tag, "step back, " + tag + ": frame before told", "%", False),
]] + [
    ("scale.p1.cpu", "1 player playing: CPU", "% core", True),
    ("scale.p4.cpu", "4 players playing: CPU", "% core", True),
    ("scale.p16.cpu", "16 players playing: CPU", "% core", True),
    ("scale.p1.rss", "1 player playing: resident memory", "MiB", True),
    ("scale.p4.rss", "4 players playing: resident memory", "MiB", True),
    ("scale.p16.rss", "16 players playing: resident memory", "MiB", True),
    ("leak.rss_first", "resident memory after 20 open/stop cycles", "MiB", True),
    ("leak.rss_last", "resident memory after 400 open/stop cycles", "MiB", True),
    ("leak.slope", "growth per open/stop cycle, 20 to 400", "KiB", True),
    ("arena1.rss_last", "one malloc arena: memory after 400 cycles", "MiB", True),
    ("arena1.slope", "one malloc arena: growth per cycle, 20 to 400", "KiB", True),
    ("soak.slope", "soak, 8 players, 4 threads: memory growth after minute 2", "MB/min", True),
    ("soak.p99", "soak: p99 of all calls", "ms", True),
    ("soak.max", "soak: longest call", "ms", True),
]

REFERENCES = {
    "log": "spdlog 1.10 async file logger, same line (direct: sync logger, flush each line)",
    "route": "host's own libvlc log callback: vsnprintf, strstr, map by object id, spdlog async",
    "open": "raw libvlc: media list player, memory callbacks, format callback (RGBA)",
    "capture": "raw libvlc memory-callback receiver on the same clip (QImage::save for PNG)",
    "fetch": "ffmpeg -ss 0.5 -i clip -frames:v 3 out_%d.png",
    "stamps": "the same engine playback without the frame-stamp module",
    "seek": "mpv 0.35 --vo=null --untimed: seek absolute+exact to playback-restart (next frame: "
            "its exact seek to the next frame; its frame-step shown beside)",
    "step": "mpv 0.35 --vo=null --untimed from the same exact seek: frame-step forward, "
            "frame-back-step back",
    "scale": "the same number of raw libvlc players, memory output",
    "leak": "raw libvlc open/first frame/stop cycles on one instance",
    "arena1": "the same cycles, both with MALLOC_ARENA_MAX=1 (leaks apart from allocator caching)",
    "soak": "none (scripts/soak.sh runs it longer and prints every call)",
}


def make_media(folder):
    os.makedirs(folder, exist_ok=True)
    clip = os.path.join(folder, "clip10_640x360.mp4")
    if not os.path.exists(clip):
        subprocess.run(
            ["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
             "testsrc2=size=640x360:rate=25:duration=10", "-c:v", "libx264",
             "-preset", "veryfast", "-g", "25", "-bf", "0", "-pix_fmt", "yuv420p",
             clip + ".part.mp4"], check=True)
        os.rename(clip + ".part.mp4", clip)
    return clip


SEEK_SECONDS = 10
SEEK_FPS = 25
# Targets from the first frame to the one before the last (a step follows
# each seek), the last second included on both sides.
SEEK_END_MARGIN = 0


def make_seek_media(folder):
    """320x240 bars-like clips of 10 s at 25 fps: MP4, MP4 with two
    B-frames, the first remuxed into Matroska, and x264's defaults with an
    AAC sound track in MP4."""
    os.makedirs(folder, exist_ok=True)
    clips = {}
    for tag, bframes in (("mp4", 0), ("mp4bf", 2)):
        clip = os.path.join(folder, "seek_%s.mp4" % tag)
        if not os.path.exists(clip):
            subprocess.run(
                ["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                 "testsrc2=size=320x240:rate=%d:duration=%d" % (SEEK_FPS, SEEK_SECONDS),
                 "-c:v", "libx264", "-g", "25", "-sc_threshold", "0", "-bf", str(bframes),
                 "-pix_fmt", "yuv420p", clip + ".part.mp4"], check=True)
            os.rename(clip + ".part.mp4", clip)
        clips[tag] = clip
    clip = os.path.join(folder, "seek_mkv.mkv")
    if not os.path.exists(clip):
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", clips["mp4"],
                        "-c", "copy", clip + ".part.mkv"], check=True)
        os.rename(clip + ".part.mkv", clip)
    clips["mkv"] = clip
    # As people's files are: x264's defaults and an AAC sound track.
    clip = os.path.join(folder, "seek_mp4sound.mp4")
    if not os.path.exists(clip):
        subprocess.run(
            ["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
             "testsrc2=size=320x240:rate=%d:duration=%d" % (SEEK_FPS, SEEK_SECONDS),
             "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=%d" % SEEK_SECONDS,
             "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest",
             clip + ".part.mp4"], check=True)
        os.rename(clip + ".part.mp4", clip)
    clips["mp4sound"] = clip
    return clips


def make_step_media(folder):
    os.makedirs(folder, exist_ok=True)
    clips = {}
    for tag, (size, seconds) in STEP_CLIPS.items():
        clip = os.path.join(folder, "step_%s.mp4" % tag)
        if not os.path.exists(clip):
            subprocess.run(
                ["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                 "testsrc2=size=%s:rate=%d:duration=%d" % (size, STEP_FPS, seconds),
                 "-c:v", "libx264", "-pix_fmt", "yuv420p", clip + ".part.mp4"], check=True)
            os.rename(clip + ".part.mp4", clip)
        clips[tag] = clip
    return clips


class Mpv:
    """One paused mpv on a clip, driven over its JSON IPC."""

    def __init__(self, clip):
        self.folder = tempfile.mkdtemp(prefix="qora-bench-mpv-")
        path = os.path.join(self.folder, "ipc")
        self.process = subprocess.Popen(
            # No video output and no pacing to a display: the seek's own
            # cost, the most the engine can be held to.
            ["mpv", "--no-config", "--vo=null", "--untimed", "--ao=null", "--pause",
             "--keep-open=yes", "--hr-seek=yes", "--input-ipc-server=" + path, clip],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 15
        while not os.path.exists(path):
            if time.time() > deadline or self.process.poll() is not None:
                raise RuntimeError("mpv did not open its IPC socket")
            time.sleep(0.02)
        self.socket = socket.socket(socket.AF_UNIX)
        self.socket.connect(path)
        self.socket.settimeout(5)
        self.pending = b""
        self.number = 0
        # Loaded once its duration is known.
        while self.get("duration") is None:
            time.sleep(0.05)

    def messages(self):
        while b"\n" not in self.pending:
            self.pending += self.socket.recv(65536)
        line, self.pending = self.pending.split(b"\n", 1)
        return json.loads(line)

    def command(self, *args):
        self.number += 1
        self.socket.sendall((json.dumps({"command": list(args), "request_id": self.number})
                             + "\n").encode())
        return self.number

    def get(self, name):
        number = self.command("get_property", name)
        while True:
            message = self.messages()
            if message.get("request_id") == number:
                return message.get("data")

    def wait_event(self, name):
        while self.messages().get("event") != name:
            pass

    def wait_frame_after(self, number, timeout=5):
        """A frame step ends with no event of its own (nor a property
        change): the frame number is asked for until it passes `number`.
        Returns it."""
        deadline = time.perf_counter() + timeout
        while True:
            shown = self.get("estimated-frame-number")
            if shown is not None and shown > number:
                return shown
            if time.perf_counter() > deadline:
                raise RuntimeError("mpv's frame step did not leave frame %d" % number)

    def wait_frame_before(self, number, timeout=5):
        deadline = time.perf_counter() + timeout
        while True:
            shown = self.get("estimated-frame-number")
            if shown is not None and shown < number:
                return shown
            if time.perf_counter() > deadline:
                raise RuntimeError("mpv's frame back step did not leave frame %d" % number)

    def close(self):
        try:
            self.command("quit")
        except OSError:
            pass
        try:
            self.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.process.kill()
        shutil.rmtree(self.folder, ignore_errors=True)


def mpv_seeks(samples_file, tag, clip, seeks, seed):
    """mpv's side of the seek figures, with the engine's targets: the same
    generator would differ, so the targets are drawn alike, not equal."""
    mpv = Mpv(clip)
    rng = random.Random(seed)
    lines = []
    exact = stepped = stepped_exact = 0
    try:
        for _ in range(seeks):
            k = rng.randint(1, SEEK_SECONDS * SEEK_FPS - SEEK_END_MARGIN - 1)
            started = time.perf_counter()
            # mpv shows the first frame at or after the time: a hair before
            # frame k's first instant.
            mpv.command("seek", (k - 1) / SEEK_FPS - 0.001, "absolute+exact")
            mpv.wait_event("playback-restart")
            lines.append("seek.exact.%s ref %f" % (tag, (time.perf_counter() - started) * 1e3))
            shown = mpv.get("estimated-frame-number")
            exact += shown == k - 1
            # The engine's next frame is held to mpv's exact seek to the next
            # frame; mpv's own frame step, which keeps its decoder running,
            # is shown beside it.
            started = time.perf_counter()
            mpv.command("frame-step")
            stepped += mpv.wait_frame_after(shown) == shown + 1
            lines.append("seek.framestep.%s ref %f" % (tag, (time.perf_counter() - started) * 1e3))
            shown = mpv.get("estimated-frame-number")
            started = time.perf_counter()
            mpv.command("seek", (shown + 1) / SEEK_FPS - 0.001, "absolute+exact")
            mpv.wait_event("playback-restart")
            lines.append("seek.step.%s ref %f" % (tag, (time.perf_counter() - started) * 1e3))
            stepped_exact += mpv.get("estimated-frame-number") == shown + 1
        lines.append("seek.exact_share.%s ref %f" % (tag, 100.0 * exact / seeks))
        lines.append("seek.step_share.%s ref %f" % (tag, 100.0 * stepped_exact / seeks))
        lines.append("seek.framestep_share.%s ref %f" % (tag, 100.0 * stepped / seeks))
    finally:
        mpv.close()
    with open(samples_file, "a") as out:
        out.write("\n".join(lines) + "\n")


def mpv_steps(samples_file, tag, clip, rounds, steps):
    """mpv's side of the step figures: the same seeks, then frame-step and
    frame-back-step, each timed until the frame number changes."""
    mpv = Mpv(clip)
    lines = []
    exact = {"forward": 0, "back": 0}
    asked = 0
    walks = (("forward", "frame-step", mpv.wait_frame_after, 1),
             ("back", "frame-back-step", mpv.wait_frame_before, -1))
    try:
        for d in STEP_DISTANCES:
            for _ in range(rounds):
                mpv.command("seek", d / STEP_FPS - 0.001, "absolute+exact")
                mpv.wait_event("playback-restart")
                shown = mpv.get("estimated-frame-number")
                for walk, command, wait, direction in walks:
                    for _ in range(steps):
                        started = time.perf_counter()
                        mpv.command(command)
                        # A back step is a seek of mpv's: its restart is
                        # waited for, or the next seek would take it for its own.
                        if direction < 0:
                            mpv.wait_event("playback-restart")
                        now = wait(shown)
                        lines.append("step.%s.%s.d%d ref %f" %
                                     (walk, tag, d, (time.perf_counter() - started) * 1e3))
                        exact[walk] += now == shown + direction
                        shown = now
                asked += steps
        for walk in exact:
            lines.append("step.%s_share.%s ref %f" % (walk, tag, 100.0 * exact[walk] / asked))
    finally:
        mpv.close()
    with open(samples_file, "a") as samples:
        samples.write("".join(line + "\n" for line in lines))


class Runner:
    def __init__(self, bench, work, env_extra):
        self.bench = bench
        self.work = work
        self.samples_file = os.path.join(work, "samples.txt")
        self.logs = os.path.join(work, "stderr")
        os.makedirs(self.logs, exist_ok=True)
        self.env = dict(os.environ, QORA_BENCH_OUT=self.samples_file,
                        QORA_BENCH_SCRATCH=os.path.join(work, "scratch"), **env_extra)
        # A leftover display would let libvlc open windows; the benchmarks
        # are headless.
        self.env.pop("DISPLAY", None)
        self.failures = []
        self.count = 0

    def run(self, *args, timeout=180, env=None):
        self.count += 1
        name = "%03d-%s" % (self.count, "-".join(os.path.basename(str(a)) for a in args[:3]))
        with open(os.path.join(self.logs, name + ".txt"), "wb") as err:
            try:
                # Standard output takes the frame tracking's console lines.
                code = subprocess.run([self.bench] + [str(a) for a in args],
                                      env=dict(self.env, **(env or {})),
                                      stdout=subprocess.DEVNULL, stderr=err,
                                      timeout=timeout).returncode
            except subprocess.TimeoutExpired:
                code = "timeout"
        if code != 0:
            self.failures.append("%s: exit %s (see %s)" % (" ".join(map(str, args)), code,
                                                           os.path.join(self.logs, name + ".txt")))
        print("  ran %-60s %s" % (" ".join(map(str, args))[:60], "ok" if code == 0 else code),
              file=sys.stderr, flush=True)

    def pairs(self, repetitions, make_args, env=None):
        """Ours and the reference in separate processes, alternating which
        goes first."""
        for r in range(repetitions):
            sides = ["ours", "ref"] if r % 2 == 0 else ["ref", "ours"]
            for side in sides:
                self.run(*make_args(side), env=env)

    def samples(self):
        found = {}
        if os.path.exists(self.samples_file):
            with open(self.samples_file) as lines:
                for line in lines:
                    parts = line.split()
                    if len(parts) == 3:
                        found.setdefault(parts[0], {}).setdefault(parts[1], []).append(float(parts[2]))
        return found


def summary(values):
    if not values:
        return None
    median = statistics.median(values)
    spread = (max(values) - min(values)) / 2 / abs(median) * 100 if median else 0.0
    return {"median": median, "min": min(values), "max": max(values),
            "spread_pct": spread, "n": len(values), "samples": values}


def number(value):
    if value is None:
        return "-"
    if abs(value) >= 100000:
        return "%.3g" % value
    if abs(value) >= 100:
        return "%.0f" % value
    if abs(value) >= 10:
        return "%.1f" % value
    return "%.2f" % value


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bench", required=True, help="the qora_bench program")
    parser.add_argument("--work", required=True, help="scratch folder")
    parser.add_argument("--json", required=True, help="results file")
    parser.add_argument("--stamps-plugins", default="",
                        help="folder holding the frame-stamp module, if built")
    parser.add_argument("--quick", action="store_true", help="fewer repetitions")
    parser.add_argument("--only", default="",
                        help="comma-separated sections to run (log, routing, playback, "
                             "seeks, steps, scale, soak); all when empty")
    parser.add_argument("--soak-minutes", type=float, default=5,
                        help="length of the soak (0: none; --quick runs none)")
    options = parser.parse_args()
    sections = set(filter(None, options.only.split(",")))

    def want(section):
        return not sections or section in sections

    work = os.path.abspath(options.work)
    shutil.rmtree(os.path.join(work, "scratch"), ignore_errors=True)
    shutil.rmtree(os.path.join(work, "stderr"), ignore_errors=True)
    os.makedirs(work, exist_ok=True)
    if os.path.exists(os.path.join(work, "samples.txt")):
        os.remove(os.path.join(work, "samples.txt"))
    clip = make_media(os.path.join(work, "media"))
    runner = Runner(os.path.abspath(options.bench), work, {})
    reps = 3 if options.quick else 5
    started = time.time()

    if want("log"):
        print("log pipeline", file=sys.stderr)
        for threads in (1, 4, 8):
            runner.pairs(reps, lambda side: ("log-queued", side, threads, 20000))
        runner.pairs(reps, lambda side: ("log-filtered", side, 200000))
        runner.pairs(reps, lambda side: ("log-direct", side, 3000))

    if want("routing"):
        print("log routing", file=sys.stderr)
        for players in (1, 4, 16):
            for _ in range(2):
                runner.run("route", players, reps, 50000)

    if want("playback"):
        print("playback", file=sys.stderr)
        runner.run("first-frame", 2 * reps, clip)
        runner.run("capture-handover", reps, 200000)
        runner.run("capture", 3, clip, 3)
        runner.run("fetch", reps, clip)
        if options.stamps_plugins:
            runner.run("stamps", 3, clip, 3, options.stamps_plugins)

    if want("seeks") and options.stamps_plugins and shutil.which("mpv"):
        print("exact seeks", file=sys.stderr)
        seeks = 20 if options.quick else 50
        for tag, seek_clip in make_seek_media(os.path.join(work, "media")).items():
            for r in range(2):
                runner.run("seek", seeks, seek_clip, options.stamps_plugins, 7 + r,
                           SEEK_END_MARGIN, tag)
                try:
                    mpv_seeks(runner.samples_file, tag, seek_clip, seeks, 7 + r)
                except (OSError, RuntimeError, ValueError) as error:
                    runner.failures.append("mpv %s: %s" % (tag, error))

    if want("steps") and options.stamps_plugins and shutil.which("mpv"):
        print("frame steps", file=sys.stderr)
        rounds = 2 if options.quick else 3
        for tag, step_clip in make_step_media(os.path.join(work, "media")).items():
            for r in range(2):
                runner.run("step", rounds, step_clip, options.stamps_plugins, tag, 10,
                           *STEP_DISTANCES)
                try:
                    mpv_steps(runner.samples_file, tag, step_clip, rounds, 10)
                except (OSError, RuntimeError, ValueError) as error:
                    runner.failures.append("mpv %s: %s" % (tag, error))

    if want("scale"):
        print("scale", file=sys.stderr)
        for players in (1, 4, 16):
            runner.pairs(3, lambda side: ("scale", side, players, clip, 1500, 2500))
        runner.pairs(2, lambda side: ("cycles", side, clip, 20, 400))
        # glibc keeps freed memory per thread arena; with one arena what remains
        # of the growth is what is really kept.
        runner.pairs(2, lambda side: ("cycles", side, clip, 20, 400, 3, "arena1"),
                     env={"MALLOC_ARENA_MAX": "1"})

    soak_minutes = 0 if options.quick else options.soak_minutes
    if want("soak") and soak_minutes > 0:
        print("soak, %g minutes" % soak_minutes, file=sys.stderr)
        runner.run("soak", soak_minutes, os.path.join(work, "media"),
                   timeout=soak_minutes * 60 + 300)

    found = runner.samples()
    rows = []
    for key, label, unit, lower_better in FIGURES:
        ours = summary(found.get(key, {}).get("ours", []))
        ref = summary(found.get(key, {}).get("ref", []))
        # A reference at or below zero (no growth, no stamps) has no ratio.
        ratio = ours["median"] / ref["median"] if ours and ref and ref["median"] > 0 else None
        # How many times worse than the reference, whichever way is better.
        worse = None
        if ratio:
            worse = ratio if lower_better else 1 / ratio
        rows.append({"figure": key, "label": label, "unit": unit,
                     "lower_is_better": lower_better, "ours": ours, "ref": ref,
                     "ratio": ratio, "times_worse": worse,
                     "reference": REFERENCES[key.split(".")[0]]})

    cores = os.cpu_count()
    header = ("%-50s %-8s %10s %6s %10s %6s %7s" %
              ("figure", "unit", "ours", "±%", "reference", "±%", "ratio"))
    print()
    print("qora_sdk benchmarks, %s, %d cores (nproc), %s" %
          (platform.node(), cores, datetime.datetime.now().strftime("%Y-%m-%d %H:%M")))
    print("median of repeated runs, ± half the range as % of the median; ratio = ours / reference")
    print(header)
    print("-" * len(header))
    for row in rows:
        ours, ref = row["ours"], row["ref"]
        if ours is None and ref is None:
            print("%-50s %-8s %10s %6s %10s %6s %7s" % (row["label"], row["unit"], "n/a", "", "n/a", "", "gap"))
            continue
        print("%-50s %-8s %10s %6s %10s %6s %7s" % (
            row["label"], row["unit"],
            number(ours["median"]) if ours else "-", "%.0f" % ours["spread_pct"] if ours else "",
            number(ref["median"]) if ref else "-", "%.0f" % ref["spread_pct"] if ref else "",
            "%.2f" % row["ratio"] if row["ratio"] else "-"))
    measured = [row for row in rows if row["times_worse"]]
    if measured:
        worst = max(measured, key=lambda row: row["times_worse"])
        print("worst ratio: %s (%.1f times the reference)" % (worst["label"], worst["times_worse"]))
    seek_rows = [row for row in rows if row["figure"].startswith("seek.") and row["unit"] == "ms"
                 and (row["ours"] or row["ref"])]
    if seek_rows:
        print("worst single seek or step (ms), ours / reference:")
        for row in seek_rows:
            print("  %-48s %8s / %s" % (row["label"],
                                        number(row["ours"]["max"]) if row["ours"] else "-",
                                        number(row["ref"]["max"]) if row["ref"] else "-"))
    print("references:")
    for part, text in REFERENCES.items():
        print("  %-8s %s" % (part, text))
    for failure in runner.failures:
        print("FAILED: " + failure)
    print("took %.0f s" % (time.time() - started))

    with open(options.json, "w") as out:
        json.dump({"machine": {"host": platform.node(), "cores": cores,
                               "platform": platform.platform()},
                   "date": datetime.datetime.now().isoformat(timespec="seconds"),
                   "figures": rows, "failures": runner.failures}, out, indent=1)
    print("results: " + options.json)
    return 0


if __name__ == "__main__":
    sys.exit(main())
