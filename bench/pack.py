#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Sizes and cost of dsphdr-pack on real firmware images and made tables.

Downloads the Debian packages below with apt-get download (no root needed,
the package lists must be there: apt-get update), unpacks them with dpkg -x,
makes each firmware file into a program table as dsphdr makes one (an Intel
hex image of 16-bit words, two bytes each, the first the most significant,
in records of 16 words from address 0, converted by the built dsphdr), packs
it with the built dsphdr-pack and prints, per file and summed, the packed
bytes over the plain table's, 2 bytes an element: the main set, then the
held-out set, against the target of 75 % at the default window, and beside
them a model of heatshrink's bit format (a tag bit, then 8 bits of a literal
or a window index and a count), parsed at its cheapest, at the same window.
Then: random words (target: at most 1 % larger), the bundled example, the
benchmark's full-memory image, a program whose data memory is mostly zero;
and with callgrind the instructions of dsphdr-pack on two pairs of 64K-word
tables against those of dsphdr converting them (target: at most 10 times).
It prints figures and a verdict and exits with 0 either way.
"""

import argparse
import os
import random
import re
import shutil
import subprocess
import sys
from pathlib import Path

import make_image
import run as host_bench

REPO = Path(__file__).resolve().parent.parent

# (file in the package, package, kind); none is more than half 0x00 or 0xFF.
MAIN_SET = [
    ("lib/firmware/carl9170-1.fw", "firmware-linux-free", "co-processor"),
    ("lib/firmware/keyspan_pda/keyspan_pda.fw", "firmware-linux-free", "co-processor"),
    ("lib/firmware/ath9k_htc/htc_9271-1.4.0.fw", "firmware-ath9k-htc", "co-processor"),
    ("usr/share/sigrok-firmware/fx2lafw-saleae-logic.fw", "sigrok-firmware-fx2lafw",
     "co-processor"),
    ("usr/share/hackrf/hackrf_one_usb.bin", "hackrf-firmware", "MCU"),
    ("usr/share/hackrf/hackrf_rad1o_usb.bin", "hackrf-firmware", "MCU"),
    ("usr/share/ubertooth/firmware/bluetooth_rxtx.dfu", "ubertooth-firmware", "MCU"),
    ("usr/share/ubertooth/firmware/bootloader.bin", "ubertooth-firmware", "bootloader"),
    ("usr/share/arduino/hardware/arduino/avr/bootloaders/stk500v2/stk500boot_v2_mega2560.hex",
     "arduino-core-avr", "bootloader"),
    ("usr/share/arduino/hardware/arduino/avr/bootloaders/optiboot/optiboot_atmega328.hex",
     "arduino-core-avr", "bootloader"),
]
HELD_OUT_SET = [
    ("lib/firmware/ath9k_htc/htc_7010-1.4.0.fw", "firmware-ath9k-htc", "co-processor"),
    ("lib/firmware/usbdux_firmware.bin", "firmware-linux-free", "co-processor"),
    ("usr/share/sigrok-firmware/fx2lafw-sigrok-fx2-16ch.fw", "sigrok-firmware-fx2lafw",
     "co-processor"),
    ("usr/share/hackrf/hackrf_jawbreaker_usb.bin", "hackrf-firmware", "MCU"),
    ("usr/share/ubertooth/firmware/assembly_test.dfu", "ubertooth-firmware", "MCU"),
    ("usr/share/arduino/hardware/arduino/avr/bootloaders/atmega/ATmegaBOOT_168_atmega328.hex",
     "arduino-core-avr", "bootloader"),
    ("usr/share/arduino/hardware/arduino/avr/bootloaders/atmega/ATmegaBOOT_168_atmega1280.hex",
     "arduino-core-avr", "bootloader"),
]
WORDS_PER_RECORD = 16


def run(command, **kwargs):
    return subprocess.run(command, check=True, **kwargs)


def fetch_packages(root, packages):
    """Downloads and unpacks each package once, into root."""
    debs = root / "debs"
    debs.mkdir(parents=True, exist_ok=True)
    for package in sorted(packages):
        if not list(debs.glob(f"{package}_*.deb")):
            print(f"downloading {package}", flush=True)
            run(["apt-get", "download", package], cwd=debs, stdout=subprocess.DEVNULL)
        deb = next(debs.glob(f"{package}_*.deb"))
        run(["dpkg", "-x", str(deb), str(root / "unpacked")])
    return root / "unpacked"


def intel_hex_bytes(text):
    """The bytes of an Intel hex file, from its lowest address to its highest,
    0xFF where no record writes."""
    memory = {}
    base = 0
    for line in text.splitlines():
        line = line.strip()
        if not line.startswith(":"):
            continue
        count, address, kind = int(line[1:3], 16), int(line[3:7], 16), int(line[7:9], 16)
        data = bytes.fromhex(line[9:9 + 2 * count])
        if kind == 0:
            for k, byte in enumerate(data):
                memory[base + address + k] = byte
        elif kind in (2, 4):
            base = int(line[9:13], 16) << (4 if kind == 2 else 16)
    low, high = min(memory), max(memory)
    return bytes(memory.get(k, 0xFF) for k in range(low, high + 1))


def firmware_bytes(path):
    data = path.read_bytes()
    if path.suffix == ".hex":
        data = intel_hex_bytes(data.decode("ascii"))
    return data + b"\xff" * (len(data) % 2)


def word_image(data):
    """An Intel hex image of the bytes as 16-bit words, in records of 16
    words from address 0."""
    lines = []
    step = 2 * WORDS_PER_RECORD
    for at in range(0, len(data), step):
        lines.append(make_image.record(0, (at // 2) & 0xFFFF, data[at:at + step]))
    return b"".join(lines) + make_image.END_RECORD


def table_elements(header):
    """The elements of the table in a header dsphdr wrote, as bytes."""
    text = header.read_text()
    elements = []
    for line in text[text.index("[] = {"):].splitlines()[1:]:
        numbers = re.findall(r"0x[0-9A-Fa-f]{4}|\b\d+\b", line)
        if not numbers:
            continue
        elements.append(int(numbers[0]))
        elements.extend(int(number, 16) for number in numbers[1:])
    return b"".join(element.to_bytes(2, "big") for element in elements)


def packed_facts(header, array):
    """The packed bytes and the elements of array in a packed header."""
    text = header.read_text()
    packed = int(re.search(rf"#define {array}_PACKED_BYTES (\d+)ul", text).group(1))
    elements = int(re.search(rf"#define {array}_PACKED_ELEMENTS (\d+)ul", text).group(1))
    return packed, elements


class Tools:
    def __init__(self, build_dir, work):
        self.build_dir = build_dir
        self.work = work
        self.env = dict(os.environ,
                        PATH=f"{build_dir / 'bench-romgen'}{os.pathsep}{os.environ['PATH']}")

    def convert(self, base, program, data):
        """Converts the two images, program and data memory, as dsphdr does."""
        (self.work / f"{base}.i00.src").write_bytes(program)
        (self.work / f"{base}.i10.src").write_bytes(data)
        run([str(self.build_dir / "dsphdr"), base], cwd=self.work, env=self.env)

    def pack(self, base, window=None):
        """Packs the tables of base; (packed bytes, elements) of each."""
        options = [] if window is None else ["--window", str(window)]
        run([str(self.build_dir / "dsphdr-pack"), *options, base], cwd=self.work)
        header = self.work / f"{base}_packed.h"
        return (packed_facts(header, f"{base}_program"), packed_facts(header, f"{base}_data"))

    def heatshrink(self, base, window):
        """The heatshrink model's bytes for the program table of base."""
        elements = self.work / f"{base}.elements"
        elements.write_bytes(table_elements(self.work / f"{base}_code.h"))
        output = subprocess.run([str(self.build_dir / "bench-heatshrink-model"), str(elements),
                                 str(window), "4"], check=True, capture_output=True, text=True)
        return int(output.stdout.split()[0])


def percent(part, whole):
    return 100.0 * part / whole


def measure_set(tools, title, files, root, window):
    print(f"\n{title}, window {1 << window} bytes")
    print(f"{'file':<32}{'package':<26}{'kind':<14}{'bytes':>8}{'0/FF':>6}{'packed':>9}"
          f"{'heatshrink':>12}")
    packed_sum = plain_sum = heatshrink_sum = 0
    for path, package, kind in files:
        data = firmware_bytes(root / path)
        filler = sum(1 for byte in data if byte in (0x00, 0xFF)) / len(data)
        base = re.sub(r"[^A-Za-z0-9]", "_", Path(path).stem)
        tools.convert(base, word_image(data), make_image.END_RECORD)
        (packed, elements), _ = tools.pack(base, window)
        heatshrink = tools.heatshrink(base, window)
        plain = 2 * elements
        packed_sum += packed
        plain_sum += plain
        heatshrink_sum += heatshrink
        print(f"{Path(path).name:<32}{package:<26}{kind:<14}{len(data):>8}{100 * filler:>5.0f}%"
              f"{percent(packed, plain):>8.1f}%{percent(heatshrink, plain):>11.1f}%")
        if filler > 0.5:
            print(f"  (more than half 0x00 or 0xFF bytes: not a fair sample)")
    verdict = "met" if packed_sum <= 0.75 * plain_sum else "MISSED"
    print(f"{'all':<80}{percent(packed_sum, plain_sum):>8.1f}%"
          f"{percent(heatshrink_sum, plain_sum):>11.1f}%")
    print(f"packed/plain {percent(packed_sum, plain_sum):.1f} % (at most 75 %): {verdict}; "
          f"against heatshrink's format: "
          f"{'smaller' if packed_sum < heatshrink_sum else 'NOT smaller'}")


def random_image(seed, words, zero_share=0.0):
    rng = random.Random(seed)
    data = bytearray()
    for _ in range(words):
        word = 0 if rng.random() < zero_share else rng.getrandbits(16)
        data += word.to_bytes(2, "big")
    return word_image(bytes(data))


def measure_made_tables(tools):
    print("\nmade tables, default window")
    rows = []
    tools.convert("random", random_image(1, 0x10000), make_image.END_RECORD)
    (packed, elements), _ = tools.pack("random")
    larger = percent(packed, 2 * elements) - 100
    rows.append(("random words, 64K", packed, elements))
    example_out = (REPO / "examples" / "app.out").read_bytes()
    program, data = example_out.split(b"%%\n", 1)
    tools.convert("example", program, data)
    program_facts, data_facts = tools.pack("example")
    rows.append(("the bundled example, program", *program_facts))
    rows.append(("the bundled example, data", *data_facts))
    full = host_bench.make_images(tools.work, "pair", 4096, full_data=True)
    (tools.work / f"{full}.i00").unlink(missing_ok=True)
    run([str(tools.build_dir / "dsphdr"), full], cwd=tools.work, env=tools.env)
    program_facts, data_facts = tools.pack(full)
    rows.append(("the full-memory image, program", *program_facts))
    tools.convert("mostly_zero", random_image(2, 0x4000), random_image(3, 0x10000, 0.97))
    _, data_facts = tools.pack("mostly_zero")
    rows.append(("a data memory 97 % zero, 64K", *data_facts))
    for label, packed, elements in rows:
        print(f"{label:<34}{2 * elements:>9} bytes{packed:>9} packed "
              f"{percent(packed, 2 * elements):>7.1f}%")
    print(f"random words {larger:+.2f} % packed (at most +1 %): "
          f"{'met' if larger <= 1 else 'MISSED'}")


def code_like_image(rng):
    """64K words of a few values in runs, a fifth of them random: more
    matches to search than firmware has."""
    data = bytearray()
    for k in range(0x10000):
        word = rng.getrandbits(16) if rng.random() < 0.2 else (k % 7) * 0x1111
        data += word.to_bytes(2, "big")
    return word_image(bytes(data))


def measure_instructions(tools):
    print("\ninstructions (callgrind), pairs of 64K-word tables")
    full = host_bench.make_images(tools.work, "pair", 4096, full_data=True)
    (tools.work / "random_pair.i00.src").write_bytes(random_image(5, 0x10000))
    (tools.work / "random_pair.i10.src").write_bytes(random_image(6, 0x10000))
    rng = random.Random(4)
    (tools.work / "codelike.i00.src").write_bytes(code_like_image(rng))
    (tools.work / "codelike.i10.src").write_bytes(code_like_image(rng))
    worst = 0.0
    for label, base, held in (("the full-memory image's pair", full, True),
                              ("a pair of random tables", "random_pair", True),
                              ("a pair of code-like tables", "codelike", False)):
        convert = host_bench.instructions(tools.work, tools.env,
                                          [str(tools.build_dir / "dsphdr"), base])
        pack = host_bench.instructions(tools.work, tools.env,
                                       [str(tools.build_dir / "dsphdr-pack"), base])
        if held:
            worst = max(worst, pack / convert)
        print(f"{label:<32} dsphdr {convert / 1e6:.1f} M, dsphdr-pack {pack / 1e6:.1f} M: "
              f"{pack / convert:.1f} x{'' if held else ' (beside the target)'}")
    print(f"dsphdr-pack/dsphdr on the full-memory and the random pair {worst:.1f} x "
          f"(at most 10 x): {'met' if worst <= 10 else 'MISSED'}")


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", type=Path, default=REPO / "build" / "bench")
    parser.add_argument("--window", type=int, default=10, help="the window's bits, 8 to 12")
    parser.add_argument("--no-instructions", action="store_true",
                        help="leave out the count of instructions, which needs valgrind")
    args = parser.parse_args()
    for tool in ["cmake", "apt-get", "dpkg"] + ([] if args.no_instructions else ["valgrind"]):
        if shutil.which(tool) is None:
            sys.exit(f"bench: {tool} not found")
    build_dir = args.build_dir.resolve()
    host_bench.build(build_dir)
    work = build_dir / "pack-work"
    work.mkdir(exist_ok=True)
    root = fetch_packages(build_dir / "firmware",
                          {package for _, package, _ in MAIN_SET + HELD_OUT_SET})
    tools = Tools(build_dir, work)
    measure_set(tools, "the main set", MAIN_SET, root, args.window)
    measure_set(tools, "the held-out set", HELD_OUT_SET, root, args.window)
    measure_made_tables(tools)
    if not args.no_instructions:
        measure_instructions(tools)


if __name__ == "__main__":
    main()
