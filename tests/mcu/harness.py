#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The boot tables on microcontrollers, target by target.

  harness.py [--build-dir DIR] [--jobs N] [TARGET...]
                                  runs the named targets of targets.py's
                                  TARGETS, or all (default build directory:
                                  build/mcu)

For each target that runs in a simulator: writes a fixed image pair with
boot_images.py, converts it with the built dsphdr (build/default) through
the stand-in romgen and writes its facts header with the built dsphdr-info,
builds the example firmware, examples/firmware/firmware.c, with the three
headers and the reference loader on the board of board.c, checks from the linked image that the tables lie where the
target keeps constants, runs the firmware in the simulator and compares the
example's check of both tables, what it loaded, and the reports of the word
call and of the block call with those computed from the images. Then each
row of DAMAGES is built, with a bit of the tables flipped or the facts of
another pair, and the example must refuse the tables and load nothing.
Then the example is built with its packed form on the same board with a
pair packed by the built dsphdr-pack, one table stored and one coded, and
must hand out the (address, word) stream of the images and release the
DSP; with each one-bit flip of PACKED_FLIPS it must keep the DSP in
reset with no word past the table and report the table refused; beside the facts header of another pair
it must not build; and the largest packed pair that fits
where the target keeps its tables unpacks whole. Then, where the target's
row says how, the largest table loads and one element more is refused, and
each row of MISTAKES that names the target fails to build with its
message. A compile-only target compiles its files with each of its
compilers.

First checks the guide's table of proven targets (loader/README.md)
against TARGETS, and the guide's code of the example against the example,
and stops with status 1 where they differ. Prints one line
per target and a summary; exits 1 when a target failed and 2 for an unknown
target. Every tool that is missing is named at the start,
and the targets that need it fail. Every program run is bounded in time and
in the size of the files it writes. bench/mcu.py builds and runs with the
same rows.
"""
import argparse
import concurrent.futures
import dataclasses
import os
import re
import shutil
import sys
from pathlib import Path
from typing import Callable, Optional

# The modules beside this script, without a cache written into the sources.
sys.dont_write_bytecode = True
from bounded import Failure, bound_file_size, check_refused, check_run, last_lines, refusal_of  # noqa: E402
from targets import (DSPHDR, DSPHDR_INFO, DSPHDR_PACK, EXAMPLE, PACKED_PROGRAM_ELEMENTS, LOADER,  # noqa: E402
                     LOADER_DIR, MCU, NOTHING_LOADED, REPORT, ROOT, SMALL_CHECK, STANDIN,
                     PACKED_FORM, TABLES_IN_FLASH, TARGETS, CompileOnly, Sdcc,
                     Headers, Target, includes, make_headers, make_packed, target_named)

# What the check must refuse at boot: each row is built from the target's
# headers, damaged, and the firmware must refuse the tables it names and
# load nothing.

NUMBER = re.compile(r"0x[0-9A-Fa-f]+|[0-9]+")


def flip_bit(path, element, bit):
    """Flips one bit of one element of the table in the header at path, as
    a bit lost in the MCU's memory would; element -1 is the block of 0
    words."""
    text = path.read_text()
    start = text.index("= {") + 3
    numbers = list(NUMBER.finditer(text, start, text.index("}", start)))
    number = numbers[element]
    value = int(number.group(0), 0) ^ (1 << bit)
    path.write_text(text[:number.start()] + "0x%04X" % value + text[number.end():])


@dataclasses.dataclass(frozen=True)
class Damage:
    what: str
    flags: tuple  # for every file
    flips: tuple  # (header, element, bit)
    refused: tuple  # the tables the check must refuse
    other_facts: bool = False  # the facts header of another image pair

    def check(self, target, headers, other, out):
        out.mkdir(parents=True, exist_ok=True)
        facts = other if self.other_facts else headers
        for name in ("app_code.h", "app_data.h"):
            shutil.copy(headers.directory / name, out / name)
        shutil.copy(facts.directory / "app_info.h", out / "app_info.h")
        for name, element, bit in self.flips:
            flip_bit(out / name, element, bit)
        expected = facts.check
        for table in self.refused:
            expected = re.sub(r"\b%s [0-9A-F]+" % table, "%s 00000000" % table, expected)
        if expected == facts.check:
            raise Failure("%s: a row that refuses nothing" % self.what)
        output = target.simulate(target.build_firmware(Headers(out, "", "", ""), out / "out",
                                                       self.flags))
        if REPORT.findall(output) != [expected, NOTHING_LOADED]:
            raise Failure("%s: reported %s, expected %s and %s alone" % (
                self.what, REPORT.findall(output), expected, NOTHING_LOADED), output)


# Positions in both tables (the first block's count and address, a word, the
# block of 0 words) and both forms of the check; the pair of the other facts
# has another program table and the same data table.
DAMAGES = (
    Damage("a bit of a count and of a word", (), (("app_code.h", 0, 1), ("app_data.h", 5, 15)),
           ("program", "data")),
    Damage("a bit of an address and of the end block, small form", SMALL_CHECK,
           (("app_code.h", 1, 8), ("app_data.h", -1, 0)), ("program", "data")),
    Damage("facts older than the tables, small form", SMALL_CHECK, (), ("program",), True),
)


# One-bit flips in the packed bytes, each where it cannot unpack the same
# table: the decoder must refuse the stream, or its checksum the words, and
# the DSP stays in reset with no word written past the table. A flipped
# distance may point at the same bytes, so a reference's flip is in its
# length: the stream then gives another number of bytes than the table has.


def stream_tokens(packed):
    """(kind, position, output offset) of the coded stream's tokens after its
    header, kind "literal" for each literal byte, "reference" for a two-byte
    reference whose length code, its lowest bit flipped, is still of a
    two-byte one; all literal bytes for a stored stream."""
    window_bits = packed[3] & 0x7F
    if packed[3] & 0x80:
        return [("literal", at, at - 8) for at in range(8, len(packed))]
    top = (1 << (15 - window_bits)) - 1
    tokens = []
    at, offset = 8, 0
    while at < len(packed):
        token = packed[at]
        if token <= 0x3E:
            tokens += [("literal", at + 1 + k, offset + k) for k in range(token + 1)]
            at, offset = at + token + 2, offset + token + 1
        elif token == 0x3F:
            at, offset = at + 1, offset + 4
        elif token < 0x80:
            at, offset = at + 1, offset + ((token >> 4) & 3) + 2
        else:
            code = ((token & 0x7F) << 8 | packed[at + 1]) >> window_bits
            if code == top:
                at, offset = at + 3, offset + top + 3 + packed[at + 2]
            else:
                if code ^ 1 != top:
                    tokens.append(("reference", at, offset))
                at, offset = at + 2, offset + code + 3
    return tokens


def word_offsets(elements):
    """The byte offsets of the table's words, not of its counts, addresses or
    end."""
    offsets = set()
    at = 0
    while elements[at] != 0:
        offsets |= set(range(2 * at + 4, 2 * (at + 2 + elements[at])))
        at += 2 + elements[at]
    return offsets


def flip_position(packed, elements, kind):
    """(byte, bit) of the flip of kind: the header's count of elements, a
    literal byte of a word, or a reference's length."""
    if kind == "header":
        return 7, 0
    words = word_offsets(elements)
    for token_kind, at, offset in stream_tokens(packed):
        if token_kind == kind and (kind == "reference" or offset in words):
            return at, (packed[3] & 0x7F) - 8 if kind == "reference" else 0
    raise Failure("no %s to flip in a packed table" % kind)


@dataclasses.dataclass(frozen=True)
class PackedFlip:
    what: str
    table: str  # "program" (stored) or "data" (coded)
    kind: str  # "header", "literal" or "reference"

    def check(self, target, packed, out):
        out.mkdir(parents=True, exist_ok=True)
        for name in ("app_packed.h", "app_info.h", "app_code.h", "app_data.h"):
            shutil.copy(packed.directory / name, out / name)
        table, elements = packed.table(self.table)
        at, bit = flip_position(table, elements, self.kind)
        header = out / "app_packed.h"
        text = header.read_text()
        start = text.index("= {", text.index("app_%s_packed[]" % self.table)) + 3
        number = list(NUMBER.finditer(text, start, text.index("}", start)))[at]
        header.write_text(text[:number.start()] + "0x%02X" % (table[at] ^ 1 << bit)
                          + text[number.end():])
        # The example reports the refused table, and the data table after a
        # refused program table, as 0 elements.
        check = re.sub(r"\bdata [0-9A-F]+", "data 00000000", packed.check)
        if self.table == "program":
            check = re.sub(r"\bprogram [0-9A-F]+", "program 00000000", check)
        report = target.unpack(out, out / "out", check)
        expected = dict(zip(*[iter(packed.expected.split()[1:])] * 2))
        found = dict(zip(*[iter(report.split()[1:])] * 2))
        if found["loaded"] != "0" or found["released"] != "0":
            raise Failure("%s: not refused: %s" % (self.what, report))
        for memory in ("program", "data"):
            if int(found[memory], 16) > int(expected[memory], 16):
                raise Failure("%s: more words than the table's: %s" % (self.what, report))


PACKED_FLIPS = (
    PackedFlip("the header's count of elements", "data", "header"),
    PackedFlip("a literal word", "data", "literal"),
    PackedFlip("a reference's length", "data", "reference"),
    PackedFlip("a word of the stored table", "program", "literal"),
)


# A table of the 65,536 words a DSP's memory holds, in blocks of 127 words.
DSP_ELEMENTS = 65536 + 2 * 517 + 1
# avr-gcc takes no object of more than 32,767 bytes: a stored table of this
# many elements is the largest.
AVR_PACKED_ELEMENTS = (32767 - 8) // 2


def packed_total(packed):
    return sum(len(packed.table(name)[0]) for name in ("program", "data"))


def packed_window(packed):
    return int(re.search(r"app_program_PACKED_WINDOW (\d+)u",
                         (packed.directory / "app_packed.h").read_text()).group(1))


# How often a pair that the linker finds too large is made smaller: by the
# bytes it says, or else by an element. ld65 says by how much the first
# segment that overflows does: where that is DATA, it takes tries until
# BSS, after it, is the one that overflows, by all of its bytes, and then
# one that fits; the search ends at the first that fits.
LARGEST_TRIES = 6


def largest_packed(target, work, packed):
    """The largest packed pair that fits where the target keeps its tables
    unpacks: both tables of a whole DSP memory where they fit, or else a
    program table, stored, that leaves less than an element's bytes free,
    beside the fixed data table. What it proved."""
    room = target.tables.room(target, work / "packed" / "out")
    if target.tables.memory == "SRAM":
        # The window, which lies there too, grows to the default.
        room -= 1024 - packed_window(packed)
    cap = AVR_PACKED_ELEMENTS if target.toolchain.compiler[0] == "avr-gcc" else DSP_ELEMENTS
    largest = make_packed(work / "largest", cap, cap)
    filled = packed_total(largest) - packed_total(packed) > room
    elements = min(cap, PACKED_PROGRAM_ELEMENTS + room // 2)
    # The fewest elements more that the linker refused, and how many bytes
    # too large that was where it says: once it has refused one, the search
    # only shrinks.
    refused = None
    for _ in range(LARGEST_TRIES if filled else 1):
        if filled:
            shutil.rmtree(work / "largest")
            largest = make_packed(work / "largest", elements)
        output = refusal_of(lambda: target.build_example(largest.directory,
                                                         work / "largest" / "out"))
        # The bytes left by a pair that built; cc65's room is a build of its
        # own.
        left = None if output is not None else target.tables.room(target,
                                                                   work / "largest" / "out")
        # The STM8's and the Z80's linkers place code past the limit
        # without a word: that is a refusal too.
        if left is not None and left < 0:
            output, left = "", None
        overflows = re.findall(r"(?:overflowed|overflows memory area '\w+') by (\d+) bytes?",
                               output or "")
        if output is None:
            # The room was measured with the fixed pair, whose firmware's
            # code may differ by a few bytes: where a pair fits with an
            # element's bytes or more left, try one that fills them.
            if not (filled and refused is None and elements < cap and left >= 2):
                break
            elements = min(cap, elements + left // 2)
            continue
        if overflows:
            # Each segment after the first that overflows says so: the
            # last says by how much the whole.
            overflow = max(int(n) for n in overflows)
            refused = (elements, overflow)
            elements -= (overflow + 1) // 2
        else:
            # A linker that does not say by how much: the firmware's code
            # may differ by a byte or two with the larger window, which
            # the room measured with the fixed pair does not hold.
            refused = (elements, None)
            elements -= 1
    report = target.unpack(largest.directory, work / "largest" / "out", largest.check)
    if report != largest.expected:
        raise Failure("the largest pair: reported %s, expected %s" % (report, largest.expected))
    program, data = (len(largest.table(name)[1]) for name in ("program", "data"))
    found = "the largest pair, %d and %d elements in %d packed bytes, unpacks" % (
        program, data, packed_total(largest))
    if refused and refused[1] is None:
        return "%s; %d elements did not link" % (found, refused[0])
    if refused:
        # Each element fewer is two bytes less of the stored table.
        return "%s; %d elements overflowed by %d bytes" % (found, *refused)
    if left is None:
        left = target.tables.room(target, work / "largest" / "out")
    if left < 0 or (filled and elements < cap and left >= 2):
        raise Failure("the largest pair leaves %d bytes free" % left)
    return "%s, %d bytes left" % (found, left)


def check_unpacks(target, work, other):
    """The example firmware unpacks the packed pair whole, refuses each of
    PACKED_FLIPS, and does not build beside other's facts header, whose
    identity it would report: what it proved."""
    packed = make_packed(work / "packed")
    report = target.unpack(packed.directory, work / "packed" / "out", packed.check)
    if report != packed.expected:
        raise Failure("the example firmware reported %s, expected %s" % (report,
                                                                          packed.expected))
    for index, flip in enumerate(PACKED_FLIPS):
        flip.check(target, packed, work / ("flip-%d" % index))
    stale = work / "other-facts"
    stale.mkdir(parents=True, exist_ok=True)
    shutil.copy(packed.directory / "app_packed.h", stale / "app_packed.h")
    shutil.copy(other.directory / "app_info.h", stale / "app_info.h")
    check_refused("packed tables beside the facts of another pair",
                  r"app_packed\.h holds other tables than those of app_info\.h",
                  lambda: target.build_example(stale, stale / "out"))
    return ("the example unpacks both tables, refuses a flip in: %s; does not build beside "
            "the facts of another pair; %s") % (
        "; ".join(flip.what for flip in PACKED_FLIPS), largest_packed(target, work, packed))


# The build mistakes that would load wrong or nothing: each is done with the
# compiler of the target it names, as part of that target's check, and must
# fail with its message.


@dataclasses.dataclass(frozen=True)
class Unit:
    """A file compiled apart: source, as edit leaves it, with flags."""
    source: Path
    flags: tuple = ()
    edit: Optional[Callable[[str], tuple]] = None  # re.subn of the text


@dataclasses.dataclass(frozen=True)
class Mistake:
    what: str
    target: str  # whose compiler, without its placement of the tables
    units: tuple
    linked: bool  # the objects are linked with the target's own file
    expected: str  # an expression the messages match

    def check(self, target, headers, out):
        out.mkdir(parents=True, exist_ok=True)
        objects = []
        for index, unit in enumerate(self.units):
            source = unit.source
            if unit.edit:
                text, changes = unit.edit(source.read_text())
                if changes == 0:
                    raise Failure("%s: the edit changed nothing in %s" % (self.what, source.name))
                source = out / ("edited-%d-%s" % (index, source.name))
                source.write_text(text)
            objects.append(out / ("%d.o" % index))
            command = [*target.toolchain.compiler, *unit.flags, *includes(LOADER_DIR, MCU, headers.directory),
                       "-c", source, "-o", objects[-1]]
            if not self.linked:
                check_refused(self.what, self.expected, lambda: check_run(command))
                continue
            check_run(command)
        if self.linked:
            support = out / "support.o"
            check_run([*target.toolchain.compiler, *includes(MCU), "-c", MCU / target.support, "-o",
                       support])
            check_refused(self.what, self.expected,
                          lambda: check_run([*target.toolchain.compiler, *objects, support,
                                             "-o", out / "fw.elf"]))


def without_boot_table(text):
    return re.subn(r"(?m)^BOOT_TABLE\(.*\n", "", text)


def without_boot_words(text):
    return re.subn(r"BOOT_WORDS\(([a-z_]*)\)", r"\1", text)


MISTAKES = (
    # Flash placement given to one file only does not link, either way round.
    Mistake("tables in flash for the firmware only", "atmega328p-flash",
            (Unit(EXAMPLE, TABLES_IN_FLASH), Unit(LOADER)), True,
            r"undefined reference to .boot_start_tables_in_flash_v2'"),
    Mistake("tables in flash for the loader only", "atmega328p-flash",
            (Unit(EXAMPLE), Unit(LOADER, TABLES_IN_FLASH)), True,
            r"undefined reference to .boot_start_v2'"),
    # It would stay in SRAM.
    Mistake("a table not declared with BOOT_TABLE", "atmega328p-flash",
            (Unit(EXAMPLE, TABLES_IN_FLASH, without_boot_table),), False,
            r".app_program_declared_with_BOOT_TABLE. undeclared"),
    # Past 64 KiB of flash a plain pointer does not reach every table.
    Mistake("a table passed without BOOT_WORDS on the ATmega2560", "atmega2560-flash",
            (Unit(EXAMPLE, TABLES_IN_FLASH, without_boot_words),), False,
            r"incompatible type for argument 1 of .load_table."),
    Mistake("avr-gcc -mint8", "atmega328p-flash", (Unit(LOADER, ("-mint8",)),), False,
            r"unsigned short is narrower than 16 bits"),
)


# The program table of the pair whose facts are older than the tables.
OTHER_PROGRAM_ELEMENTS = 200


def check_runs(target, work):
    """A target's firmware loaded, its damaged tables refused, its largest
    table found and its build mistakes refused: what it proved."""
    headers = make_headers(work)
    found = [target.load(headers, work / "out"),
             "the check passes both (%s)" % headers.check.split(": ")[1],
             "both calls report %s" % headers.expected]
    other = make_headers(work / "other", OTHER_PROGRAM_ELEMENTS)
    if other.check.split("identity")[1] == headers.check.split("identity")[1]:
        raise Failure("two image pairs have one identity: %s" % headers.check)
    for index, damage in enumerate(DAMAGES):
        damage.check(target, headers, other, work / ("damage-%d" % index))
    found.append("check refuses: " + "; ".join(damage.what for damage in DAMAGES))
    largest = target.tables.largest_table(target, work, headers)
    if largest:
        found.append("largest table: " + largest)
    mistakes = [mistake for mistake in MISTAKES if mistake.target == target.name]
    for index, mistake in enumerate(mistakes):
        mistake.check(target, headers, work / ("mistake-%d" % index))
    if mistakes:
        found.append("refused: " + "; ".join(mistake.what for mistake in mistakes))
    found.append(check_unpacks(target, work, other))
    return ", ".join(found)


def check_compiles(target, work):
    packed = make_packed(work)
    for index, (compiler, sources) in enumerate(target.compiles):
        for source in sources:
            check_run([*compiler, *includes(LOADER_DIR, MCU, packed.directory),
                       "-c", source,
                       "-o", work / ("%d-%s.o" % (index, source.stem))])
    if not target.guide_compiler:
        return target.what
    # Its declarations of the board's calls have no definitions: the
    # compiler may warn of them.
    guide = work / "guide.c"
    guide.write_text(guide_code(GUIDE.read_text()))
    for index, form in enumerate(((), PACKED_FORM)):
        check_run([*target.guide_compiler, *form, *includes(LOADER_DIR, packed.directory), "-c",
                   guide, "-o", work / ("guide-%d.o" % index)])
    return "%s; the guide's code, in order, compiles with the example in both forms" % (
        target.what)


CHECKS = {Target: check_runs, CompileOnly: check_compiles}


# The guide's table of proven targets, checked against TARGETS.

GUIDE = LOADER_DIR / "README.md"
GUIDE_NAME = str(GUIDE.relative_to(ROOT))
GUIDE_HEADING = "| target | compiler (Debian 12) | flags | simulator | tables in |"


@dataclasses.dataclass(frozen=True)
class GuideRow:
    line: int
    target: str
    flags: frozenset  # the words of the compiler's and the flags' code
    simulator: tuple  # the words of the simulator's command, as it starts
    tables: str


def code_words(text):
    return [word for code in re.findall(r"`([^`]*)`", text) for word in code.split()]


def guide_rows(text):
    """The rows of the guide's table of proven targets. Flags that begin
    "the same" add the row above's; a compiler "and again with" some flags
    gives a second row with them."""
    lines = text.splitlines()
    if GUIDE_HEADING not in lines:
        return []
    rows = []
    first = lines.index(GUIDE_HEADING) + 2
    for number, line in enumerate(lines[first:], first + 1):
        if not line.startswith("|"):
            break
        target, compiler, flags, simulator, tables = [cell.strip()
                                                      for cell in line.strip("|").split(" | ")]
        compiler, _, again = compiler.partition(", and again with ")
        words = set(code_words(compiler) + code_words(flags))
        if flags.startswith("the same") and rows:
            words |= rows[-1].flags
        for extra in (((),) + ((code_words(again),) if again else ())):
            rows.append(GuideRow(number, target, frozenset(words | set(extra)),
                                 tuple(code_words(simulator)), tables))
    return rows


def shows(row, target):
    """Whether a row of the guide describes the target: its simulator, every
    flag it gives the target's, and every flag that chooses the target's
    processor and placement among them."""
    given = {*target.toolchain.compiler[1:], *target.defines}
    chosen = {*target.toolchain.machine, *target.defines}
    return (target.simulator[:len(row.simulator)] == row.simulator and row.flags <= given
            and chosen <= row.flags)


def guide_differences(rows, targets):
    """Where the guide's table and the simulated targets differ, a line
    each."""
    differences = [] if rows else ["%s has no table of proven targets" % GUIDE_NAME]
    for target in targets:
        shown = [row for row in rows if shows(row, target)]
        if len(shown) != 1:
            differences.append("%s: %d rows of the guide's table show %s" % (
                GUIDE_NAME, len(shown), target.name))
        for row in shown:
            if not row.tables.startswith(target.tables.memory):
                differences.append('%s:%d: %s has its tables in %s, not "%s"' % (
                    GUIDE_NAME, row.line, target.name, target.tables.memory, row.tables))
    for row in rows:
        if not any(shows(row, target) for target in targets):
            differences.append("%s:%d: %s shows no target of the harness" % (
                GUIDE_NAME, row.line, row.target))
    return differences


def code_blocks(text):
    """The blocks of code of a Markdown text, indented by four blanks, in
    order and without their indent."""
    return [re.sub(r"(?m)^    ", "", block)
            for block in re.findall(r"(?m)^(?:    .*\n|\n)*    .*\n", text)]


def guide_code(text):
    """The guide's code of the loader, the decoder and the example, its
    blocks in order, up to where it turns to builds."""
    return "\n".join(code_blocks(text[:text.index(GUIDE_BUILDS)]))


GUIDE_BUILDS = "## From the installed package"

# The guide's code of the example firmware, which must be the example's as
# it is.
EXAMPLE_SECTION = ("**The bootloader for packed tables.**", "What it costs, measured")


def example_differences(guide, example):
    """Where the guide's blocks of the example's code are not lines of the
    example, a line each."""
    start, end = EXAMPLE_SECTION
    if start not in guide or end not in guide[guide.find(start):]:
        return ["%s has no section %s ... %s" % (GUIDE_NAME, start, end)]
    section = guide[guide.index(start):guide.index(end, guide.index(start))]
    blocks = [block.strip("\n") + "\n" for block in code_blocks(section)]
    differences = [] if blocks else ["%s shows none of the example's code" % GUIDE_NAME]
    for block in blocks:
        if block not in example:
            differences.append("%s shows lines that %s does not hold:\n%s" % (
                GUIDE_NAME, EXAMPLE.relative_to(ROOT), block))
    return differences


def missing_tools(targets):
    """For each tool not found, the targets that need it."""
    missing = {}
    for target in targets:
        for tool in sorted(target.tools()):
            if shutil.which(tool) is None:
                missing.setdefault(tool, []).append(target.name)
    for built in (DSPHDR, DSPHDR_INFO, DSPHDR_PACK, STANDIN):
        if not os.access(built, os.X_OK):
            missing[str(built.relative_to(ROOT))] = [target.name for target in targets]
    return missing


def check_target(target, work, missing):
    """Whether the target passed, its line, and what shows its failure."""
    absent = [tool for tool, needed in missing.items() if target.name in needed]
    if absent:
        return False, "%-18s FAILED: missing %s" % (target.name, ", ".join(absent)), ""
    shutil.rmtree(work, ignore_errors=True)
    try:
        return True, "%-18s passed: %s" % (target.name, CHECKS[type(target)](target, work)), ""
    except Failure as failure:
        return False, "%-18s FAILED: %s" % (target.name, failure.reason), failure.detail


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", type=Path, default=ROOT / "build" / "mcu")
    parser.add_argument("--jobs", type=int, default=4, help="targets checked at once")
    parser.add_argument("targets", nargs="*", metavar="TARGET",
                        help="of: " + " ".join(target.name for target in TARGETS))
    arguments = parser.parse_args()
    bound_file_size()
    differences = guide_differences(guide_rows(GUIDE.read_text()),
                                    [target for target in TARGETS if isinstance(target, Target)])
    differences += example_differences(GUIDE.read_text(), EXAMPLE.read_text())
    if differences:
        sys.exit("\n".join(differences))
    # A mistake whose target is gone would pass unchecked.
    orphans = [mistake.what for mistake in MISTAKES
               if not isinstance(target_named(mistake.target), Target)]
    if orphans:
        sys.exit("MISTAKES name no target that runs for: " + "; ".join(orphans))
    names = arguments.targets or [target.name for target in TARGETS]
    unknown = [name for name in names if name not in {target.name for target in TARGETS}]
    if unknown:
        parser.error("unknown target %s (targets: %s)" % (
            ", ".join(unknown), " ".join(target.name for target in TARGETS)))
    targets = [target_named(name) for name in dict.fromkeys(names)]
    missing = missing_tools(targets)
    if missing:
        print("missing: " + "; ".join("%s (for %s)" % (tool, ", ".join(needed))
                                      for tool, needed in missing.items()))
    failed = []
    with concurrent.futures.ThreadPoolExecutor(max(1, arguments.jobs)) as pool:
        # The SDCC targets' simulators take the longest: started first, they
        # do not hold up the end of the run.
        started = {target: pool.submit(check_target, target, arguments.build_dir / target.name,
                                       missing)
                   for target in sorted(targets, key=lambda target: not isinstance(
                       getattr(target, "toolchain", None), Sdcc))}
        for target in targets:
            passed, line, detail = started[target].result()
            print(line, flush=True)
            if detail:
                print("    " + last_lines(detail).replace("\n", "\n    "), flush=True)
            if not passed:
                failed.append(target.name)
    print("%d of %d targets passed%s" % (len(targets) - len(failed), len(targets),
                                          "; failed: " + " ".join(failed) if failed else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
