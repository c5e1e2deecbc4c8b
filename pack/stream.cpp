// SPDX-License-Identifier: MIT
// The packed stream of one table: the cheapest parse of its element bytes
// into the format's tokens, found by dynamic programming over their costs in
// bytes, with every match the search finds.
#include "pack.h"

#include <algorithm>

namespace {

// The header: a mark, the version, the window (its bits, with kStoredWindow
// for the stored form) and the elements, most significant byte first.
constexpr std::uint8_t kMark[] = {'D', 'P'};
constexpr std::uint8_t kVersion = 1;
constexpr std::uint8_t kStoredWindow = 0x80;
constexpr std::size_t kHeaderBytes = 8;

// The tokens by their first byte: literal runs of 1 to kLongestLiteral
// bytes; the block header repeated; short references, of 2 to 5 bytes from
// 1 to 16 back, in one byte; and two-byte references, their 15 bits split
// into the window's offset below and the length above, whose longest code
// takes a third byte for longer lengths.
constexpr unsigned kLongestLiteral = 63;
constexpr std::uint8_t kRepeatBlock = 0x3F;
constexpr std::uint8_t kShortReference = 0x40;
constexpr unsigned kShortShortest = 2;
constexpr unsigned kShortLongest = 5;
constexpr unsigned kShortFarthest = 16;
constexpr std::uint8_t kReference = 0x80;
constexpr unsigned kReferenceShortest = 3;

// Element bytes of a block header that the repeat token gives.
constexpr unsigned kRepeatBytes = 4;

// How many earlier places with the same three bytes the search looks at for
// each place; it stops early at the longest length a token can take.
constexpr unsigned kSearchDepth = 256;
constexpr unsigned kHashBits = 16;

struct Lengths {
    unsigned longest_code;  // the code that takes a length byte
    unsigned longest_plain; // the longest length in two bytes
    unsigned longest;       // with the length byte
};

Lengths reference_lengths(unsigned window_bits) {
    unsigned longest_code = (1u << (15 - window_bits)) - 1;
    return {longest_code, kReferenceShortest + longest_code - 1,
            kReferenceShortest + longest_code + 255};
}

// How the cheapest parse reaches a place: the token that ends there.
enum class Token : std::uint8_t { literal, repeat, reference };

struct Step {
    std::uint32_t cost; // bytes of the stream up to here
    std::uint16_t length;
    std::uint16_t distance; // of a reference
    Token token;
};

// The places where a block header could be given by the repeat token: a
// count where one is due, equal to the block before's, with the address
// after that block's last word.
std::vector<bool> repeat_places(const std::vector<std::uint8_t>& bytes) {
    std::vector<bool> places(bytes.size() + 1, false);
    unsigned last_count = 0;
    unsigned last_address = 0;
    for (std::size_t at = 0; at + 2 <= bytes.size();) {
        unsigned count = bytes[at] << 8 | bytes[at + 1];
        if (count == 0 || at + 4 > bytes.size()) {
            break;
        }
        unsigned address = bytes[at + 2] << 8 | bytes[at + 3];
        places[at] = last_count != 0 && count == last_count &&
                     address == ((last_address + last_count) & 0xFFFF);
        last_count = count;
        last_address = address;
        at += 4 + 2 * std::size_t{count};
    }
    return places;
}

std::size_t match_length(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t at,
                         std::size_t limit) {
    std::size_t length = 0;
    while (length < limit && bytes[from + length] == bytes[at + length]) {
        ++length;
    }
    return length;
}

unsigned hash_at(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    std::uint32_t value = bytes[at] << 16 | bytes[at + 1] << 8 | bytes[at + 2];
    return (value * 2654435761u) >> (32 - kHashBits);
}

void relax(std::vector<Step>& steps, std::size_t to, std::uint32_t cost, std::size_t length,
           std::size_t distance, Token token) {
    if (cost < steps[to].cost) {
        steps[to] = {cost, static_cast<std::uint16_t>(length), static_cast<std::uint16_t>(distance),
                     token};
    }
}

// The cheapest parse: steps[k] is how the cheapest stream for the first k
// bytes ends.
std::vector<Step> cheapest_parse(const std::vector<std::uint8_t>& bytes, unsigned window_bits) {
    const std::size_t size = bytes.size();
    const std::size_t window = std::size_t{1} << window_bits;
    const Lengths lengths = reference_lengths(window_bits);
    const std::vector<bool> repeats = repeat_places(bytes);
    std::vector<Step> steps(size + 1, Step{UINT32_MAX, 0, 0, Token::literal});
    steps[0].cost = 0;
    std::vector<std::int32_t> head(std::size_t{1} << kHashBits, -1);
    std::vector<std::int32_t> earlier(size, -1);
    for (std::size_t at = 0; at < size; ++at) {
        const std::uint32_t cost = steps[at].cost;
        const std::size_t left = size - at;
        for (std::size_t length = 1; length <= std::min<std::size_t>(kLongestLiteral, left);
             ++length) {
            relax(steps, at + length, cost + 1 + static_cast<std::uint32_t>(length), length, 0,
                  Token::literal);
        }
        if (repeats[at]) {
            relax(steps, at + kRepeatBytes, cost + 1, kRepeatBytes, 0, Token::repeat);
        }
        // Short references: the longest from up to 16 back.
        std::size_t short_length = 0;
        std::size_t short_distance = 0;
        for (std::size_t distance = 1; distance <= std::min(kShortFarthest * std::size_t{1}, at);
             ++distance) {
            std::size_t length =
                match_length(bytes, at - distance, at, std::min<std::size_t>(kShortLongest, left));
            if (length > short_length) {
                short_length = length;
                short_distance = distance;
            }
        }
        for (std::size_t length = kShortShortest; length <= short_length; ++length) {
            relax(steps, at + length, cost + 1, length, short_distance, Token::reference);
        }
        if (left < kReferenceShortest) {
            continue;
        }
        // References: the longest from the window, the nearest of equals.
        unsigned hash = hash_at(bytes, at);
        std::size_t best_length = 0;
        std::size_t best_distance = 0;
        const std::size_t limit = std::min<std::size_t>(lengths.longest, left);
        unsigned depth = 0;
        for (std::int32_t from = head[hash];
             from >= 0 && at - static_cast<std::size_t>(from) <= window && depth < kSearchDepth &&
             best_length < limit;
             from = earlier[static_cast<std::size_t>(from)], ++depth) {
            std::size_t length = match_length(bytes, static_cast<std::size_t>(from), at, limit);
            if (length > best_length) {
                best_length = length;
                best_distance = at - static_cast<std::size_t>(from);
            }
        }
        earlier[at] = head[hash];
        head[hash] = static_cast<std::int32_t>(at);
        for (std::size_t length = kReferenceShortest; length <= best_length; ++length) {
            std::uint32_t bytes_taken = length <= lengths.longest_plain ? 2 : 3;
            relax(steps, at + length, cost + bytes_taken, length, best_distance, Token::reference);
        }
    }
    return steps;
}

void put_header(std::vector<std::uint8_t>& stream, std::size_t elements, std::uint8_t window) {
    stream.insert(stream.end(), std::begin(kMark), std::end(kMark));
    stream.push_back(kVersion);
    stream.push_back(window);
    for (int shift = 24; shift >= 0; shift -= 8) {
        stream.push_back(static_cast<std::uint8_t>(elements >> shift));
    }
}

void put_reference(std::vector<std::uint8_t>& stream, std::size_t length, std::size_t distance,
                   unsigned window_bits) {
    if (length <= kShortLongest && distance <= kShortFarthest) {
        stream.push_back(static_cast<std::uint8_t>(
            kShortReference | (length - kShortShortest) << 4 | (distance - 1)));
        return;
    }
    const Lengths lengths = reference_lengths(window_bits);
    std::size_t code = std::min<std::size_t>(length - kReferenceShortest, lengths.longest_code);
    std::size_t value = code << window_bits | (distance - 1);
    stream.push_back(static_cast<std::uint8_t>(kReference | value >> 8));
    stream.push_back(static_cast<std::uint8_t>(value));
    if (code == lengths.longest_code) {
        stream.push_back(static_cast<std::uint8_t>(length - kReferenceShortest - code));
    }
}

} // namespace

unsigned window_bits_for(std::size_t element_bytes, unsigned asked_bits) {
    unsigned bits = kMinWindowBits;
    while (bits < asked_bits && (std::size_t{1} << bits) < element_bytes) {
        ++bits;
    }
    return bits;
}

std::vector<std::uint8_t> pack_elements(const std::vector<std::uint8_t>& element_bytes,
                                        unsigned window_bits) {
    const std::size_t elements = element_bytes.size() / 2;
    const std::vector<Step> steps = cheapest_parse(element_bytes, window_bits);
    std::vector<std::uint8_t> stream;
    if (steps.back().cost >= element_bytes.size()) {
        stream.reserve(kHeaderBytes + element_bytes.size());
        put_header(stream, elements, static_cast<std::uint8_t>(kStoredWindow | window_bits));
        stream.insert(stream.end(), element_bytes.begin(), element_bytes.end());
        return stream;
    }
    // The tokens from the end back, then in order.
    std::vector<std::size_t> ends;
    for (std::size_t at = element_bytes.size(); at > 0; at -= steps[at].length) {
        ends.push_back(at);
    }
    stream.reserve(kHeaderBytes + steps.back().cost);
    put_header(stream, elements, static_cast<std::uint8_t>(window_bits));
    for (auto end = ends.rbegin(); end != ends.rend(); ++end) {
        const Step& step = steps[*end];
        const std::size_t start = *end - step.length;
        switch (step.token) {
        case Token::literal:
            stream.push_back(static_cast<std::uint8_t>(step.length - 1));
            stream.insert(stream.end(), element_bytes.begin() + static_cast<std::ptrdiff_t>(start),
                          element_bytes.begin() + static_cast<std::ptrdiff_t>(*end));
            break;
        case Token::repeat:
            stream.push_back(kRepeatBlock);
            break;
        case Token::reference:
            put_reference(stream, step.length, step.distance, window_bits);
            break;
        }
    }
    return stream;
}
