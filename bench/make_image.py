#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes a synthetic Intel hex image of 32-byte data records and an end record.

The image for dsphdr addresses 16-bit words, as romgen -romwidth 16 leaves
it: record i loads at word 16 * i, wrapping at 64K words. The same records
with --byte-addresses are what srec_cat reads as the same memory: byte
address 32 * i, with an extended linear address record wherever the address
passes a 64 KiB boundary.
"""

import argparse
import random

RECORD_BYTES = 32
WORDS_PER_RECORD = RECORD_BYTES // 2
END_RECORD = b":00000001FF\n"


def record(record_type, address, payload):
    """One record with its checksum and a line feed."""
    fields = bytes([len(payload), address >> 8, address & 0xFF, record_type]) + payload
    checksum = -sum(fields) & 0xFF
    return b":" + (fields + bytes([checksum])).hex().upper().encode() + b"\n"


def write_image(path, records, byte_addresses=False, seed=1):
    """Writes records data records of random bytes and the end record."""
    rng = random.Random(seed)
    with open(path, "wb") as image:
        chunk = []
        for i in range(records):
            if byte_addresses:
                address = i * RECORD_BYTES
                if address % 0x10000 == 0 and address != 0:
                    chunk.append(record(4, 0, (address >> 16).to_bytes(2, "big")))
            else:
                address = i * WORDS_PER_RECORD
            chunk.append(record(0, address & 0xFFFF, rng.randbytes(RECORD_BYTES)))
            if len(chunk) >= 4096:
                image.write(b"".join(chunk))
                chunk.clear()
        chunk.append(END_RECORD)
        image.write(b"".join(chunk))


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("path", help="image to write")
    parser.add_argument("records", type=int, help="number of 32-byte data records")
    parser.add_argument("--byte-addresses", action="store_true",
                        help="address bytes, for srec_cat, instead of 16-bit words")
    args = parser.parse_args()
    write_image(args.path, args.records, args.byte_addresses)


if __name__ == "__main__":
    main()
