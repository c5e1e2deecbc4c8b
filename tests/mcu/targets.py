# SPDX-License-Identifier: MIT
"""The microcontroller targets as data: each target's toolchain, which names
its own tools and builds with them, its simulator, where its tables must lie
and how its largest table is found; and the compile-only targets. The
microcontroller checks (harness.py) and the microcontroller benchmark
(bench/mcu.py) build and simulate with these rows."""
import dataclasses
import os
import re
import shutil
import sys
from pathlib import Path
from typing import Callable, Optional

from bounded import Failure, check_refused, check_run, refusal_of

ROOT = Path(__file__).resolve().parent.parent.parent
MCU = ROOT / "tests" / "mcu"
LOADER_DIR = ROOT / "loader"
LOADER = LOADER_DIR / "boot_loader.c"
# The example firmware, the one firmware of every target, on the board of
# board.c: with the plain tables, or with the packed tables and the decoder.
EXAMPLE = ROOT / "examples" / "firmware" / "firmware.c"
BOARD_FILE = MCU / "board.c"
UNPACKER = LOADER_DIR / "boot_unpack.c"
BOARD = ("-DFIRMWARE_BOARD",)
PACKED_FORM = ("-DFIRMWARE_PACKED",)
DSPHDR = ROOT / "build" / "default" / "dsphdr"
DSPHDR_INFO = ROOT / "build" / "default" / "dsphdr-info"
DSPHDR_PACK = ROOT / "build" / "default" / "dsphdr-pack"
STANDIN = ROOT / "build" / "default" / "standin" / "romgen"

# A bound for a simulator that never ends the run, not a measure: the 8051's
# largest table, checked and loaded, takes some 15 s alone, and twice that
# and more on two cores shared by the targets checked at once.
SIMULATOR_SECONDS = 120

# -Wconversion and -Wsign-conversion too: the loader narrows only where it
# says so, and what includes it is held to the same.
CONVERSION_WARNINGS = ("-Wconversion", "-Wsign-conversion")
GCC_WARNINGS = ("-std=c99", "-pedantic", "-Wall", "-Wextra", *CONVERSION_WARNINGS, "-Werror")
SDCC_WARNINGS = ("--std-c99", "--Werror")
CC65_WARNINGS = ("--standard", "c99", "-W", "error")
TABLES_IN_FLASH = ("-DBOOT_TABLES_IN_FLASH",)
SMALL_CHECK = ("-DBOOT_CHECK_SMALL",)
# The forms of the loader and the decoder: the check's two, and the decoder
# without the checksum, which the benchmark measures.
FORMS = ((), SMALL_CHECK, ("-DBOOT_UNPACK_UNCHECKED",))
# The board's lines with the plain tables: the example's check of both
# tables, what it loaded into the DSP, then the board's report of the
# loader's calls, for each call.
REPORT = re.compile(r"check: program [0-9A-F]* data [0-9A-F]* identity [0-9A-F]*|"
                    r"dsp: loaded [01] released [01] program [0-9A-F]{8} data [0-9A-F]{8} "
                    r"crc [0-9A-F]{8}|"
                    r"(?:word|block) call: program [0-9A-F]* data [0-9A-F]* tail [0-9A-F]* "
                    r"words [0-9A-F]* crc [0-9A-F]*")
# The board's line of what the example loaded into the DSP.
UNPACKED = re.compile(r"dsp: loaded [01] released [01] program [0-9A-F]{8} data [0-9A-F]{8} "
                      r"crc [0-9A-F]{8}")
# What the board reports when the example loaded nothing.
NOTHING_LOADED = "dsp: loaded 0 released 0 program 00000000 data 00000000 crc 00000000"


def includes(*directories):
    return [flag for directory in directories for flag in ("-I", directory)]


# The headers of a build and the report its firmware must give.


@dataclasses.dataclass(frozen=True)
class Headers:
    directory: Path
    check: str  # the example's line for its check of both tables
    loaded: str  # the board's line of what the example loaded
    expected: str  # the board's report of the loader's calls, for each call

    def field(self, name):
        """The number after name in the expected report."""
        return int(re.search(r"\b%s ([0-9A-F]+)" % name, self.expected).group(1), 16)


def convert_images(directory, writing, elements, tools):
    """The .out of the images boot_images.py writes (writing: "write" or
    "write-packable"; with elements, tables that long) converted by dsphdr,
    then given to each of tools, dsphdr-info and dsphdr-pack."""
    directory.mkdir(parents=True, exist_ok=True)
    base = "app"
    out = directory / (base + ".out")
    check_run([sys.executable, MCU / "boot_images.py", writing, out, *elements])
    path = "%s%s%s" % (STANDIN.parent, os.pathsep, os.environ.get("PATH", ""))
    check_run([DSPHDR, base], cwd=directory, env={**os.environ, "PATH": path})
    for tool in tools:
        check_run([tool, base], cwd=directory)
    return out


def make_headers(directory, *elements):
    """The images of boot_images.py (with elements, tables that long), the
    headers dsphdr and dsphdr-info make of them, and the lines they must
    give."""
    out = convert_images(directory, "write", elements, (DSPHDR_INFO,))
    check, loaded, expected = check_run([sys.executable, MCU / "boot_images.py", "expect",
                                         out]).splitlines()
    return Headers(directory, check, loaded, expected)


@dataclasses.dataclass(frozen=True)
class Packed:
    """The packed headers of an image pair, as the example firmware includes
    them, and its board's report of both tables unpacked."""
    directory: Path
    check: str  # the example's line of the tables it unpacked
    expected: str

    def table(self, name):
        """The packed bytes of app_<name>_packed, and the elements of the
        plain table they were packed from."""
        return packed_bytes(self.directory / "app_packed.h", name), header_numbers(
            self.directory / ("app_code.h" if name == "program" else "app_data.h"))


def header_numbers(path, array=None):
    """The numbers of the first array of the header at path, or of the one
    named array."""
    text = path.read_text()
    start = text.index("= {", text.index(array + "[]") if array else 0) + 3
    return [int(number, 0) for number in NUMBER.findall(text, start, text.index("}", start))]


NUMBER = re.compile(r"0x[0-9A-Fa-f]+|[0-9]+")


def packed_bytes(path, name):
    return header_numbers(path, "app_%s_packed" % name)


# The elements of the program table of the fixed images.
PACKED_PROGRAM_ELEMENTS = 0xAD


def make_packed(directory, *elements):
    """The images of boot_images.py with a data image that packs, in
    tables that long with elements, packed by dsphdr-pack."""
    out = convert_images(directory, "write-packable", elements, (DSPHDR_INFO, DSPHDR_PACK))
    check, expected, _ = check_run([sys.executable, MCU / "boot_images.py", "expect",
                                    out]).splitlines()
    return Packed(directory, check, expected)


# The toolchains: each names its tools, compiles with compiler (the command
# and its flags), and builds sources with flags into out, returning the image
# its simulator runs. machine is what chooses the processor, as the guide's
# table shows it.


@dataclasses.dataclass(frozen=True)
class Gcc:
    """A gcc for a bare target, whose tools' names start with prefix: one
    command compiles and links, into out/fw.elf."""
    prefix: str  # "arm-none-eabi-"
    machine: tuple
    link: tuple = ()  # flags after the sources
    # Where not 0, the image is the ELF file's code as a flash bank of this
    # size, out/fw.flash, which QEMU's virt machine runs from.
    flash_bank: int = 0

    @property
    def compiler(self):
        return (self.prefix + "gcc", *self.machine, *GCC_WARNINGS)

    @property
    def nm(self):
        return self.prefix + "nm"

    @property
    def objcopy(self):
        return self.prefix + "objcopy"

    def tools(self):
        return {self.compiler[0], self.nm, *((self.objcopy,) if self.flash_bank else ())}

    def build(self, sources, include, out, flags=()):
        elf = out / "fw.elf"
        out.mkdir(parents=True, exist_ok=True)
        check_run([*self.compiler, *flags, *includes(*include), *sources, *self.link, "-o", elf])
        if not self.flash_bank:
            return elf
        flash = out / "fw.flash"
        check_run([self.objcopy, "-O", "binary", "-j", ".text", elf, flash])
        with open(flash, "r+b") as bank:
            bank.truncate(self.flash_bank)
        return flash

    def symbols(self, elf):
        """(name, address, size) of each symbol with a size, from nm."""
        return [(fields[3], int(fields[0], 16), int(fields[1], 16))
                for fields in (line.split() for line in check_run([self.nm, "-S", elf]).splitlines())
                if len(fields) == 4]

    def addresses(self, elf):
        """The address of each symbol, from nm."""
        return {fields[2]: int(fields[0], 16)
                for fields in (line.split() for line in check_run([self.nm, elf]).splitlines())
                if len(fields) == 3}

    def symbol_extent(self, elf, name):
        """The address and size of a symbol."""
        for symbol, address, size in self.symbols(elf):
            if symbol == name:
                return address, size
        raise Failure("%s: no symbol %s" % (elf.name, name))

    def check_bytes(self, out):
        """The bytes of the loader's check, its code and its table of CRC
        steps, in the linked image."""
        return sum(size for name, _, size in self.symbols(out / "fw.elf")
                   if name.startswith(("boot_check", "crc_steps")))


@dataclasses.dataclass(frozen=True)
class Sdcc:
    """SDCC's default model of port: it compiles each file apart into out,
    then links out/fw.ihx, with its map out/fw.map."""
    port: str

    @property
    def machine(self):
        return ("-m" + self.port,)

    @property
    def compiler(self):
        return ("sdcc", *self.machine, *SDCC_WARNINGS)

    def tools(self):
        return {self.compiler[0]}

    def build(self, sources, include, out, flags=()):
        out.mkdir(parents=True, exist_ok=True)
        for source in sources:
            check_run([*self.compiler, *flags, *includes(*include), "-c", source,
                       "-o", "%s/" % out])
        objects = [out / (Path(source).stem + ".rel") for source in sources]
        check_run([self.compiler[0], *self.machine, *objects, "-o", out / "fw.ihx"])
        return out / "fw.ihx"

    def check_bytes(self, out):
        """The bytes of the loader's check, its code and its table of CRC
        steps, from the assembler's symbols of the loader: each symbol
        reaches to the next in its area, the last to the area's end. The
        table lies among the constants, or on the Z80 among the code."""
        sym = (out / "boot_loader.sym").read_text()
        areas = {index: int(size, 16) for index, size in
                 re.findall(r"^ +([0-9]+) +\S+ +size +([0-9A-F]+) ", sym, re.M)}
        symbols = [(index, int(offset, 16), name) for index, name, offset in
                   re.findall(r"^ +([0-9]+) +(_\w+) +([0-9A-F]+) ", sym, re.M)]
        # The check's link name carries the loader's interface version.
        wanted = re.compile(r"_(?:boot_check(?:_v[0-9]+)?|crc_steps_\w+)$")
        return sum(min([areas[index], *(other for other_index, other, _ in symbols
                                        if other_index == index and other > offset)]) - offset
                   for index, offset, name in symbols if wanted.match(name))


@dataclasses.dataclass(frozen=True)
class Cc65:
    """cc65 for sim65's 6502: cl65 compiles each file apart into assembly in
    out, then assembles it there (compiling straight to an object leaves the
    assembly beside the source, where two builds at once would write the same
    file), then links out/fw.prg with its map out/fw.map and labels
    out/fw.labels."""
    flags: tuple = ()
    system = ("-t", "sim6502")

    @property
    def machine(self):
        return (*self.system, *self.flags)

    @property
    def compiler(self):
        return ("cl65", *self.machine, *CC65_WARNINGS)

    def tools(self):
        return {self.compiler[0]}

    def build(self, sources, include, out, flags=()):
        out.mkdir(parents=True, exist_ok=True)
        objects = [out / (Path(source).stem + ".o") for source in sources]
        for source, obj in zip(sources, objects):
            assembly = obj.with_suffix(".s")
            check_run([*self.compiler, *flags, *includes(*include), "-S", "-o", assembly, source])
            check_run([*self.compiler, "-c", "-o", obj, assembly])
        check_run([self.compiler[0], *self.system, "-m", out / "fw.map", "-Ln",
                   out / "fw.labels", "-o", out / "fw.prg", *objects])
        return out / "fw.prg"


# Where the tables must lie, read from the linked image, and how the largest
# table is found: check returns what it found, largest_table what it proved
# (None where the row finds no largest table), for the target's line.


class Placement:
    largest = None  # a row whose check finds the largest table

    def largest_table(self, target, work, headers):
        return self.largest.check(target, work, headers) if self.largest else None


@dataclasses.dataclass(frozen=True)
class InSymbols(Placement):
    """Both tables wholly within [low, end), from the ELF file's symbols."""
    memory: str
    low: int
    end: int
    largest: Optional[object] = None

    def check(self, target, out, headers):
        for table in ("app_program", "app_data"):
            address, size = target.toolchain.symbol_extent(out / "fw.elf", table)
            if address < self.low or address + size > self.end:
                raise Failure("%s at %#x, %d bytes, is not in %s [%#x, %#x)" % (
                    table, address, size, self.memory, self.low, self.end))
        return "tables in %s" % self.memory

    def room(self, target, out):
        """The bytes left where the tables lie: on AVR, in flash after the
        initial values of its data, or in SRAM below a margin for the stack;
        elsewhere in flash after the last symbol."""
        elf = out / "fw.elf"
        if target.toolchain.prefix == "avr-":
            addresses = target.toolchain.addresses(elf)
            if self.memory == "flash":
                return self.end - addresses["__data_load_end"]
            return 0x800001 + addresses["__stack"] - addresses["__bss_end"] - AVR_STACK_BYTES
        return self.end - max(address + size for _, address, size in target.toolchain.symbols(elf)
                              if self.low <= address < self.end)


# What the AVR's stack may need below SRAM's end, beside the tables copied
# there.
AVR_STACK_BYTES = 256

AREA = re.compile(r"^([A-Z_0-9]+) +([0-9A-F]{8}) +([0-9A-F]{8}) = .*\((.*)\)$", re.M)


@dataclasses.dataclass(frozen=True)
class InCodeMemory(Placement):
    """SDCC: both tables in code memory, by the map file, and all of code
    memory below limit, where the default model reaches: the STM8's and the
    Z80's linkers would place code beyond it without a word. The largest
    program table that fits beside the firmware, from the free bytes of code
    memory, two to an element, loads; with one element more the link fails
    with refusal, or, where the linker says nothing, code memory would end
    beyond limit."""
    limit: int
    # (marker before the address, address) of a table's line in code memory
    holds_table: Callable[[str, int], bool]
    # (name, start, attributes) of an area of code memory
    is_code_area: Callable[[str, int, str], bool]
    refusal: Optional[str] = None
    memory = "code memory"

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
        for table in ("_app_program", "_app_data"):
            line = re.search(r"^ *([A-Z]:)? +([0-9A-F]{8}) +%s " % table, text, re.M)
            if not line or not self.holds_table(line.group(1) or "", int(line.group(2), 16)):
                raise Failure("%s is not in code memory: %s" % (
                    table, line.group(0).strip() if line else "not in the map"))
        end = self.code_end(out)
        if end > self.limit:
            raise Failure("code memory ends at %#x, beyond %#x" % (end, self.limit))
        return "tables in %s" % self.memory

    def room(self, target, out):
        return self.limit - self.code_end(out)

    def largest_table(self, target, work, headers):
        largest = headers.field("program") + (self.limit - self.code_end(work / "out")) // 2
        target.load(make_headers(work / "largest", largest), work / "largest" / "out")
        too_large = make_headers(work / "too-large", largest + 1)
        what = "a table of %d elements" % (largest + 1)
        if self.refusal:
            check_refused(what, self.refusal,
                          lambda: target.build_firmware(too_large, work / "too-large" / "out"))
            return "%d elements load, %d are refused" % (largest, largest + 1)
        target.build_firmware(too_large, work / "too-large" / "out")
        end = self.code_end(work / "too-large" / "out")
        if end <= self.limit:
            raise Failure("%s fitted below %#x" % (what, self.limit))
        return "%d elements load, %d would end code memory at %#x" % (largest, largest + 1, end)


@dataclasses.dataclass(frozen=True)
class InReadOnlyData(Placement):
    """cc65: both tables wholly within the RODATA segment, by the map and
    the labels."""
    largest: Optional[object] = None
    memory = "read-only data"

    def check(self, target, out, headers):
        segment = re.search(r"^RODATA +([0-9A-F]+) +([0-9A-F]+) ", (out / "fw.map").read_text(),
                            re.M)
        if not segment:
            raise Failure("no RODATA segment in %s" % (out / "fw.map"))
        start, last = int(segment.group(1), 16), int(segment.group(2), 16)
        labels = (out / "fw.labels").read_text()
        for table, name in (("app_program", "program"), ("app_data", "data")):
            label = re.search(r"^al ([0-9A-F]+) \._%s$" % table, labels, re.M)
            address = int(label.group(1), 16) if label else -1
            # A table from dsphdr is as long as its extent.
            table_last = address + 2 * headers.field(name) - 1
            if address < start or table_last > last:
                raise Failure("%s at %#x to %#x is not in RODATA [%#x, %#x]" % (
                    table, address, table_last, start, last))
        return "tables in %s" % self.memory

    def room(self, target, out):
        """The bytes left in the memory area of the code and the tables,
        from what a firmware with a larger program table overflows it by,
        built beside out."""
        current = int(re.search(r"app_program_PACKED_ELEMENTS (\d+)ul",
                                (out.parent / "app_packed.h").read_text()).group(1))
        more = (PROBE_BYTES - 2 * current) // 2
        probe = out.parent / "probe"
        shutil.rmtree(probe, ignore_errors=True)
        output = refusal_of(lambda: target.build_example(
            make_packed(probe, current + more).directory, probe / "out"))
        overflows = re.findall(r"overflows memory area 'MAIN' by (\d+) bytes?", output or "")
        if not overflows:
            raise Failure("a program table of %d elements more did not overflow memory" % more,
                          output or "")
        return 2 * more - max(int(n) for n in overflows)


# The bytes of cc65's probe's program table: more than the 6502's memory
# holds beside the firmware, less than the 64 KiB array that cc65 fails to
# compile.
PROBE_BYTES = 60000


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
            overflows = [int(n) for n in re.findall(r"%s by (\d+) bytes?" % self.refusal, output)]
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
        address, size = target.toolchain.symbol_extent(work / "largest" / "out" / "fw.elf",
                                                       "app_data")
        if address >= self.crossing or address + size <= self.crossing:
            raise Failure("app_data at %#x, %d bytes, does not cross %#x" % (address, size,
                                                                           self.crossing))
        too_large = make_headers(work / "too-large", self.elements + 1)
        check_refused("a table of %d elements" % (self.elements + 1), self.refusal,
                      lambda: check_run([*target.toolchain.compiler, *target.defines, *BOARD,
                                         *includes(LOADER_DIR, MCU, too_large.directory), "-c",
                                         EXAMPLE, "-o", too_large.directory / "fw.o"]))
        return "%d elements each load, app_data across %#x; %d are refused" % (
            self.elements, self.crossing, self.elements + 1)


# The targets.


@dataclasses.dataclass(frozen=True)
class Target:
    """A target whose firmware runs in a simulator."""
    name: str
    toolchain: object  # Gcc, Sdcc or Cc65
    support: str  # the target's own file in tests/mcu: the report's way out, the end
    simulator: tuple  # "{image}" stands for what the build returns
    tables: Placement  # where the tables must lie, and how the largest is found
    defines: tuple = ()  # the placement of the tables, for every file
    simulator_input: Optional[str] = None

    def tools(self):
        return {*self.toolchain.tools(), self.simulator[0]}

    def build(self, sources, include, out, flags=()):
        """The image of sources built with the target's toolchain and
        placement, and flags."""
        return self.toolchain.build(sources, include, out, (*self.defines, *flags))

    def build_firmware(self, headers, out, flags=()):
        """The example firmware with the plain tables of headers, on the
        board of board.c."""
        return self.build((EXAMPLE, LOADER, BOARD_FILE, MCU / self.support),
                          (LOADER_DIR, MCU, headers.directory), out, (*BOARD, *flags))

    def build_example(self, directory, out, flags=()):
        """The example firmware with the packed tables in directory, on the
        board of board.c."""
        return self.build((EXAMPLE, UNPACKER, LOADER, BOARD_FILE, MCU / self.support),
                          (LOADER_DIR, MCU, directory), out, (*BOARD, *PACKED_FORM, *flags))

    def unpack(self, directory, out, check=None):
        """The board's report of what the example firmware built with the
        packed tables in directory loaded; with check, the line the
        example's report of the tables must be."""
        output = self.simulate(self.build_example(directory, out))
        reports = UNPACKED.findall(output)
        if len(reports) != 1:
            raise Failure("reported %s, expected one line of the tables unpacked" % reports,
                          output)
        checks = [line for line in REPORT.findall(output) if line.startswith("check: ")]
        if check is not None and checks != [check]:
            raise Failure("reported %s, expected %s" % (checks, check), output)
        return reports[0]

    def simulate(self, image, commands=None):
        """The simulator's output for image, which must end the run itself;
        commands, for a simulator that reads them, replace the row's."""
        return check_run([part.replace("{image}", str(image)) for part in self.simulator],
                         SIMULATOR_SECONDS, input=commands or self.simulator_input)

    def load(self, headers, out):
        """Builds the firmware with headers, checks where the tables lie, that
        the check passes both tables, that the example loads what the images
        hold and that both calls hand out the same."""
        image = self.build_firmware(headers, out)
        where = self.tables.check(self, out, headers)
        output = self.simulate(image)
        reports = REPORT.findall(output)
        expected = [headers.check, headers.loaded, "word call: " + headers.expected,
                    "block call: " + headers.expected]
        if reports != expected:
            raise Failure("reported %s, expected %s" % (reports, expected), output)
        return where


@dataclasses.dataclass(frozen=True)
class CompileOnly:
    """A target whose files are only compiled, each apart, with each
    compiler and its flags; the firmware with a pair of headers."""
    name: str
    compiles: tuple  # (compiler and flags, sources)
    what: str
    # Where not empty, the compiler and flags that compile the guide's code
    # of the loader, the decoder and the example, its fragments in order.
    guide_compiler: tuple = ()

    def tools(self):
        return {compiler[0] for compiler, _ in self.compiles}


def languages(compiler, guide_compiler=()):
    """The loader and the decoder alone as C89 to C11 and as C++98 to C++20,
    with no cast that C++ calls old-style, and the example firmware and its
    board, which expand their macros, as C++; each in every form.
    Built for the host, the example holds both forms of the tables and its
    read-back."""
    strict = ("-pedantic", "-Wall", "-Wextra", *CONVERSION_WARNINGS, "-Werror")
    compiles = [((compiler, "-std=" + standard, *strict, *form), (LOADER, UNPACKER))
                for standard in ("c89", "c99", "c11") for form in FORMS]
    compiles += [((compiler, "-x", "c++", "-std=" + standard, *strict, "-Wold-style-cast", *form),
                  (LOADER, UNPACKER, BOARD_FILE, EXAMPLE))
                 for standard in ("c++98", "c++11", "c++17", "c++20") for form in FORMS]
    return CompileOnly(compiler, tuple(compiles), "the loader and the decoder in every form "
                       "compile as C89 to C11 and C++98 to C++20, the example and its board "
                       "as C++98 to C++20", guide_compiler)


def qemu_arm(machine):
    return ("qemu-system-arm", "-M", machine, "-nographic", "-monitor", "none", "-serial", "none",
            "-semihosting-config", "enable=on,target=native", "-kernel", "{image}")


def avr(name, mcu, flash_end, defines=(), largest=None):
    """An ATmega under simavr; without defines avr-gcc copies the tables into
    SRAM, which the ELF file puts at 0x800000."""
    tables = (InSymbols("flash", 0, flash_end, largest) if defines else
              InSymbols("SRAM", 0x800000, 0x810000, largest))
    return Target(name, Gcc("avr-", ("-mmcu=" + mcu,)), "avr.c",
                  ("simavr", "-m", mcu, "-f", "16000000", "{image}"), tables, defines)


def cc65(name, flags=(), largest=None):
    """The 6502 under sim65, whose program the simulator loads at 0x0200."""
    return Target(name, Cc65(flags), "sim65.c", ("sim65", "{image}"), InReadOnlyData(largest))


def sdcc(port, simulator, code):
    """SDCC's default model of port; the simulators stop when the firmware
    tells them to, through their interface at one address."""
    return Target(port, Sdcc(port), "ucsim.c", (*simulator, "-b", "{image}"), code,
                  simulator_input="run\nquit\n")


Z80_DATA_AREAS = {"_DATA", "_INITIALIZED", "_BSEG", "_BSS", "_HEAP"}

TARGETS = (
    Target("cortex-m0plus",
           Gcc("arm-none-eabi-", ("-mcpu=cortex-m0plus", "-mthumb"),
               ("-nostdlib", "-L", MCU, "-T", "microbit.ld")),
           "cortex_m.c", qemu_arm("microbit"), InSymbols("flash", 0, 0x40000)),
    Target("cortex-m4",
           Gcc("arm-none-eabi-", ("-mcpu=cortex-m4", "-mthumb"),
               ("-nostdlib", "-L", MCU, "-T", "netduinoplus2.ld")),
           "cortex_m.c", qemu_arm("netduinoplus2"), InSymbols("flash", 0x08000000, 0x08100000)),
    # The virt machine runs the firmware from its first flash bank.
    Target("rv32imac",
           Gcc("riscv64-unknown-elf-", ("-march=rv32imac", "-mabi=ilp32", "-mcmodel=medany"),
               ("-nostdlib", "-T", MCU / "riscv.ld"), 32 << 20),
           "riscv.c",
           ("qemu-system-riscv32", "-M", "virt", "-nographic", "-monitor", "none", "-serial",
            "stdio", "-bios", "none", "-drive",
            "if=pflash,unit=0,format=raw,readonly=on,file={image}", "-device",
            "loader,addr=0x20000000,cpu-num=0"),
           InSymbols("flash", 0x20000000, 0x22000000)),
    avr("atmega2560", "atmega2560", 0x40000),
    # The largest tables avr-gcc takes: an object may not exceed 32,767 bytes.
    avr("atmega2560-flash", "atmega2560", 0x40000, TABLES_IN_FLASH,
        ObjectSizeLimit(16383, 0x10000, r"size of variable .+app_program.+ is too large")),
    avr("atmega328p-flash", "atmega328p", 0x8000, TABLES_IN_FLASH),
    avr("atmega1284p-flash", "atmega1284p", 0x20000, TABLES_IN_FLASH),
    cc65("6502", largest=LinkerOverflow(30000, "overflows memory area 'MAIN'")),
    cc65("6502-O", ("-O",)),
    # The 8051 marks what lies in code memory C:; its linker refuses code
    # that does not fit.
    sdcc("mcs51", ("s51", "-t", "C52", "-I", "if=xram[0xffff]"),
         InCodeMemory(0x10000, lambda marker, address: marker == "C:",
                      lambda name, start, attributes: attributes.endswith(",CODE"),
                      "Insufficient ROM/EPROM/FLASH memory")),
    # The STM8's flash starts at 0x8000.
    sdcc("stm8", ("sstm8", "-t", "STM8S208", "-I", "if=rom[0x5fff]"),
         InCodeMemory(0x10000, lambda marker, address: address >= 0x8000,
                      lambda name, start, attributes: start >= 0x8000)),
    # The Z80's code lies below its data, which starts at 0x8000.
    sdcc("z80", ("sz80", "-I", "if=rom[0xc000]"),
         InCodeMemory(0x8000, lambda marker, address: address < 0x8000,
                      lambda name, start, attributes: name not in Z80_DATA_AREAS)),
    languages("gcc", ("gcc", "-std=c99", "-pedantic")),
    languages("clang"),
    # 16-bit int, 32-bit size_t: the count arithmetic must be as wide as size_t.
    # The example with the board's calls, in both of its forms, the packed
    # one with the read-back that no simulated board has.
    CompileOnly("h8300", tuple(((("h8300-hms-gcc", "-mh", "-Wall", "-Wextra", "-Werror", *BOARD,
                                  *form), (LOADER, UNPACKER, MCU / "count_width.c", BOARD_FILE,
                                           EXAMPLE))
                                for form in FORMS))
                + ((("h8300-hms-gcc", "-mh", "-Wall", "-Wextra", "-Werror", *BOARD, *PACKED_FORM,
                     "-DFIRMWARE_READ_BACK"), (EXAMPLE,)),),
                "the loader and the decoder in every form, count_width.c, the board and the "
                "example in both forms compile with -mh"),
)


def target_named(name, default=None):
    return next((target for target in TARGETS if target.name == name), default)
