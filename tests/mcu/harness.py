#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The boot tables on microcontrollers, target by target.

  harness.py [--build-dir DIR] [--jobs N] [TARGET...]
                                  runs the named targets of TARGETS, or all
                                  (default build directory: build/mcu)

For each target that runs in a simulator: writes a fixed image pair with
boot_images.py, converts it with the built dsphdr (build/default) through
the stand-in romgen and writes its facts header with the built dsphdr-info,
builds tests/mcu/firmware.c with the three headers and the reference
loader, checks from the linked image that the tables lie where the target
keeps constants, runs the firmware in the simulator and compares its check
of both tables and the reports of the word call and of the block call with
those computed from the images. Then each row of DAMAGES is built, with a
bit of the tables flipped or the facts of another pair, and the firmware
must refuse the tables and load nothing. Then, where the target's row says
how, the largest table loads and one element more is refused, and each row
of MISTAKES that names the target fails to build with its message. A
compile-only target compiles its files with each of its compilers.

Prints one line per target and a summary; exits 1 when a target failed and
2 for an unknown target. Every tool that is missing is named at the start,
and the targets that need it fail. Every program run is bounded in time and
in the size of the files it writes. bench/mcu.py builds and runs with the
same rows.
"""
import argparse
import concurrent.futures
import dataclasses
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
from pathlib import Path
from typing import Callable, Optional

ROOT = Path(__file__).resolve().parent.parent.parent
MCU = ROOT / "tests" / "mcu"
LOADER_DIR = ROOT / "loader"
LOADER = LOADER_DIR / "boot_loader.c"
FIRMWARE = MCU / "firmware.c"
DSPHDR = ROOT / "build" / "default" / "dsphdr"
DSPHDR_INFO = ROOT / "build" / "default" / "dsphdr-info"
STANDIN = ROOT / "build" / "default" / "standin" / "romgen"

# A bound for a simulator that never ends the run, not a measure: the 8051's
# largest table, checked and loaded, takes some 15 s alone, and twice that
# and more on two cores shared by the targets checked at once.
SIMULATOR_SECONDS = 120
BUILD_SECONDS = 300
# The largest file a run writes is the RISC-V flash bank of 32 MiB.
FILE_SIZE_LIMIT = 64 << 20
# What of a failed command's output is shown.
SHOWN_LINES = 30

# -Wconversion and -Wsign-conversion too: the loader narrows only where it
# says so, and what includes it is held to the same.
CONVERSION_WARNINGS = ("-Wconversion", "-Wsign-conversion")
GCC_WARNINGS = ("-std=c99", "-pedantic", "-Wall", "-Wextra", *CONVERSION_WARNINGS, "-Werror")
SDCC_WARNINGS = ("--std-c99", "--Werror")
CC65_WARNINGS = ("--standard", "c99", "-W", "error")
TABLES_IN_FLASH = ("-DBOOT_TABLES_IN_FLASH",)
SMALL_CHECK = ("-DBOOT_CHECK_SMALL",)
# The firmware's lines: its check of both tables, then a load's report for
# each call.
REPORT = re.compile(r"check: program [0-9A-F]* data [0-9A-F]* identity [0-9A-F]*|"
                    r"(?:word|block) call: program [0-9A-F]* data [0-9A-F]* tail [0-9A-F]* "
                    r"words [0-9A-F]* crc [0-9A-F]*")


class Failure(Exception):
    """A check that did not hold: its one-line reason, and the output or the
    command that shows it."""

    def __init__(self, reason, detail=""):
        super().__init__(reason)
        self.reason = reason
        self.detail = detail


class Refused(Failure):
    """A command that ended with a status other than 0."""

    def __init__(self, command, status, output):
        super().__init__("%s failed with status %d" % (Path(command[0]).name, status),
                         "%s\n%s" % (" ".join(command), output))
        self.output = output


def bound_file_size():
    """Every file this process and the programs it starts write stays below
    FILE_SIZE_LIMIT: a runaway tool fails, it does not fill the disk."""
    resource.setrlimit(resource.RLIMIT_FSIZE, (FILE_SIZE_LIMIT, FILE_SIZE_LIMIT))


def run(command, seconds=BUILD_SECONDS, **options):
    """The status and the output, both streams, of a command ended with its
    whole process group after seconds."""
    command = [str(part) for part in command]
    given = options.pop("input", None)
    with tempfile.TemporaryFile() as output:
        process = subprocess.Popen(command, stdin=subprocess.PIPE if given else subprocess.DEVNULL,
                                   stdout=output, stderr=subprocess.STDOUT,
                                   start_new_session=True, **options)
        try:
            process.communicate(given.encode() if given else None, timeout=seconds)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
            raise Failure("%s ran for more than %d s" % (command[0], seconds), " ".join(command))
        output.seek(0)
        text = output.read().decode(errors="replace")
    return process.returncode, text


def last_lines(text):
    return "\n".join(text.splitlines()[-SHOWN_LINES:])


def check_run(command, seconds=BUILD_SECONDS, **options):
    """The output of a command that must succeed."""
    status, output = run(command, seconds, **options)
    if status != 0:
        raise Refused([str(part) for part in command], status, output)
    return output


def refusal_of(build):
    """The messages of a build step that must fail, or None when it built."""
    try:
        build()
    except Refused as refused:
        return refused.output
    return None


def check_refused(what, expected, build):
    """build, a step, fails, with a message that matches the expression
    expected."""
    output = refusal_of(build)
    if output is None:
        raise Failure("%s: built" % what)
    if not re.search(expected, output):
        raise Failure('%s: failed for another reason than "%s"' % (what, expected), output)


def includes(*directories):
    return [flag for directory in directories for flag in ("-I", directory)]


# The headers of a build and the report its firmware must give.


@dataclasses.dataclass(frozen=True)
class Headers:
    directory: Path
    check: str  # the firmware's line for its check of both tables
    expected: str  # the firmware's report, for each call

    def field(self, name):
        """The number after name in the expected report."""
        return int(re.search(r"\b%s ([0-9A-F]+)" % name, self.expected).group(1), 16)


def make_headers(directory, *elements):
    """The images of boot_images.py (with elements, tables that long), the
    headers dsphdr and dsphdr-info make of them, and the lines they must
    give."""
    directory.mkdir(parents=True, exist_ok=True)
    out = directory / "fw.out"
    check_run([sys.executable, MCU / "boot_images.py", "write", out, *elements])
    path = "%s%s%s" % (STANDIN.parent, os.pathsep, os.environ.get("PATH", ""))
    check_run([DSPHDR, "fw"], cwd=directory, env={**os.environ, "PATH": path})
    check_run([DSPHDR_INFO, "fw"], cwd=directory)
    check, expected = check_run([sys.executable, MCU / "boot_images.py", "expect",
                                 out]).splitlines()
    return Headers(directory, check, expected)


# The link recipes: each builds sources with a target's compiler into out and
# returns the image its simulator runs.


def gcc_build(target, sources, include, out, flags=()):
    """One command compiles and links, into out/fw.elf."""
    elf = out / "fw.elf"
    out.mkdir(parents=True, exist_ok=True)
    check_run([*target.compiler, *target.defines, *flags, *includes(*include), *sources,
               *target.link, "-o", elf])
    return elf


def flash_bank_build(target, sources, include, out, flags=()):
    """The ELF file's code as a 32 MiB flash bank, out/fw.flash, which QEMU's
    virt machine runs from."""
    elf = gcc_build(target, sources, include, out, flags)
    flash = out / "fw.flash"
    check_run(["riscv64-unknown-elf-objcopy", "-O", "binary", "-j", ".text", elf, flash])
    with open(flash, "r+b") as bank:
        bank.truncate(32 << 20)
    return flash


def sdcc_build(target, sources, include, out, flags=()):
    """SDCC compiles each file apart into out, then links out/fw.ihx, with
    its map out/fw.map."""
    out.mkdir(parents=True, exist_ok=True)
    for source in sources:
        check_run([*target.compiler, *target.defines, *flags, *includes(*include), "-c", source,
                   "-o", "%s/" % out])
    objects = [out / (Path(source).stem + ".rel") for source in sources]
    check_run([*target.link, *objects, "-o", out / "fw.ihx"])
    return out / "fw.ihx"


def cc65_build(target, sources, include, out, flags=()):
    """cl65 compiles each file apart into assembly in out, then assembles
    it there (compiling straight to an object leaves the assembly beside the
    source, where two builds at once would write the same file), then links
    out/fw.prg with its map out/fw.map and labels out/fw.labels."""
    out.mkdir(parents=True, exist_ok=True)
    objects = [out / (Path(source).stem + ".o") for source in sources]
    for source, obj in zip(sources, objects):
        assembly = obj.with_suffix(".s")
        check_run([*target.compiler, *target.defines, *flags, *includes(*include), "-S", "-o",
                   assembly, source])
        check_run([*target.compiler, "-c", "-o", obj, assembly])
    check_run([*target.link, "-m", out / "fw.map", "-Ln", out / "fw.labels", "-o",
               out / "fw.prg", *objects])
    return out / "fw.prg"


# Where the tables must lie, read from the linked image: each check returns
# what it found, for the target's line.


def symbol_extent(nm, elf, name):
    """The address and size of a symbol, from nm."""
    for line in check_run([nm, "-S", elf]).splitlines():
        fields = line.split()
        if len(fields) == 4 and fields[3] == name:
            return int(fields[0], 16), int(fields[1], 16)
    raise Failure("%s: no symbol %s" % (elf.name, name))


@dataclasses.dataclass(frozen=True)
class InSymbols:
    """Both tables wholly within [low, end), from the ELF file's symbols."""
    nm: str
    memory: str
    low: int
    end: int

    def check(self, target, out, headers):
        for table in ("fw_program", "fw_data"):
            address, size = symbol_extent(self.nm, out / "fw.elf", table)
            if address < self.low or address + size > self.end:
                raise Failure("%s at %#x, %d bytes, is not in %s [%#x, %#x)" % (
                    table, address, size, self.memory, self.low, self.end))
        return "tables in %s" % self.memory


AREA = re.compile(r"^([A-Z_0-9]+) +([0-9A-F]{8}) +([0-9A-F]{8}) = .*\((.*)\)$", re.M)


@dataclasses.dataclass(frozen=True)
class InCodeMemory:
    """SDCC: both tables in code memory, by the map file, and all of code
    memory below limit, where the default model reaches: the STM8's and the
    Z80's linkers would place code beyond it without a word."""
    limit: int
    # (marker before the address, address) of a table's line in code memory
    holds_table: Callable[[str, int], bool]
    # (name, start, attributes) of an area of code memory
    is_code_area: Callable[[str, int, str], bool]

    def code_end(self, out):
        """Where what the linker put in code memory ends."""
        code = [int(start, 16) + int(size, 16)
                for name, start, size, attributes in AREA.findall((out / "fw.map").read_text())
                if self.is_code_area(name, int(start, 16), attributes)]
        if not code:
            raise Failure("no code memory areas in %s" % (out / "fw.map"))
        return max(code)

    def check(self, target, out, headers):
        text = (out / "fw.map").read_text()
        for table in ("_fw_program", "_fw_data"):
            line = re.search(r"^ *([A-Z]:)? +([0-9A-F]{8}) +%s " % table, text, re.M)
            if not line or not self.holds_table(line.group(1) or "", int(line.group(2), 16)):
                raise Failure("%s is not in code memory: %s" % (
                    table, line.group(0).strip() if line else "not in the map"))
        end = self.code_end(out)
        if end > self.limit:
            raise Failure("code memory ends at %#x, beyond %#x" % (end, self.limit))
        return "tables in code memory"


@dataclasses.dataclass(frozen=True)
class InReadOnlyData:
    """cc65: both tables wholly within the RODATA segment, by the map and
    the labels."""

    def check(self, target, out, headers):
        segment = re.search(r"^RODATA +([0-9A-F]+) +([0-9A-F]+) ", (out / "fw.map").read_text(),
                            re.M)
        if not segment:
            raise Failure("no RODATA segment in %s" % (out / "fw.map"))
        start, last = int(segment.group(1), 16), int(segment.group(2), 16)
        labels = (out / "fw.labels").read_text()
        for table, name in (("fw_program", "program"), ("fw_data", "data")):
            label = re.search(r"^al ([0-9A-F]+) \._%s$" % table, labels, re.M)
            address = int(label.group(1), 16) if label else -1
            # A table from dsphdr is as long as its extent.
            table_last = address + 2 * headers.field(name) - 1
            if address < start or table_last > last:
                raise Failure("%s at %#x to %#x is not in RODATA [%#x, %#x]" % (
                    table, address, table_last, start, last))
        return "tables in read-only data"


# How the largest table is found: each check builds, runs or refuses what it
# needs and returns what it proved, for the target's line.


@dataclasses.dataclass(frozen=True)
class FreeCodeMemory:
    """SDCC: the largest program table that fits beside the firmware, from
    the free bytes of code memory, two to an element, loads; with one element
    more the link fails with refusal, or, where the linker says nothing, code
    memory would end beyond its limit."""
    refusal: Optional[str]

    def check(self, target, work, headers):
        code = target.tables
        largest = headers.field("program") + (code.limit - code.code_end(work / "out")) // 2
        target.load(make_headers(work / "largest", largest), work / "largest" / "out")
        too_large = make_headers(work / "too-large", largest + 1)
        what = "a table of %d elements" % (largest + 1)
        if self.refusal:
            check_refused(what, self.refusal,
                          lambda: target.build_firmware(too_large, work / "too-large" / "out"))
            return "%d elements load, %d are refused" % (largest, largest + 1)
        target.build_firmware(too_large, work / "too-large" / "out")
        end = code.code_end(work / "too-large" / "out")
        if end <= code.limit:
            raise Failure("%s fitted below %#x" % (what, code.limit))
        return "%d elements load, %d would end code memory at %#x" % (largest, largest + 1, end)


@dataclasses.dataclass(frozen=True)
class LinkerOverflow:
    """cc65: the largest program table that fits in memory beside the
    firmware, from what the linker says a larger one overflows it by, two
    bytes to an element, loads; one element more overflows it."""
    guess: int
    refusal: str
    tries = 8

    def check(self, target, work, headers):
        largest = self.guess
        for _ in range(self.tries):
            trial = make_headers(work / "largest" / str(largest), largest)
            output = refusal_of(lambda: target.build_firmware(trial, trial.directory / "out"))
            if output is None:
                break
            overflows = [int(n) for n in re.findall(r"%s by (\d+) bytes" % self.refusal, output)]
            if not overflows:
                raise Failure("a table of %d elements failed to build" % largest, output)
            largest -= (max(overflows) + 1) // 2
        else:
            raise Failure("no table fitted after %d tries" % self.tries)
        target.load(trial, trial.directory / "out")
        too_large = make_headers(work / "too-large", largest + 1)
        check_refused("a table of %d elements" % (largest + 1), self.refusal,
                      lambda: target.build_firmware(too_large, work / "too-large" / "out"))
        return "%d elements load, %d are refused" % (largest, largest + 1)


@dataclasses.dataclass(frozen=True)
class ObjectSizeLimit:
    """avr-gcc: two tables of the largest size an object may have load, the
    second across crossing, which a 16-bit address does not reach; one
    element more is refused."""
    elements: int
    crossing: int
    refusal: str

    def check(self, target, work, headers):
        largest = make_headers(work / "largest", self.elements, self.elements)
        target.load(largest, work / "largest" / "out")
        address, size = symbol_extent(target.tables.nm, work / "largest" / "out" / "fw.elf",
                                      "fw_data")
        if address >= self.crossing or address + size <= self.crossing:
            raise Failure("fw_data at %#x, %d bytes, does not cross %#x" % (address, size,
                                                                           self.crossing))
        too_large = make_headers(work / "too-large", self.elements + 1)
        check_refused("a table of %d elements" % (self.elements + 1), self.refusal,
                      lambda: check_run([*target.compiler, *target.defines,
                                         *includes(LOADER_DIR, MCU, too_large.directory), "-c",
                                         FIRMWARE, "-o", too_large.directory / "fw.o"]))
        return "%d elements each load, fw_data across %#x; %d are refused" % (
            self.elements, self.crossing, self.elements + 1)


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
        for name in ("fw_code.h", "fw_data.h"):
            shutil.copy(headers.directory / name, out / name)
        shutil.copy(facts.directory / "fw_info.h", out / "fw_info.h")
        for name, element, bit in self.flips:
            flip_bit(out / name, element, bit)
        expected = facts.check
        for table in self.refused:
            expected = re.sub(r"\b%s [0-9A-F]+" % table, "%s 0000" % table, expected)
        if expected == facts.check:
            raise Failure("%s: a row that refuses nothing" % self.what)
        output = target.simulate(target.build_firmware(Headers(out, "", ""), out / "out",
                                                       self.flags))
        if REPORT.findall(output) != [expected]:
            raise Failure("%s: reported %s, expected %s alone" % (
                self.what, REPORT.findall(output), expected), output)


# Positions in both tables (the first block's count and address, a word, the
# block of 0 words) and both forms of the check; the pair of the other facts
# has another program table and the same data table.
DAMAGES = (
    Damage("a bit of a count and of a word", (), (("fw_code.h", 0, 1), ("fw_data.h", 5, 15)),
           ("program", "data")),
    Damage("a bit of an address and of the end block, small form", SMALL_CHECK,
           (("fw_code.h", 1, 8), ("fw_data.h", -1, 0)), ("program", "data")),
    Damage("facts older than the tables, small form", SMALL_CHECK, (), ("program",), True),
)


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
            command = [*target.compiler, *unit.flags, *includes(LOADER_DIR, MCU, headers.directory),
                       "-c", source, "-o", objects[-1]]
            if not self.linked:
                check_refused(self.what, self.expected, lambda: check_run(command))
                continue
            check_run(command)
        if self.linked:
            support = out / "support.o"
            check_run([*target.compiler, *includes(MCU), "-c", MCU / target.support, "-o",
                       support])
            check_refused(self.what, self.expected,
                          lambda: check_run([*target.compiler, *objects, support, "-o",
                                             out / "fw.elf"]))


def without_boot_table(text):
    return re.subn(r"(?m)^BOOT_TABLE\(.*\n", "", text)


def without_boot_words(text):
    return re.subn(r"BOOT_WORDS\(([a-z_]*)\)", r"\1", text)


MISTAKES = (
    # Flash placement given to one file only does not link, either way round.
    Mistake("tables in flash for the firmware only", "atmega328p-flash",
            (Unit(FIRMWARE, TABLES_IN_FLASH), Unit(LOADER)), True,
            r"undefined reference to .boot_start_tables_in_flash_v2'"),
    Mistake("tables in flash for the loader only", "atmega328p-flash",
            (Unit(FIRMWARE), Unit(LOADER, TABLES_IN_FLASH)), True,
            r"undefined reference to .boot_start_v2'"),
    # It would stay in SRAM.
    Mistake("a table not declared with BOOT_TABLE", "atmega328p-flash",
            (Unit(FIRMWARE, TABLES_IN_FLASH, without_boot_table),), False,
            r".fw_program_declared_with_BOOT_TABLE. undeclared"),
    # Past 64 KiB of flash a plain pointer does not reach every table.
    Mistake("a table passed without BOOT_WORDS on the ATmega2560", "atmega2560-flash",
            (Unit(FIRMWARE, TABLES_IN_FLASH, without_boot_words),), False,
            r"incompatible type for argument 3 of .load."),
    Mistake("avr-gcc -mint8", "atmega328p-flash", (Unit(LOADER, ("-mint8",)),), False,
            r"unsigned short is narrower than 16 bits"),
)


# The targets.

# The program table of the pair whose facts are older than the tables.
OTHER_PROGRAM_ELEMENTS = 200


@dataclasses.dataclass(frozen=True)
class Target:
    """A target whose firmware runs in a simulator."""
    name: str
    compiler: tuple  # the compiler and its flags
    build: Callable  # the link recipe, one of the *_build functions
    link: tuple  # gcc: flags after the sources; SDCC, cc65: the link command
    support: str  # the target's own file in tests/mcu: the report's way out, the end
    simulator: tuple  # "{image}" stands for what build returns
    tables: object  # where the tables must lie: InSymbols, InCodeMemory, InReadOnlyData
    largest: object = None  # how the largest table is found, if it is
    defines: tuple = ()  # the placement of the tables, for every file
    simulator_input: Optional[str] = None

    def tools(self):
        tools = {self.compiler[0], self.simulator[0]}
        if isinstance(self.tables, InSymbols):
            tools.add(self.tables.nm)
        if self.build in (sdcc_build, cc65_build):
            tools.add(self.link[0])
        if self.build is flash_bank_build:
            tools.add("riscv64-unknown-elf-objcopy")
        return tools

    def build_firmware(self, headers, out, flags=()):
        return self.build(self, (FIRMWARE, LOADER, MCU / self.support),
                          (LOADER_DIR, MCU, headers.directory), out, flags)

    def simulate(self, image, commands=None):
        """The simulator's output for image, which must end the run itself;
        commands, for a simulator that reads them, replace the row's."""
        return check_run([part.replace("{image}", str(image)) for part in self.simulator],
                         SIMULATOR_SECONDS, input=commands or self.simulator_input)

    def load(self, headers, out):
        """Builds the firmware with headers, checks where the tables lie, that
        the check passes both tables and that both calls hand out what the
        images hold."""
        image = self.build_firmware(headers, out)
        where = self.tables.check(self, out, headers)
        output = self.simulate(image)
        reports = REPORT.findall(output)
        expected = [headers.check, "word call: " + headers.expected,
                    "block call: " + headers.expected]
        if reports != expected:
            raise Failure("reported %s, expected %s" % (reports, expected), output)
        return where

    def check(self, work):
        headers = make_headers(work)
        found = [self.load(headers, work / "out"),
                 "the check passes both (%s)" % headers.check.split(": ")[1],
                 "both calls report %s" % headers.expected]
        other = make_headers(work / "other", OTHER_PROGRAM_ELEMENTS)
        if other.check.split("identity")[1] == headers.check.split("identity")[1]:
            raise Failure("two image pairs have one identity: %s" % headers.check)
        for index, damage in enumerate(DAMAGES):
            damage.check(self, headers, other, work / ("damage-%d" % index))
        found.append("check refuses: " + "; ".join(damage.what for damage in DAMAGES))
        if self.largest:
            found.append("largest table: " + self.largest.check(self, work, headers))
        mistakes = [mistake for mistake in MISTAKES if mistake.target == self.name]
        for index, mistake in enumerate(mistakes):
            mistake.check(self, headers, work / ("mistake-%d" % index))
        if mistakes:
            found.append("refused: " + "; ".join(mistake.what for mistake in mistakes))
        return ", ".join(found)


@dataclasses.dataclass(frozen=True)
class CompileOnly:
    """A target whose files are only compiled, each apart, with each
    compiler and its flags; the firmware with a pair of headers."""
    name: str
    compiles: tuple  # (compiler and flags, sources)
    what: str

    def tools(self):
        return {compiler[0] for compiler, _ in self.compiles}

    def check(self, work):
        headers = make_headers(work)
        for index, (compiler, sources) in enumerate(self.compiles):
            for source in sources:
                check_run([*compiler, *includes(LOADER_DIR, MCU, headers.directory), "-c", source,
                           "-o", work / ("%d-%s.o" % (index, source.stem))])
        return self.what


def languages(compiler):
    """The loader alone as C89 to C11 and as C++98 to C++20, with no cast that
    C++ calls old-style, and the firmware, which expands the loader's macros,
    as C++."""
    strict = ("-pedantic", "-Wall", "-Wextra", *CONVERSION_WARNINGS, "-Werror")
    compiles = [((compiler, "-std=" + standard, *strict, *form), (LOADER,))
                for standard in ("c89", "c99", "c11") for form in ((), SMALL_CHECK)]
    compiles += [((compiler, "-x", "c++", "-std=" + standard, *strict, "-Wold-style-cast", *form),
                  (LOADER, FIRMWARE)) for standard in ("c++98", "c++11", "c++17", "c++20")
                 for form in ((), SMALL_CHECK)]
    return CompileOnly(compiler, tuple(compiles), "the loader in both forms of its check "
                       "compiles as C89 to C11 and C++98 to C++20, the firmware as C++98 to "
                       "C++20")


def qemu_arm(machine):
    return ("qemu-system-arm", "-M", machine, "-nographic", "-monitor", "none", "-serial", "none",
            "-semihosting-config", "enable=on,target=native", "-kernel", "{image}")


def avr(name, mcu, flash_end, defines=(), largest=None):
    """An ATmega under simavr; without defines avr-gcc copies the tables into
    SRAM, which the ELF file puts at 0x800000."""
    tables = (InSymbols("avr-nm", "flash", 0, flash_end) if defines else
              InSymbols("avr-nm", "SRAM", 0x800000, 0x810000))
    return Target(name, ("avr-gcc", "-mmcu=" + mcu, *GCC_WARNINGS), gcc_build, (), "avr.c",
                  ("simavr", "-m", mcu, "-f", "16000000", "{image}"), tables, largest, defines)


def cc65(name, flags=(), largest=None):
    """The 6502 under sim65, whose program the simulator loads at 0x0200."""
    return Target(name, ("cl65", "-t", "sim6502", *flags, *CC65_WARNINGS), cc65_build,
                  ("cl65", "-t", "sim6502"), "sim65.c", ("sim65", "{image}"), InReadOnlyData(),
                  largest)


def sdcc(port, simulator, code, refusal=None):
    """SDCC's default model of port; the simulators stop when the firmware
    tells them to, through their interface at one address."""
    return Target(port, ("sdcc", "-m" + port, *SDCC_WARNINGS), sdcc_build, ("sdcc", "-m" + port),
                  "ucsim.c", (*simulator, "-b", "{image}"), code, FreeCodeMemory(refusal),
                  simulator_input="run\nquit\n")


Z80_DATA_AREAS = {"_DATA", "_INITIALIZED", "_BSEG", "_BSS", "_HEAP"}

TARGETS = (
    Target("cortex-m0plus", ("arm-none-eabi-gcc", "-mcpu=cortex-m0plus", "-mthumb", *GCC_WARNINGS),
           gcc_build, ("-nostdlib", "-L", MCU, "-T", "microbit.ld"), "cortex_m.c",
           qemu_arm("microbit"), InSymbols("arm-none-eabi-nm", "flash", 0, 0x40000)),
    Target("cortex-m4", ("arm-none-eabi-gcc", "-mcpu=cortex-m4", "-mthumb", *GCC_WARNINGS),
           gcc_build, ("-nostdlib", "-L", MCU, "-T", "netduinoplus2.ld"), "cortex_m.c",
           qemu_arm("netduinoplus2"),
           InSymbols("arm-none-eabi-nm", "flash", 0x08000000, 0x08100000)),
    # The virt machine runs the firmware from its first flash bank.
    Target("rv32imac", ("riscv64-unknown-elf-gcc", "-march=rv32imac", "-mabi=ilp32",
                        "-mcmodel=medany", *GCC_WARNINGS),
           flash_bank_build, ("-nostdlib", "-T", MCU / "riscv.ld"), "riscv.c",
           ("qemu-system-riscv32", "-M", "virt", "-nographic", "-monitor", "none", "-serial",
            "stdio", "-bios", "none", "-drive",
            "if=pflash,unit=0,format=raw,readonly=on,file={image}", "-device",
            "loader,addr=0x20000000,cpu-num=0"),
           InSymbols("riscv64-unknown-elf-nm", "flash", 0x20000000, 0x22000000)),
    avr("atmega2560", "atmega2560", 0x40000),
    # The largest tables avr-gcc takes: an object may not exceed 32,767 bytes.
    avr("atmega2560-flash", "atmega2560", 0x40000, TABLES_IN_FLASH,
        ObjectSizeLimit(16383, 0x10000, r"size of variable .+fw_program.+ is too large")),
    avr("atmega328p-flash", "atmega328p", 0x8000, TABLES_IN_FLASH),
    avr("atmega1284p-flash", "atmega1284p", 0x20000, TABLES_IN_FLASH),
    cc65("6502", largest=LinkerOverflow(30000, "overflows memory area 'MAIN'")),
    cc65("6502-O", ("-O",)),
    # The 8051 marks what lies in code memory C:; its linker refuses code
    # that does not fit.
    sdcc("mcs51", ("s51", "-t", "C52", "-I", "if=xram[0xffff]"),
         InCodeMemory(0x10000, lambda marker, address: marker == "C:",
                      lambda name, start, attributes: attributes.endswith(",CODE")),
         "Insufficient ROM/EPROM/FLASH memory"),
    # The STM8's flash starts at 0x8000.
    sdcc("stm8", ("sstm8", "-t", "STM8S208", "-I", "if=rom[0x5fff]"),
         InCodeMemory(0x10000, lambda marker, address: address >= 0x8000,
                      lambda name, start, attributes: start >= 0x8000)),
    # The Z80's code lies below its data, which starts at 0x8000.
    sdcc("z80", ("sz80", "-I", "if=rom[0xc000]"),
         InCodeMemory(0x8000, lambda marker, address: address < 0x8000,
                      lambda name, start, attributes: name not in Z80_DATA_AREAS)),
    languages("gcc"),
    languages("clang"),
    # 16-bit int, 32-bit size_t: the count arithmetic must be as wide as size_t.
    CompileOnly("h8300", tuple(((("h8300-hms-gcc", "-mh", "-Wall", "-Wextra", "-Werror", *form),
                                 (LOADER, MCU / "count_width.c", FIRMWARE))
                                for form in ((), SMALL_CHECK))),
                "the loader in both forms, count_width.c and the firmware compile with -mh"),
)


def target_named(name, default=None):
    return next((target for target in TARGETS if target.name == name), default)


def missing_tools(targets):
    """For each tool not found, the targets that need it."""
    missing = {}
    for target in targets:
        for tool in sorted(target.tools()):
            if shutil.which(tool) is None:
                missing.setdefault(tool, []).append(target.name)
    for built in (DSPHDR, DSPHDR_INFO, STANDIN):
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
        return True, "%-18s passed: %s" % (target.name, target.check(work)), ""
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
        results = pool.map(lambda target: check_target(target, arguments.build_dir / target.name,
                                                       missing), targets)
        for target, (passed, line, detail) in zip(targets, results):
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
