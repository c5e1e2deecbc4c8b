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
is measured first and taken off every figure. Then the decoder
(bench/mcu/unpack_bench.c) unpacking a table that packs as a program's
does, with its checksum and without (BOOT_UNPACK_UNCHECKED), beside the
block floor, with its code bytes and its RAM, on the ATmega2560 from flash
at -Os, the 8051, the STM8 and the Z80. On the ATmega2560 under simavr
(avr-gcc -Os and -O2, tables in SRAM and in flash), the 8051 under s51, the
STM8 under sstm8 and the Z80 under sz80 (SDCC's default models: small,
medium, and the Z80's one). Builds and simulates with the rows of
tests/mcu/targets.py, jobs builds at once, each in a directory of its own.
Prints the figures and their ratios without judging them.

  mcu.py [--build-dir DIR] [--jobs N]   (default: build/mcu-bench, 4)

Run from anywhere; needs gcc-avr, avr-libc, simavr, sdcc and sdcc-ucsim.
"""
import argparse
import binascii
import concurrent.futures
import functools
import os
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


def build(target, work, clock, flags, sources=(BENCH / "bench.c",)):
    """The benchmark, sources, built with the target's toolchain and own
    file; returns the image its simulator runs."""
    return target.build((*sources, BENCH / clock, targets.MCU / target.support, targets.LOADER),
                        (targets.LOADER_DIR, targets.MCU, BENCH, work), work / "out", flags)


def avr_cycles(target, work, flags, stretches, sources=(BENCH / "bench.c",)):
    """The stretches as the firmware counts them with Timer1."""
    output = target.simulate(build(target, work, "clock_avr.c", flags, sources))
    return [int(n) for n in re.findall(r"=(\d+)", output)]


def ucsim_cycles(clocks_per_cycle, target, work, flags, stretches, sources=(BENCH / "bench.c",)):
    """The stretches between the stops at bench_mark, from the simulator's
    clock, in clocks_per_cycle clocks to a cycle."""
    image = build(target, work, "clock_ucsim.c", flags, sources)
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
    # In T-states; call takes 17 and ret 10.
    ("Z80, SDCC", "z80", (), functools.partial(ucsim_cycles, 1),
     7 + 200 * (7 + 99 * 13 + 8 + 4 + 12) - 5 + 17 + 10),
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


def in_parallel(jobs, count):
    """The results of jobs, (configuration, callable) pairs, count of them
    run at once, each building and simulating in a directory of its own; a
    failure ends the benchmark, named by its configuration, and what has not
    started yet does not start."""
    with concurrent.futures.ThreadPoolExecutor(max(1, count)) as pool:
        futures = [(name, pool.submit(job)) for name, job in jobs]
        try:
            results = []
            for name, future in futures:
                try:
                    results.append(future.result())
                except bounded.Failure as failure:
                    raise SystemExit("%s: %s\n%s" % (name, failure.reason,
                                                      bounded.last_lines(failure.detail)))
            return results
        finally:
            pool.shutdown(cancel_futures=True)


def measure_loops(build_dir, index, form, form_flags):
    """The figures of bench.c on the configuration at index, in the check's
    form with form_flags."""
    _, target_name, flags, count, _ = CONFIGURATIONS[index]
    work = build_dir / str(index) / form.split()[0]
    work.mkdir(parents=True, exist_ok=True)
    write_table(work / "bench_table.h")
    return measure(targets.target_named(target_name), work, (*flags, *form_flags), count)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", type=pathlib.Path, default=ROOT / "build" / "mcu-bench")
    parser.add_argument("--jobs", type=int, default=4, help="builds measured at once")
    arguments = parser.parse_args()
    bounded.bound_file_size()
    loop_jobs = [(name, functools.partial(measure_loops, arguments.build_dir, index, form,
                                         form_flags))
                 for form, form_flags in CHECK_FORMS
                 for index, (name, *_) in enumerate(CONFIGURATIONS)]
    unpack_jobs = [(CONFIGURATIONS[index][0],
                    functools.partial(measure_unpacking, arguments.build_dir, index, form))
                   for index in UNPACK_CONFIGURATIONS for form in ((), UNCHECKED)]
    results = in_parallel(loop_jobs + unpack_jobs, arguments.jobs)
    # The loops are the same in both builds; the first gives them.
    checks = {form: results[i * len(CONFIGURATIONS):(i + 1) * len(CONFIGURATIONS)]
              for i, (form, _) in enumerate(CHECK_FORMS)}
    measured = checks[CHECK_FORMS[0][0]]
    print("cycles per word, %d words in %d blocks (on the 8051, machine cycles; on the Z80, "
          "T-states); after each loop, its ratio to its floor" % (WORDS, BLOCKS))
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
    print_unpacking(arguments.build_dir, measured, results[len(loop_jobs):])


# The decoder: the unpacking of a table that packs as a DSP program's does,
# as bench/mcu/unpack_bench.c stores it, checked and unchecked.

UNPACK_SOURCES = (BENCH / "unpack_bench.c", targets.UNPACKER)
UNCHECKED = ("-DBOOT_UNPACK_UNCHECKED",)


def program_words(state, count, earlier):
    """count words after earlier as a program's come: runs copied from not
    far back, words of a small set that recur, and words of their own."""
    words = []
    while len(words) < count:
        kind = state.random()
        history = earlier + words
        if kind < 0.2 and len(history) > 8:
            start = len(history) - state.randrange(2, min(len(history), 200))
            words += history[start:start + state.randrange(2, 6)]
        elif kind < 0.4:
            words.append(0x1000 * state.randrange(4) + state.randrange(16))
        else:
            words.append(state.randrange(0x10000))
    return words[:count]


def hex_record(address, kind, data):
    fields = bytes([len(data), address >> 8, address & 0xFF, kind]) + data
    return ":%s%02X\n" % (fields.hex().upper(), -sum(fields) & 0xFF)


def write_packed_table(work):
    """The blocks of write_table, their words as a program's, converted by
    dsphdr through the stand-in and packed by dsphdr-pack into
    work/bench_packed.h; returns the packed bytes over the table's."""
    state = random.Random(2812)
    program = ""
    words = []
    for block in range(BLOCKS):
        block_words = program_words(state, BLOCK_WORDS, words)
        words += block_words
        program += hex_record(0x1000 * block + 0x10, 0,
                              b"".join(w.to_bytes(2, "big") for w in block_words))
    data = hex_record(0, 0, bytes(4))
    (work / "bench.out").write_text(program + hex_record(0, 1, b"") + "%%\n" + data
                                    + hex_record(0, 1, b""))
    path = "%s:%s" % (targets.STANDIN.parent, os.environ.get("PATH", ""))
    bounded.check_run([targets.DSPHDR, "bench"], cwd=work, env={**os.environ, "PATH": path})
    bounded.check_run([targets.DSPHDR_PACK, "bench"], cwd=work)
    header = (work / "bench_packed.h").read_text()
    packed = int(re.search(r"bench_program_PACKED_BYTES (\d+)", header).group(1))
    return packed / (2 * (WORDS + 2 * BLOCKS + 1))


def sdcc_sizes(asm):
    """The bytes SDCC's assembly reserves for each variable."""
    return {name: int(size) for name, size in re.findall(r"^_(\w+)::?\n\t\.ds (\d+)$", asm, re.M)}


def decoder_figures(target, work, flags):
    """The decoder's code bytes, and the RAM of its window, of its state
    (struct boot_unpacker) and of the run it hands out, from the build in
    work/out."""
    out = work / "out"
    if isinstance(target.toolchain, targets.Sdcc):
        rel = (out / "boot_unpack.rel").read_text()
        code = sum(int(size, 16)
                   for size in re.findall(r"^A (?:CSEG|_?CODE|CONST) size ([0-9A-F]+) ", rel, re.M))
        sizes = sdcc_sizes((out / "unpack_bench.asm").read_text())
    else:
        obj = out / "boot_unpack.o"
        bounded.check_run([*target.toolchain.compiler, *target.defines, *flags,
                           *targets.includes(targets.LOADER_DIR), "-c", targets.UNPACKER, "-o",
                           obj])
        code = sum(size for name, _, size in target.toolchain.symbols(obj))
        sizes = {name: size for name, _, size in target.toolchain.symbols(out / "fw.elf")}
    return code, sizes["window"], sizes["unpacker"], sizes["block"]


# The configurations of CONFIGURATIONS the decoder is measured on, by
# index: the ATmega2560 from flash at -Os, the 8051, the STM8 and the Z80.
UNPACK_CONFIGURATIONS = (1, 4, 5, 6)


def measure_unpacking(build_dir, index, form):
    """Cycles per word of the decoder on the configuration at index, built
    with form, and its figures."""
    _, target_name, flags, count, _ = CONFIGURATIONS[index]
    target = targets.target_named(target_name)
    work = build_dir / "unpack" / str(index) / ("unchecked" if form else "checked")
    work.mkdir(parents=True, exist_ok=True)
    write_packed_table(work)
    stretches = count(target, work, (*flags, *form), 2, UNPACK_SOURCES)
    if len(stretches) != 2:
        raise bounded.Failure("%d stretches measured, not 2 (a table the decoder refused takes "
                              "its mark away)" % len(stretches))
    return (stretches[1] - stretches[0]) / WORDS, decoder_figures(target, work, (*flags, *form))


def print_unpacking(build_dir, measured, results):
    """Prints the decoder's figures, results, checked and unchecked for each
    of UNPACK_CONFIGURATIONS, beside the block floors measured."""
    share = write_packed_table(build_dir)
    print()
    print("the decoder, unpacking a table of %d words in %d blocks that packs to %.1f %%, "
          "in cycles per word and, in brackets, over the block floor; without the checksum "
          "(BOOT_UNPACK_UNCHECKED) and with it; its code bytes (not the checksum's, which "
          "boot_check shares), and the RAM of its window, its state and the run it hands out" % (
              WORDS, BLOCKS, 100 * share))
    names = [CONFIGURATIONS[index][0] for index in UNPACK_CONFIGURATIONS]
    print(row("decoder", names))
    print(row("---", ["---"] * len(names)))
    figures = [([checked[0], unchecked[0]], [checked[1], unchecked[1]],
                measured[index]["block floor"])
               for index, checked, unchecked in zip(UNPACK_CONFIGURATIONS, results[0::2],
                                                    results[1::2])]
    print(row("block floor", ["%.1f" % floor for _, _, floor in figures]))
    print(row("unpacking alone", ["%.1f (%.2f)" % (c[1], c[1] / floor) for c, _, floor in figures]))
    print(row("with the checksum", ["%.1f (%.2f)" % (c[0], c[0] / floor)
                                    for c, _, floor in figures]))
    print(row("the checksum's cost", ["%.1f" % (c[0] - c[1]) for c, _, _ in figures]))
    print(row("code bytes, unchecked (checked)", ["%d (%d)" % (codes[1][0], codes[0][0])
                                                   for _, codes, _ in figures]))
    print(row("RAM: window + state + run", ["%d + %d + %d" % codes[0][1:]
                                            for _, codes, _ in figures]))


main()
