// SPDX-License-Identifier: MIT
// Makes a table of arbitrary blocks from the input, packs it, damages the
// stream as the input says, and unpacks it with the loader's decoder, all at
// once or in pieces, into a window of exactly the stream's size, with both
// sanitizers on. The checker holds the decoder to a model of the format
// written from its man page (doc/dsphdr-pack.1) apart from the decoder:
//  - an undamaged stream unpacks whole (BOOT_UNPACK_DONE) to the (address,
//    word) stream of the plain table, as BOOT_NEXT_BLOCK hands it out;
//  - any stream gives the model's result, and when whole the stream of the
//    table the model unpacks: damage is refused, unless it makes another
//    whole table of the same size and checksum, or the same table;
//  - no stream hands out more words than the table's elements leave room
//    for, nor a run outside the window, nor ends asking for more once the
//    last piece is in.
// A result that differs aborts, which the fuzzer reports.
#include "boot_unpack.h"
#include "pack_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

using Stores = std::vector<std::pair<unsigned, unsigned>>;

[[noreturn]] void broken(const char* invariant) {
    std::fprintf(stderr, "invariant broken: %s\n", invariant);
    std::abort();
}

// Reads the input a byte at a time, 0 once it is used up.
struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::uint8_t take() {
        if (size == 0) {
            return 0;
        }
        --size;
        return *data++;
    }
};

// Blocks of 1 to 127 words at any address, their words from the input, a
// word repeated from one before where the input says so, so that the table
// has something to pack.
std::vector<unsigned short> table_from(Input& input) {
    std::vector<unsigned short> elements;
    std::vector<unsigned short> words;
    while (input.size > 0 && elements.size() < 4096) {
        unsigned count = 1 + input.take() % 127;
        elements.push_back(static_cast<unsigned short>(count));
        elements.push_back(static_cast<unsigned short>(input.take() << 8 | input.take()));
        for (unsigned k = 0; k < count; ++k) {
            std::uint8_t high = input.take();
            unsigned short word = static_cast<unsigned short>(high << 8 | input.take());
            if (high >= 0xF0 && !words.empty()) {
                word = words[words.size() - 1 - (word & 0xFF) % words.size()];
            }
            words.push_back(word);
            elements.push_back(word);
        }
    }
    elements.push_back(0);
    return elements;
}

Stores plain_stores(const std::vector<unsigned short>& elements) {
    boot_cursor cursor;
    boot_block block;
    Stores stores;
    if (boot_start(&cursor, elements.data(), elements.size()) != elements.size()) {
        broken("the table made is not whole");
    }
    while (BOOT_NEXT_BLOCK(&cursor, &block)) {
        for (unsigned k = 0; k < block.count; ++k) {
            stores.emplace_back((block.address + k) & 0xFFFF, BOOT_WORD(block.words, k));
        }
    }
    return stores;
}

// The table the model unpacks from stream for a table of elements elements
// and the window of bits, or nothing when the format refuses it.
bool model_unpack(const std::vector<std::uint8_t>& stream, std::size_t elements, unsigned bits,
                  std::vector<unsigned short>& table) {
    if (stream.size() < 8 || stream[0] != 'D' || stream[1] != 'P' || stream[2] != 1 ||
        (stream[3] & 0x7F) != bits) {
        return false;
    }
    std::size_t header_elements = 0;
    for (std::size_t k = 4; k < 8; ++k) {
        header_elements = header_elements << 8 | stream[k];
    }
    if (header_elements != elements) {
        return false;
    }
    std::vector<std::uint8_t> out;
    if ((stream[3] & 0x80) != 0) {
        out.assign(stream.begin() + 8, stream.end());
    }
    // Where the next block's count is due, and the block before's count and
    // address.
    std::size_t next_count = 0;
    unsigned last_count = 0;
    unsigned last_address = 0;
    auto follow_blocks = [&] {
        while (next_count + 4 <= out.size()) {
            unsigned count = out[next_count] << 8 | out[next_count + 1];
            if (count == 0) {
                return;
            }
            last_count = count;
            last_address = out[next_count + 2] << 8 | out[next_count + 3];
            next_count += 4 + 2 * std::size_t{count};
        }
    };
    const std::size_t top = (std::size_t{1} << (15 - bits)) - 1;
    for (std::size_t at = 8; (stream[3] & 0x80) == 0 && at < stream.size();) {
        std::uint8_t t = stream[at++];
        std::size_t length = 0;
        std::size_t distance = 0;
        follow_blocks();
        if (t <= 0x3E) {
            if (stream.size() - at < t + 1u) {
                return false;
            }
            out.insert(out.end(), stream.begin() + static_cast<std::ptrdiff_t>(at),
                       stream.begin() + static_cast<std::ptrdiff_t>(at + t + 1));
            at += t + 1;
            continue;
        }
        if (t == 0x3F) {
            if (out.size() != next_count || last_count == 0) {
                return false;
            }
            unsigned address = (last_address + last_count) & 0xFFFF;
            for (unsigned value : {last_count, address}) {
                out.push_back(static_cast<std::uint8_t>(value >> 8));
                out.push_back(static_cast<std::uint8_t>(value));
            }
            continue;
        }
        if (t < 0x80) {
            length = ((t >> 4) & 3) + 2;
            distance = (t & 0x0F) + 1;
        } else {
            if (at == stream.size()) {
                return false;
            }
            std::size_t value = std::size_t{t & 0x7Fu} << 8 | stream[at++];
            distance = (value & ((std::size_t{1} << bits) - 1)) + 1;
            std::size_t code = value >> bits;
            if (code == top) {
                if (at == stream.size()) {
                    return false;
                }
                code += stream[at++];
            }
            length = code + 3;
        }
        if (distance > out.size()) {
            return false;
        }
        for (std::size_t k = 0; k < length; ++k) {
            out.push_back(out[out.size() - distance]);
        }
    }
    // A whole table of exactly that many elements, and no byte more.
    if (out.size() != 2 * elements) {
        return false;
    }
    table.clear();
    for (std::size_t k = 0; k < out.size(); k += 2) {
        table.push_back(static_cast<unsigned short>(out[k] << 8 | out[k + 1]));
    }
    boot_cursor cursor;
    return boot_start(&cursor, table.data(), table.size()) == table.size();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input input{data, size};
    const std::uint8_t mode = input.take();
    const unsigned asked_bits = kMinWindowBits + mode % 5;
    const std::size_t piece = (mode & 0x80) != 0 ? 1 + input.take() % 64 : 0;
    struct Damage {
        std::size_t at;
        std::uint8_t flip;
    } damages[3];
    const std::size_t damage_count = input.take() % 4;
    for (std::size_t k = 0; k < damage_count; ++k) {
        damages[k].at = static_cast<std::size_t>(input.take() << 8 | input.take());
        damages[k].flip = input.take();
    }
    const std::vector<unsigned short> elements = table_from(input);
    const std::vector<std::uint8_t> bytes = element_bytes(elements);
    const std::uint16_t checksum = checksum_of(elements);
    const unsigned bits = window_bits_for(bytes.size(), asked_bits);
    std::vector<std::uint8_t> stream = pack_stream(bytes, bits);
    bool damaged = false;
    for (std::size_t k = 0; k < damage_count; ++k) {
        std::uint8_t& byte = stream[damages[k].at % stream.size()];
        byte = static_cast<std::uint8_t>(byte ^ damages[k].flip);
        damaged = damaged || damages[k].flip != 0;
    }

    std::vector<unsigned char> window(std::size_t{1} << bits);
    boot_unpacker unpacker;
    boot_unpacked block;
    boot_unpack_start(&unpacker, window.data(), static_cast<unsigned>(window.size()),
                      elements.size(), checksum);
    std::size_t given = 0;
    if (piece == 0) {
        boot_unpack_give(&unpacker, stream.data(), stream.size(), 1);
        given = stream.size();
    }
    const std::size_t most_words = elements.size() - 1;
    Stores stores;
    int result = BOOT_UNPACK_MORE;
    for (std::size_t calls = 0; calls < 4 * stream.size() + 4 * elements.size() + 64; ++calls) {
        result = boot_unpack_next(&unpacker, &block);
        if (result == BOOT_UNPACK_MORE && given < stream.size()) {
            std::size_t length = std::min(piece, stream.size() - given);
            boot_unpack_give(&unpacker, stream.data() + given, length,
                             given + length == stream.size());
            given += length;
            continue;
        }
        if (result != BOOT_UNPACK_BLOCK) {
            break;
        }
        if (block.count == 0 || block.bytes < window.data() ||
            block.bytes + 2 * std::size_t{block.count} > window.data() + window.size()) {
            broken("a run outside the window");
        }
        for (unsigned k = 0; k < block.count; ++k) {
            stores.emplace_back(block.address + k, BOOT_UNPACKED_WORD(block, k));
        }
        if (stores.size() > most_words) {
            broken("more words than the table's elements leave room for");
        }
    }
    if (result != BOOT_UNPACK_DONE && result != BOOT_UNPACK_REFUSED) {
        broken("the decoder did not end");
    }
    if (!damaged && (result != BOOT_UNPACK_DONE || stores != plain_stores(elements))) {
        broken("an undamaged stream did not unpack to its table");
    }
    std::vector<unsigned short> modelled;
    bool whole =
        model_unpack(stream, elements.size(), bits, modelled) && checksum_of(modelled) == checksum;
    if ((result == BOOT_UNPACK_DONE) != whole) {
        broken("the decoder and the model disagree on whether the stream is whole");
    }
    if (whole && stores != plain_stores(modelled)) {
        broken("the decoder and the model unpack different tables");
    }
    return 0;
}
