#!/usr/bin/env python3
"""Times velmoria-photos against the floor and against what users would otherwise run.

Usage: bench/run.py [--photos N] [--rounds R] [--build DIR] [--release-only]

Builds the tool and the floor (bench/floor.cpp) in Release, makes N saved photos (default 500)
and times, in one run, the commands below, alternating them pair by pair and quoting medians:
the tool, the floor, ImageMagick's mogrify, a Pillow batch script, and on 100 photos a per-file
ImageMagick convert loop. Then peak memory at 100 and 2,000 photos, and start-up on an empty
folder; and the self-contained release program (scripts/build-opencv's static OpenCV) against
the Debian-linked one: start-up, peak memory and time over 100 photos, and whether their pictures
are the same bytes. Every command is held to one core (taskset -c 0), where the tool finds one
core to use and makes every picture on its one thread. Needs Debian's imagemagick, python3-pil
and time.
"""
import argparse
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
# Debian's own binaries, whatever else PATH holds.
MOGRIFY = "/usr/bin/mogrify"
CONVERT = "/usr/bin/convert"
PYTHON = "/usr/bin/python3"
# Peak memory from a process of its own: a child forked from this Python keeps Python's size as
# its high-water mark across exec (about 16 MiB), which would hide a smaller program's.
TIME = "/usr/bin/time"
IM_RAW = ["-size", "256x256+228", "-depth", "8"]
IM_SCALE = ["-filter", "Catrom", "-resize", "320x228!"]
ONE_CORE = ["taskset", "-c", "0"]


def build(build_dir):
    subprocess.run(["cmake", "-S", ROOT, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
                    "-DVELMORIA_BUILD_BENCH=ON", "-DVELMORIA_BUILD_TESTS=OFF"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "-j", str(os.cpu_count()), "--target",
                    "velmoria-photos", "velmoria-floor", "unpack_benchmark"],
                   check=True, stdout=subprocess.DEVNULL)


def build_self_contained(build_dir):
    opencv = subprocess.run([ROOT / "scripts" / "build-opencv", "linux"], check=True,
                            stdout=subprocess.PIPE, text=True).stdout.strip()
    subprocess.run(["cmake", "-S", ROOT, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
                    "-DVELMORIA_SELF_CONTAINED=ON", "-DVELMORIA_BUILD_TESTS=OFF",
                    f"-DOpenCV_DIR={opencv}/lib/cmake/opencv4"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "-j", str(os.cpu_count()), "--target",
                    "velmoria-photos"], check=True, stdout=subprocess.DEVNULL)


def make_photos(folder, count, suffix=""):
    subprocess.run([sys.executable, ROOT / "bench" / "make_photos.py", folder, str(count)],
                   check=True)
    if suffix:
        for photo in pathlib.Path(folder).iterdir():
            photo.rename(photo.with_name(photo.name + suffix))


def clear_pictures(folder):
    for picture in pathlib.Path(folder).glob("*.bmp"):
        picture.unlink()


def run(command, folder=None):
    """Runs a command with no input and output discarded; returns (wall s, cpu s, peak KiB)."""
    if folder is not None:
        clear_pictures(folder)
    start = time.perf_counter()
    child = subprocess.Popen([*ONE_CORE, *command], stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    seconds = time.perf_counter() - start
    if status != 0:
        sys.exit(f"failed ({status}): {command}")
    return seconds, usage.ru_utime + usage.ru_stime, usage.ru_maxrss


def peak_kib(command, folder):
    """The peak resident memory of one run, in KiB, as GNU time measures its own child."""
    clear_pictures(folder)
    with tempfile.NamedTemporaryFile("r") as report:
        subprocess.run([TIME, "-f", "%M", "-o", report.name, *ONE_CORE, *command], check=True,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        return int(report.read().split()[-1])


def alternate(commands, rounds):
    """commands: name -> (argv, folder). Runs them in turn, rotating the order each round, and
    returns name -> (median wall seconds, median cpu seconds)."""
    walls = {name: [] for name in commands}
    cpus = {name: [] for name in commands}
    names = list(commands)
    for r in range(rounds):
        for name in names[r % len(names):] + names[:r % len(names)]:
            argv, folder = commands[name]
            wall, cpu, _ = run(argv, folder)
            walls[name].append(wall)
            cpus[name].append(cpu)
    return {name: (statistics.median(walls[name]), statistics.median(cpus[name]))
            for name in commands}


def table(title, medians, count):
    ours_wall, ours_cpu = medians["velmoria-photos"]
    print(f"\n{title}")
    print(f"{'command':<18}{'ms/photo':>10}{'time / ours':>13}{'cpu / ours':>12}")
    for name, (wall, cpu) in medians.items():
        print(f"{name:<18}{1000 * wall / count:>10.3f}{wall / ours_wall:>13.2f}"
              f"{cpu / ours_cpu:>12.2f}")


def compare_releases(tool, release, scratch, empty, rounds):
    """The self-contained program against the Debian-linked one, side by side."""
    builds = {"Debian-linked": tool, "self-contained": release}
    pair = {name: scratch / f"{name}-100" for name in builds}
    for folder in pair.values():
        make_photos(folder, 100)
    release_startup = alternate({name: ([program, str(empty)], None)
                                 for name, program in builds.items()}, 31)
    release_time = alternate({name: ([program, str(pair[name])], pair[name])
                              for name, program in builds.items()}, rounds)
    release_memory = {name: max(peak_kib([program, str(pair[name])], pair[name])
                                for _ in range(3)) for name, program in builds.items()}
    same = all((pair["Debian-linked"] / p.name).read_bytes() == p.read_bytes()
               for p in pair["self-contained"].glob("*.bmp"))
    return builds, release_startup, release_time, release_memory, same


def print_releases(builds, release_startup, release_time, release_memory, same):
    print("\nDebian-linked against self-contained program (medians, alternating)")
    print(f"{'build':<18}{'start-up ms':>12}{'100 photos s':>14}{'peak MiB':>10}")
    for name in builds:
        print(f"{name:<18}{1000 * release_startup[name][0]:>12.1f}"
              f"{release_time[name][0]:>14.3f}{release_memory[name] / 1024:>10.1f}")
    ratio = release_startup["self-contained"][0] / release_startup["Debian-linked"][0]
    print(f"start-up, self-contained / Debian-linked: {ratio:.3f}")
    print(f"pictures byte for byte the same: {same}")


def release_only(args):
    build(args.build)
    build_self_contained(args.build + "-self-contained")
    tool = str(pathlib.Path(args.build) / "velmoria-photos")
    release = str(pathlib.Path(args.build + "-self-contained") / "velmoria-photos")
    with tempfile.TemporaryDirectory(prefix="velmoria-bench-") as scratch:
        scratch = pathlib.Path(scratch)
        empty = scratch / "empty"
        empty.mkdir()
        releases = compare_releases(tool, release, scratch, empty, args.rounds)
    print_releases(*releases)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--photos", type=int, default=500)
    parser.add_argument("--rounds", type=int, default=11)
    parser.add_argument("--build", default=str(ROOT / "build" / "bench"))
    parser.add_argument("--release-only", action="store_true",
                        help="only the self-contained program against the Debian-linked one")
    args = parser.parse_args()
    if not os.path.exists(TIME):
        sys.exit(f"{TIME} is missing: apt-get install time")
    if args.release_only:
        release_only(args)
        return
    for tool in (MOGRIFY, CONVERT, PYTHON, TIME):
        if not os.path.exists(tool):
            sys.exit(f"{tool} is missing: apt-get install imagemagick python3-pil time")

    build(args.build)
    build_self_contained(args.build + "-self-contained")
    tool = str(pathlib.Path(args.build) / "velmoria-photos")
    release = str(pathlib.Path(args.build + "-self-contained") / "velmoria-photos")
    floor = str(pathlib.Path(args.build) / "velmoria-floor")
    n = args.photos

    with tempfile.TemporaryDirectory(prefix="velmoria-bench-") as scratch:
        scratch = pathlib.Path(scratch)
        folders = {name: scratch / name for name in ("tool", "floor", "mogrify", "pillow")}
        for name, folder in folders.items():
            make_photos(folder, n, ".rgb" if name == "mogrify" else "")
        mogrify_inputs = sorted(str(p) for p in folders["mogrify"].glob("*.rgb"))
        tool_run = ([tool, str(folders["tool"])], folders["tool"])
        # The figure that matters, measured in pairs of its own.
        against_floor = alternate({
            "velmoria-photos": tool_run,
            "floor": ([floor, str(folders["floor"])], folders["floor"]),
        }, args.rounds)
        against_peers = alternate({
            "velmoria-photos": tool_run,
            "mogrify": ([MOGRIFY, *IM_RAW, *IM_SCALE, "-format", "bmp", *mogrify_inputs],
                        folders["mogrify"]),
            "pillow": ([PYTHON, str(ROOT / "bench" / "pillow_convert.py"),
                        str(folders["pillow"])], folders["pillow"]),
        }, args.rounds)

        small = {name: scratch / f"{name}-100" for name in ("tool", "loop")}
        for folder in small.values():
            make_photos(folder, 100)
        loop = ("for f in \"$1\"/*; do " + CONVERT + " " + " ".join(IM_RAW) +
                " rgb:\"$f\" " + " ".join(IM_SCALE[:3]) + " '320x228!' \"$f.bmp\"; done")
        against_loop = alternate({
            "velmoria-photos": ([tool, str(small["tool"])], small["tool"]),
            "convert loop": (["bash", "-c", loop, "loop", str(small["loop"])], small["loop"]),
        }, max(3, args.rounds // 2))

        memory = {}
        for count in (100, 2000):
            folder = scratch / f"memory-{count}"
            make_photos(folder, count)
            for name, program in (("velmoria-photos", tool), ("floor", floor)):
                memory[(name, count)] = max(peak_kib([program, str(folder)], folder)
                                            for _ in range(3))

        empty = scratch / "empty"
        empty.mkdir()
        startup = alternate({"velmoria-photos": ([tool, str(empty)], None),
                             "floor": ([floor, str(empty)], None)}, 31)

        releases = compare_releases(tool, release, scratch, empty, args.rounds)

    table(f"{n} photos, medians of {args.rounds} alternating pairs", against_floor, n)
    table(f"{n} photos, medians of {args.rounds} alternating rounds", against_peers, n)
    table("100 photos", against_loop, 100)
    print("\npeak memory (MiB)")
    for (name, count), kib in memory.items():
        print(f"{name:<18}{count:>6} photos {kib / 1024:>8.1f}")
    print("\nstart-up on an empty folder (ms, median of 31)")
    for name, (wall, _) in startup.items():
        print(f"{name:<18}{1000 * wall:>10.1f}")
    print(f"velmoria-photos / floor: {startup['velmoria-photos'][0] / startup['floor'][0]:.3f}")
    print_releases(*releases)


if __name__ == "__main__":
    main()
