#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Times dsphdr against the copy floor and srec_cat on two generated images.

Builds a Release dsphdr and the benchmark's romgen (which only hard-links
pre-made images, so that its own cost stays out), generates a full-memory
image and a large one, then measures with hyperfine and /usr/bin/time:

  romgen the benchmark's romgen alone: the share of the tool's figure that
         starting the utility takes
  tool   dsphdr <base>, the benchmark's romgen first on PATH
  floor  cat of the image to a file, then cat of the produced header to a file
  peer   srec_cat converting the same records to a 16-bit C array

and prints the medians, the ratios tool/floor and peer/tool, and the peak
resident set size of tool and peer. Then it counts, with callgrind, the
instructions of dsphdr converting two full-memory images (program and data)
and of dsphdr-info reading the two headers back, which are mostly process
start-up at that size and so better counted than timed.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
from pathlib import Path

import make_image

REPO = Path(__file__).resolve().parent.parent


def run(command, **kwargs):
    return subprocess.run(command, check=True, **kwargs)


def build(build_dir):
    run(["cmake", "-S", str(REPO), "-B", str(build_dir), "-DCMAKE_BUILD_TYPE=Release",
         "-DDSPHDR_BUILD_TESTS=OFF", "-DDSPHDR_BUILD_BENCH=ON", "-DDSPHDR_WARNINGS_AS_ERRORS=ON"],
        stdout=subprocess.DEVNULL)
    run(["cmake", "--build", str(build_dir), "--parallel"], stdout=subprocess.DEVNULL)
    return build_dir / "dsphdr", build_dir / "dsphdr-info", build_dir / "bench-romgen"


def make_images(work, name, records, full_data=False):
    """Generates the images once per record count; returns the base name.
    The data image holds the end record alone, or with full_data the same
    records as the program image."""
    base = f"{name}{records}"
    for path, byte_addresses in ((work / f"{base}.i00.src", False),
                                 (work / f"{base}.hex", True)):
        if not path.exists():
            print(f"generating {path.name} ({records} records)", flush=True)
            make_image.write_image(path.with_suffix(".tmp"), records, byte_addresses)
            path.with_suffix(".tmp").rename(path)
    data = (work / f"{base}.i00.src").read_bytes() if full_data else make_image.END_RECORD
    (work / f"{base}.i10.src").write_bytes(data)
    return base


def hyperfine_median(work, env, command, prepare, warmup, runs, shell):
    """Runs command under hyperfine, through the shell or not, with prepare
    before each run; returns its median in seconds."""
    export = work / "hyperfine.json"
    options = [] if shell else ["--shell=none"]
    result = subprocess.run(
        ["hyperfine", *options, "--style", "none", "--prepare", prepare, "--warmup", str(warmup),
         "--min-runs", str(runs), "--export-json", str(export), command],
        cwd=work, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        sys.exit(f"bench: hyperfine failed on {command}\n{result.stderr}")
    return json.loads(export.read_text())["results"][0]["median"]


def peak_rss_kib(work, env, command):
    """The maximum resident set size of command and its children, in KiB."""
    report = work / "time.txt"
    run(["/usr/bin/time", "-f", "%M", "-o", str(report), "sh", "-c", command], cwd=work, env=env)
    return int(report.read_text().split()[-1])


def measure(work, env, dsphdr, base, warmup, runs, peer_runs):
    tool = f"'{dsphdr}' {base}"
    romgen = f"romgen -q -i -romwidth 16 {base}.out"
    # Only the floor needs the shell; hyperfine takes the shell's own start-up
    # out of its figure.
    floor = f"cat {base}.i00.src > floor.i00; cat {base}_code.h > floor.h"
    peer = f"srec_cat {base}.hex -Intel -o {base}_peer.c -C-Array {base} -Output_Word"
    # Every timed run writes new files, so that no command pays for truncating
    # the previous run's output.
    tool_outputs = f"rm -f {base}_code.h {base}_data.h"
    # One run first: it checks that the tool succeeds and leaves the header
    # the floor copies.
    run(["sh", "-c", tool], cwd=work, env=env)
    result = {
        "image": (work / f"{base}.i00.src").stat().st_size,
        "header": (work / f"{base}_code.h").stat().st_size,
        "romgen": hyperfine_median(work, env, romgen, "true", warmup, runs, shell=False),
        "tool": hyperfine_median(work, env, tool, tool_outputs, warmup, runs, shell=False),
        "floor": hyperfine_median(work, env, floor, "rm -f floor.i00 floor.h", warmup, runs,
                                  shell=True),
        "peer": hyperfine_median(work, env, peer, f"rm -f {base}_peer.c", min(warmup, 1),
                                 peer_runs, shell=False),
        "tool_rss": peak_rss_kib(work, env, tool),
        "peer_rss": peak_rss_kib(work, env, peer),
    }
    for leftover in (f"{base}.i00", f"{base}.i10", f"{base}_code.h", f"{base}_data.h",
                     f"{base}_peer.c", "floor.i00", "floor.h", "hyperfine.json", "time.txt"):
        (work / leftover).unlink(missing_ok=True)
    return result


def instructions(work, env, command):
    """The instructions command executes, by callgrind, without its children."""
    report = work / "callgrind.out"
    run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={report}", *command], cwd=work,
        env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for line in report.read_text().splitlines():
        if line.startswith("summary:"):
            report.unlink()
            return int(line.split()[1])
    sys.exit(f"bench: no summary in callgrind's report on {command}")


def measure_info(work, env, dsphdr, dsphdr_info, base):
    """dsphdr converting both images of base, then dsphdr-info reading the
    headers back, in instructions; the facts header is checked to exist."""
    tool = instructions(work, env, [str(dsphdr), base])
    info = instructions(work, env, [str(dsphdr_info), base])
    if not (work / f"{base}_info.h").exists():
        sys.exit("bench: dsphdr-info wrote no facts header")
    for leftover in (f"{base}_code.h", f"{base}_data.h", f"{base}_info.h"):
        (work / leftover).unlink(missing_ok=True)
    return tool, info


def print_table(rows):
    print(f"{'image':<12}{'records':>9}{'image MB':>10}{'header MB':>11}{'romgen ms':>11}"
          f"{'tool ms':>10}{'floor ms':>10}{'peer ms':>10}{'tool/floor':>12}{'peer/tool':>11}"
          f"{'tool RSS KiB':>14}{'peer RSS KiB':>14}")
    for name, records, r in rows:
        print(f"{name:<12}{records:>9}{r['image'] / 1e6:>10.1f}{r['header'] / 1e6:>11.1f}"
              f"{r['romgen'] * 1e3:>11.1f}{r['tool'] * 1e3:>10.1f}{r['floor'] * 1e3:>10.1f}"
              f"{r['peer'] * 1e3:>10.1f}{r['tool'] / r['floor']:>12.2f}"
              f"{r['peer'] / r['tool']:>11.1f}{r['tool_rss']:>14}{r['peer_rss']:>14}")


def print_targets(full, large):
    def verdict(ok):
        return "met" if ok else "MISSED"
    ratio = large["tool"] / large["floor"]
    speedup = full["peer"] / full["tool"]
    rss = (full["tool_rss"], large["tool_rss"])
    # Resident sizes vary by a few pages from run to run.
    constant = abs(rss[0] - rss[1]) <= 256
    print(f"large image, tool/floor {ratio:.2f} (at most 1.5): {verdict(ratio <= 1.5)}")
    print(f"full-memory image, peer/tool {speedup:.1f} (at least 10): {verdict(speedup >= 10)}")
    # Most of a run this small is starting processes; show the share that
    # starting the stand-in romgen takes.
    conversion = full["tool"] - full["romgen"]
    if conversion > 0:
        print(f"  (peer/tool {full['peer'] / conversion:.1f} without the "
              f"{full['romgen'] * 1e3:.1f} ms the stand-in romgen takes alone)")
    print(f"tool peak RSS {rss[0]} and {rss[1]} KiB (the same, under 4096): "
          f"{verdict(constant and max(rss) < 4096)}")


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--full-records", type=int, default=4096,
                        help="records of the full-memory image (4096: 64K words)")
    parser.add_argument("--large-records", type=int, default=2_000_000,
                        help="records of the large image (2000000: about 150 MB)")
    parser.add_argument("--runs", type=int, default=10, help="least timed runs per command")
    parser.add_argument("--warmup", type=int, default=3, help="untimed runs before them")
    parser.add_argument("--peer-runs", type=int, default=3,
                        help="timed runs of srec_cat on the large image")
    parser.add_argument("--build-dir", type=Path, default=REPO / "build" / "bench")
    args = parser.parse_args()

    for tool in ("cmake", "hyperfine", "srec_cat", "/usr/bin/time", "valgrind"):
        if shutil.which(tool) is None:
            sys.exit(f"bench: {tool} not found")
    build_dir = args.build_dir.resolve()
    dsphdr, dsphdr_info, romgen_dir = build(build_dir)
    work = build_dir / "work"
    work.mkdir(exist_ok=True)
    env = dict(os.environ, PATH=f"{romgen_dir}{os.pathsep}{os.environ['PATH']}")

    sizes = (("full-memory", "full", args.full_records, args.runs),
             ("large", "large", args.large_records, args.peer_runs))
    rows = []
    for label, name, records, peer_runs in sizes:
        base = make_images(work, name, records)
        print(f"measuring the {label} image", flush=True)
        result = measure(work, env, dsphdr, base, args.warmup, args.runs, peer_runs)
        rows.append((label, records, result))
    print(f"\ncores (nproc): {len(os.sched_getaffinity(0))}; times are medians of hyperfine "
          f"runs, peak RSS from /usr/bin/time")
    print_table(rows)
    print()
    if (args.full_records, args.large_records) != (4096, 2_000_000):
        print("(the targets are set for the default sizes)")
    print_targets(rows[0][2], rows[1][2])

    # Both tables full, so that reading back costs what a real pair does.
    base = make_images(work, "pair", args.full_records, full_data=True)
    print("\ncounting instructions on two full-memory tables", flush=True)
    tool, info = measure_info(work, env, dsphdr, dsphdr_info, base)
    ratio = info / tool
    print(f"dsphdr {tool / 1e6:.2f} M instructions, dsphdr-info {info / 1e6:.2f} M: "
          f"dsphdr-info/dsphdr {ratio:.2f} (at most 2): {'met' if ratio <= 2 else 'MISSED'}")


if __name__ == "__main__":
    main()
