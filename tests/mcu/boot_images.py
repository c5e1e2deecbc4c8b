#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The image pair of the firmware check, and what the firmware must report.

  boot_images.py write BASE.out [ELEMENTS [DATA_ELEMENTS]]
                                  writes the stand-in's .out: the program
                                  image, a "%%" line, the data image; with
                                  ELEMENTS, a program image whose table has
                                  that many elements, and with DATA_ELEMENTS
                                  a data image alike
  boot_images.py write-packable BASE.out
                                  writes the fixed images, the data image's
                                  words of few values, so that a packed
                                  table holds references and literals
  boot_images.py expect BASE.out  prints the lines the board must print,
                                  read from the Intel hex records of the
                                  .out and the board's own table, TAIL: the
                                  example's report of both tables and what
                                  it loaded, plain or packed, then, of the
                                  plain tables, the report of a load
                                  through the loader's calls

The images are fixed: blocks with gaps between them, records of one word
and of the longest length and a block that runs past 0xFFFF, whose
addresses wrap to 0x0000.
"""
import sys
import zlib

# (load offset, byte count) of each data record; words come from a fixed
# sequence so that every run gives the same images.
PROGRAM_RECORDS = [(0x0000, 8), (0x0004, 254), (0x0200, 6), (0x0203, 32), (0x7FFF, 2),
                   (0xFFFA, 18)]
DATA_RECORDS = [(0x0100, 2), (0x8000, 254), (0xC0DE, 60), (0xFFFF, 6)]

# The table board.c loads after the two (it holds the same): one block,
# whose addresses wrap, then the block of 0 words and two elements that are
# not read.
TAIL = [2, 0xFFFF, 0x1234, 0x5678, 0, 0xDEAD, 0xBEEF]


def walk(table):
    """The extent of a whole table and its (address, word) pairs."""
    at = 0
    pairs = []
    while table[at] != 0:
        count, address = table[at], table[at + 1]
        pairs += [((address + k) & 0xFFFF, table[at + 2 + k]) for k in range(count)]
        at += 2 + count
    return at + 1, pairs


def records_of_table(elements):
    """Records of the longest length from 0x0000 on, as many as give a table
    of that many elements: two per block and one for the block of 0 words."""
    records = []
    address = 0
    left = elements - 1
    while left > 0:
        words = min(127, left - 2)
        if 0 < left - 2 - words < 3:
            words -= 3  # leaves enough for a last block of at least one word
        records.append((address, 2 * words))
        address += words
        left -= 2 + words
    return records


def record(address, kind, data):
    fields = bytes([len(data), address >> 8, address & 0xFF, kind]) + data
    checksum = -sum(fields) & 0xFF
    return ":" + (fields + bytes([checksum])).hex().upper() + "\n"


def image(records, seed, byte_mask=0xFF):
    text = ""
    state = seed
    for address, count in records:
        data = bytearray()
        for _ in range(count):
            state = (state * 1103515245 + 12345) & 0x7FFFFFFF
            data.append(state >> 16 & byte_mask)
        text += record(address, 0, bytes(data))
    return text + record(0, 1, b"")


def read_records(text):
    """The (address, data) of each data record, checksums checked, up to the end record."""
    records = []
    for line in text.splitlines():
        raw = bytes.fromhex(line[1:])
        if not line.startswith(":") or len(raw) != raw[0] + 5 or sum(raw) & 0xFF:
            sys.exit("bad record: " + line)
        if raw[3] == 1:
            return records
        if raw[3] != 0:
            sys.exit("unexpected record type: " + line)
        records.append((raw[1] << 8 | raw[2], raw[4:-1]))
    sys.exit("no end record")


def expected_check(out_text):
    """The check's line: each table's extent, and the pair's identity, the
    CRC-32 of both tables' elements, each most significant byte first."""
    extents = []
    identity = 0
    for text in out_text.split("%%\n"):
        table = b""
        for address, data in read_records(text):
            table += (len(data) // 2).to_bytes(2, "big") + address.to_bytes(2, "big") + data
        table += bytes(2)
        extents.append(len(table) // 2)
        identity = zlib.crc32(table, identity)
    return "check: program %08X data %08X identity %08X" % (*extents, identity)


def image_pairs(text):
    """The extent of an image's table and its (address, word) pairs."""
    pairs = []
    extent = 1
    for address, data in read_records(text):
        for k in range(len(data) // 2):
            pairs.append(((address + k) & 0xFFFF, data[2 * k] << 8 | data[2 * k + 1]))
        extent += 2 + len(data) // 2
    return extent, pairs


def pairs_crc(pairs):
    crc = 0
    for address, word in pairs:
        crc = zlib.crc32(address.to_bytes(2, "big") + word.to_bytes(2, "big"), crc)
    return crc


def expected_loaded(out_text):
    """The board's report of both tables loaded and the DSP released."""
    tables = [image_pairs(text)[1] for text in out_text.split("%%\n")]
    return "dsp: loaded 1 released 1 program %08X data %08X crc %08X" % (
        len(tables[0]), len(tables[1]), pairs_crc(tables[0] + tables[1]))


def expected_report(out_text):
    pairs = []
    extents = []
    for text in out_text.split("%%\n"):
        extent, table_pairs = image_pairs(text)
        pairs += table_pairs
        extents.append(extent)
    tail_extent, tail_pairs = walk(TAIL)
    pairs += tail_pairs
    crc = pairs_crc(pairs)
    return "program %04X data %04X tail %04X words %08X crc %08X" % (
        extents[0], extents[1], tail_extent, len(pairs), crc)


def main():
    if sys.argv[1:2] in (["write"], ["write-packable"]) and len(sys.argv) in (3, 4, 5):
        program = records_of_table(int(sys.argv[3])) if len(sys.argv) >= 4 else PROGRAM_RECORDS
        data = records_of_table(int(sys.argv[4])) if len(sys.argv) == 5 else DATA_RECORDS
        data_mask = 0x07 if sys.argv[1] == "write-packable" else 0xFF
        with open(sys.argv[2], "w", newline="\n") as out:
            out.write(image(program, 2812) + "%%\n" + image(data, 9, data_mask))
    elif sys.argv[1:2] != ["expect"] or len(sys.argv) != 3:
        sys.exit(__doc__)
    else:
        with open(sys.argv[2], newline="\n") as out:
            text = out.read()
        print(expected_check(text))
        print(expected_loaded(text))
        print(expected_report(text))


main()
