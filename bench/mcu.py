#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Cycles per word of a load with the reference loader, on cycle-accurate
simulators, set against hand-written floors (bench/mcu/bench.c): the word
loop, with boot_next, with BOOT_NEXT and over the runs of BOOT_NEXT_BLOCK,
against the word floor, and the block loop as the header's usage comment
and the guide write it, with boot_next_block and with BOOT_NEXT_BLOCK,
against the block floor, each loop a function of its own that the compiler
does not inline; and the loader's check of the whole table, BOOT_CHECK,
with its table of CRC steps and in its small form (BOOT_CHECK_SMALL),
beside the word floor, with its code and table bytes. The marks' own cost
is measured first and taken off every figure. On the
ATmega2560 under simavr (avr-gcc -Os and -O2, tables in SRAM and in flash),
the 8051 under s51 and the STM8 under sstm8 (SDCC's default models, small
and medium). Builds and simulates with the rows of tests/mcu/targets.py.
Prints the figures and their ratios without judging them.

  mcu.py [--build-dir DIR]     (default: build/mcu-bench)

Run from anywhere; needs gcc-avr, avr-libc, simavr, sdcc and sdcc-ucsim.
"""
import argparse
import binascii
import functools
import pathlib
import random
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
# The microcontroller checks' modules, the one place this script finds them,
# without a cache written into the sources.
sys.dont_write_bytecode = True
sys.path.insert(0, str(ROOT / "tests" / "mcu"))
import bounded  # noqa: E402 (found through the path above)
import targets  # noqa: E402

BENCH = ROOT / "bench" / "mcu"
BLOCKS = 8
BLOCK_WORDS = 127
WORDS = BLOCKS * BLOCK_WORDS
# The stretches in the order of bench.c's main; the first, the marks alone,
# is taken off each of the others.
MARKS = "marks"
STRETCHES = [MARKS, "known loop", "word floor", "block floor", "word loop, boot_next",
             "word loop, BOOT_NEXT", "word loop, runs of BOOT_NEXT_BLOCK",
             "block loop, boot_next_block", "block loop, BOOT_NEXT_BLOCK", "check"]
FLOORS = ["word floor", "block floor"]
# Each loop and its floor.
LOOPS = [("word loop, boot_next", "word floor"), ("word loop, BOOT_NEXT", "word floor"),
         ("word loop, runs of BOOT_NEXT_BLOCK", "word floor"),
         ("block loop, boot_next_block", "block floor"),
         ("block loop, BOOT_NEXT_BLOCK", "block floor")]
# The forms of the check: the flags that choose each.
CHECK_FORMS = [("table of CRC steps", ()), ("small form", ("-DBOOT_CHECK_SMALL",))]


def write_table(path):
    """8 blocks of 127 words, as dsphdr writes them, at addresses apart, and
    the table's checksum, as dsphdr-info writes it."""
    state = random.Random(2812)
    lines = []
    elements = []
    for block in range(BLOCKS):
        words = [state.randrange(0x10000) for _ in range(BLOCK_WORDS)]
        elements += [BLOCK_WORDS, 0x1000 * block + 0x10, *words]
        lines.append("%d, 0x%04X, %s," % (BLOCK_WORDS, 0x1000 * block + 0x10,
                                          ", ".join("0x%04X" % w for w in words)))
    checksum = binascii.crc_hqx(b"".join(e.to_bytes(2, "big") for e in elements + [0]), 0)
    path.write_text("const unsigned short bench_table[] = {\n%s\n0 };\n"
                    "#define bench_table_CHECKSUM 0x%04Xu\n" % ("\n".join(lines), checksum))


def build(target, work, clock, flags):
    """The benchmark built with the target's toolchain and own file; returns
    the image its simulator runs."""
    return target.build((BENCH / "bench.c", BENCH / clock, targets.MCU / target.support,
                         targets.LOADER),
                        (targets.LOADER_DIR, targets.MCU, BENCH, work), work / "out", flags)


def avr_cycles(target, work, flags, stretches):
    """The stretches as the firmware counts them with Timer1."""
    output = target.simulate(build(target, work, "clock_avr.c", flags))
    return [int(n) for n in re.findall(r"=(\d+)", output)]


def ucsim_cycles(clocks_per_cycle, target, work, flags, stretches):
    """The stretches between the stops at bench_mark, from the simulator's
    clock, in clocks_per_cycle clocks to a cycle."""
    image = build(target, work, "clock_ucsim.c", flags)
    mark = re.search(r"([0-9A-F]{8}) +_bench_mark ", (work / "out" / "fw.map").read_text())
    commands = "break 0x%X\n" % int(mark.group(1), 16) + "run\nstate\n" * (stretches + 1)
    output = target.simulate(image, commands + "run\nquit\n")
    clocks = [int(n) for n in re.findall(r"Total time since last reset=.*\((\d+) clks\)", output)]
    return [(b - a) // clocks_per_cycle for a, b in zip(clocks, clocks[1:])]


# (configuration, the target of tests/mcu/targets.py, flags, how the cycles are counted,
# cycles of the known loop in bench/mcu/ with its call and return)
CONFIGURATIONS = [
    # call and ret take 5 cycles each where the program counter is 3 bytes.
    ("ATmega2560, SRAM, avr-gcc -Os", "atmega2560", ("-Os",), avr_cycles, 40000 + 10),
    ("ATmega2560, flash, avr-gcc -Os", "atmega2560-flash", ("-Os",), avr_cycles, 40000 + 10),
    ("ATmega2560, SRAM, avr-gcc -O2", "atmega2560", ("-O2",), avr_cycles, 40000 + 10),
    ("ATmega2560, flash, avr-gcc -O2", "atmega2560-flash", ("-O2",), avr_cycles, 40000 + 10),
    # The 8051 takes 12 clocks to a machine cycle; lcall and ret take 2 each.
    ("8051, SDCC small model", "mcs51", (), functools.partial(ucsim_cycles, 12),
     200 * (1 + 100 * 2 + 2) + 1 + 4),
    # call and ret take 4 cycles each, and a fetch that an instruction's
    # place in flash delays a cycle or two more.
    ("STM8, SDCC medium model", "stm8", (), functools.partial(ucsim_cycles, 1),
     2 + 10000 + 9999 * 2 + 1 + 8),
]


def measure(target, work, flags, count):
    """Cycles per word of each stretch the firmware has, by name, the marks'
    own cost taken off; the known loop in cycles; the check's bytes."""
    cycles = count(target, work, flags, len(STRETCHES))
    if len(cycles) != len(STRETCHES):
        raise SystemExit("%s: %d stretches measured, not %d (a loop or a check that refuses "
                         "the table takes its mark away)" % (target.name, len(cycles),
                                                             len(STRETCHES)))
    own = {name: c - cycles[0] for name, c in zip(STRETCHES, cycles)}
    per_word = {name: c / WORDS for name, c in own.items()}
    per_word["known loop"] = own["known loop"]
    per_word["check bytes"] = target.toolchain.check_bytes(work / "out")
    return per_word


def row(title, cells):
    return "| %s | %s |" % (title, " | ".join(cells))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", type=pathlib.Path, default=ROOT / "build" / "mcu-bench")
    arguments = parser.parse_args()
    bounded.bound_file_size()
    measured = []
    checks = {form: [] for form, _ in CHECK_FORMS}
    for index, (name, target_name, flags, count, known) in enumerate(CONFIGURATIONS):
        for form, form_flags in CHECK_FORMS:
            work = arguments.build_dir / str(index) / form.split()[0]
            work.mkdir(parents=True, exist_ok=True)
            write_table(work / "bench_table.h")
            try:
                figures = measure(targets.target_named(target_name), work,
                                  (*flags, *form_flags), count)
            except bounded.Failure as failure:
                raise SystemExit("%s: %s\n%s" % (name, failure.reason,
                                                 bounded.last_lines(failure.detail)))
            checks[form].append(figures)
        # The loops are the same in both builds; the first gives them.
        measured.append(checks[CHECK_FORMS[0][0]][-1])
    print("cycles per word, %d words in %d blocks (on the 8051, machine cycles); after each "
          "loop, its ratio to its floor" % (WORDS, BLOCKS))
    print(row("loop", [name for name, *_ in CONFIGURATIONS]))
    print(row("---", ["---"] * len(CONFIGURATIONS)))
    for floor in FLOORS:
        print(row(floor, ["%.1f" % figures[floor] for figures in measured]))
    for loop, floor in LOOPS:
        print(row(loop, ["%.1f (%.2f)" % (figures[loop], figures[loop] / figures[floor])
                         for figures in measured]))
    print(row("known loop, cycles: counted (expected)",
              ["%d (%d)" % (figures["known loop"], known)
               for figures, (*_, known) in zip(measured, CONFIGURATIONS)]))
    print()
    print("the check, BOOT_CHECK, in cycles per word and, in brackets, over the word floor; "
          "then its code and table bytes")
    print(row("check", [name for name, *_ in CONFIGURATIONS]))
    print(row("---", ["---"] * len(CONFIGURATIONS)))
    for form, _ in CHECK_FORMS:
        print(row(form, ["%.1f (+%.1f)" % (figures["check"], figures["check"] - floor["word floor"])
                         for figures, floor in zip(checks[form], measured)]))
    for form, _ in CHECK_FORMS:
        print(row(form + ", bytes", ["%d" % figures["check bytes"] for figures in checks[form]]))


main()
