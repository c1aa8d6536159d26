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
import shutil
import statistics
import subprocess
import sys
import time

# key, what it is, unit, whether lower is better.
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
]

REFERENCES = {
    "log": "spdlog 1.10 async file logger, same line (direct: sync logger, flush each line)",
    "route": "host's own libvlc log callback: vsnprintf, strstr, map by object id, spdlog async",
    "open": "raw libvlc: media list player, memory callbacks, format callback (RGBA)",
    "capture": "raw libvlc memory-callback receiver on the same clip (QImage::save for PNG)",
    "fetch": "ffmpeg -ss 0.5 -i clip -frames:v 3 out_%d.png",
    "stamps": "the same engine playback without the frame-stamp module",
    "scale": "the same number of raw libvlc players, memory output",
    "leak": "raw libvlc open/first frame/stop cycles on one instance",
    "arena1": "the same cycles, both with MALLOC_ARENA_MAX=1 (leaks apart from allocator caching)",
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
    options = parser.parse_args()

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

    print("log pipeline", file=sys.stderr)
    for threads in (1, 4, 8):
        runner.pairs(reps, lambda side: ("log-queued", side, threads, 20000))
    runner.pairs(reps, lambda side: ("log-filtered", side, 200000))
    runner.pairs(reps, lambda side: ("log-direct", side, 3000))

    print("log routing", file=sys.stderr)
    for players in (1, 4, 16):
        for _ in range(2):
            runner.run("route", players, reps, 50000)

    print("playback", file=sys.stderr)
    runner.run("first-frame", 2 * reps, clip)
    runner.run("capture-handover", reps, 200000)
    runner.run("capture", 3, clip, 3)
    runner.run("fetch", reps, clip)
    if options.stamps_plugins:
        runner.run("stamps", 3, clip, 3, options.stamps_plugins)

    print("scale", file=sys.stderr)
    for players in (1, 4, 16):
        runner.pairs(3, lambda side: ("scale", side, players, clip, 1500, 2500))
    runner.pairs(2, lambda side: ("cycles", side, clip, 20, 400))
    # glibc keeps freed memory per thread arena; with one arena what remains
    # of the growth is what is really kept.
    runner.pairs(2, lambda side: ("cycles", side, clip, 20, 400, 3, "arena1"),
                 env={"MALLOC_ARENA_MAX": "1"})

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
