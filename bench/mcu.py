#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Cycles per word of a load with the reference loader, on cycle-accurate
simulators: the word call, the block call and the floor (bench/mcu/bench.c),
on the ATmega2560 under simavr (tables in SRAM and in flash, -Os), the 8051
under s51 and the STM8 under sstm8 (SDCC's default settings). Prints the
figures without judging them.

  mcu.py [--build-dir DIR]     (default: build/mcu-bench)

Run from anywhere; needs gcc-avr, avr-libc, simavr, sdcc and sdcc-ucsim.
"""
import argparse
import pathlib
import random
import re
import subprocess

ROOT = pathlib.Path(__file__).resolve().parent.parent
BENCH = ROOT / "bench" / "mcu"
INCLUDES = ["-I", str(ROOT / "examples"), "-I", str(ROOT / "tests" / "mcu"), "-I", str(BENCH)]
BLOCKS = 8
BLOCK_WORDS = 127
WORDS = BLOCKS * BLOCK_WORDS
STRETCHES = ["known loop", "word call", "block call", "floor"]
SIMULATOR_SECONDS = 60


def write_table(path):
    """8 blocks of 127 words, as dsphdr writes them, at addresses apart."""
    state = random.Random(2812)
    lines = []
    for block in range(BLOCKS):
        words = [state.randrange(0x10000) for _ in range(BLOCK_WORDS)]
        lines.append("%d, 0x%04X, %s," % (BLOCK_WORDS, 0x1000 * block + 0x10,
                                          ", ".join("0x%04X" % w for w in words)))
    path.write_text("const unsigned short bench_table[] = {\n%s\n0 };\n" % "\n".join(lines))


def run(command, **options):
    """The command's output, both streams (simavr prints on the error stream)."""
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          errors="replace", timeout=SIMULATOR_SECONDS, **options)
    if done.returncode != 0:
        raise SystemExit("%s failed:\n%s" % (" ".join(command), done.stdout))
    return done.stdout


def avr_cycles(work, flags):
    """The stretches as the firmware counts them with Timer1."""
    elf = work / "bench.elf"
    run(["avr-gcc", "-mmcu=atmega2560", "-Os", "-std=c99", "-pedantic", "-Wall", "-Wextra",
         "-Werror", *flags, *INCLUDES, "-I", str(work), str(BENCH / "bench.c"),
         str(BENCH / "clock_avr.c"), str(ROOT / "tests" / "mcu" / "avr.c"),
         str(ROOT / "examples" / "boot_loader.c"), "-o", str(elf)])
    output = run(["simavr", "-m", "atmega2560", "-f", "16000000", str(elf)],
                 stdin=subprocess.DEVNULL)
    return [int(n) for n in re.findall(r"=(\d+)", output)]


def ucsim_cycles(work, port):
    """The stretches between the stops at bench_mark, from the simulator's
    clock; the 8051 takes 12 clocks to a machine cycle."""
    for source in (BENCH / "bench.c", BENCH / "clock_ucsim.c", ROOT / "tests" / "mcu" / "ucsim.c",
                   ROOT / "examples" / "boot_loader.c"):
        run(["sdcc", "-m" + port, "--std-c99", "--Werror", *INCLUDES, "-I", str(work), "-c",
             str(source), "-o", str(work) + "/"])
    run(["sdcc", "-m" + port, *[str(p) for p in sorted(work.glob("*.rel"))], "-o",
         str(work / "bench.ihx")])
    mark = re.search(r"([0-9A-F]{8}) +_bench_mark ", (work / "bench.map").read_text()).group(1)
    simulator = {"mcs51": ["s51", "-t", "C52", "-I", "if=xram[0xffff]"],
                 "stm8": ["sstm8", "-t", "STM8S208", "-I", "if=rom[0x5fff]"]}[port]
    commands = "break 0x%X\n" % int(mark, 16) + "run\nstate\n" * (len(STRETCHES) + 1) + "run\nquit\n"
    output = run([*simulator, str(work / "bench.ihx")], input=commands)
    clocks = [int(n) for n in re.findall(r"Total time since last reset=.*\((\d+) clks\)", output)]
    per_cycle = 12 if port == "mcs51" else 1
    return [(b - a) // per_cycle for a, b in zip(clocks, clocks[1:])]


# (target, how to measure, cycles of the known loop in bench/mcu/)
TARGETS = [
    ("ATmega2560, SRAM, avr-gcc -Os", lambda work: avr_cycles(work, []), 40000),
    ("ATmega2560, flash, avr-gcc -Os",
     lambda work: avr_cycles(work, ["-DBOOT_TABLES_IN_FLASH"]), 40000),
    ("8051, SDCC", lambda work: ucsim_cycles(work, "mcs51"), 200 * (1 + 100 * 2 + 2) + 1),
    ("STM8, SDCC", lambda work: ucsim_cycles(work, "stm8"), 2 + 10000 + 9999 * 2 + 1),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", type=pathlib.Path, default=ROOT / "build" / "mcu-bench")
    arguments = parser.parse_args()
    print("cycles per word, %d words in %d blocks" % (WORDS, BLOCKS))
    print("| target | word call | block call | floor | word/floor | block/floor "
          "| known loop: counted (expected) |")
    print("|---|---|---|---|---|---|---|")
    for index, (name, measure, known) in enumerate(TARGETS):
        work = arguments.build_dir / str(index)
        work.mkdir(parents=True, exist_ok=True)
        for stale in work.glob("*.rel"):
            stale.unlink()
        write_table(work / "bench_table.h")
        cycles = measure(work)
        if len(cycles) != len(STRETCHES):
            raise SystemExit("%s: %d stretches measured, not %d" % (name, len(cycles),
                                                                     len(STRETCHES)))
        word, block, floor = (c / WORDS for c in cycles[1:])
        print("| %s | %.1f | %.1f | %.1f | %.2f | %.2f | %d (%d) |" % (
            name, word, block, floor, word / floor, block / floor, cycles[0], known))


main()
