// SPDX-License-Identifier: MIT
// The packed stream of one table: the cheapest parse of its element bytes
// into the format's tokens, found by dynamic programming over their costs in
// bytes, with the matches that a bounded search finds at each place.
#include "pack.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// The header: a mark, the version, the window (its bits, with kStoredWindow
// for the stored form) and the elements, most significant byte first.
constexpr std::uint8_t kMark[] = {'D', 'P'};
constexpr std::uint8_t kVersion = 1;
constexpr std::uint8_t kStoredWindow = 0x80;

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
// each place; it stops early at the longest length a token can take. A
// match longer than kCarriedLength goes on at the next place without one.
constexpr unsigned kSearchDepth = 16;
constexpr std::size_t kCarriedLength = 32;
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

// The table's element bytes.
struct Bytes {
    const std::uint8_t* data;
    std::size_t size;
    std::uint8_t operator[](std::size_t at) const {
        return data[at];
    }
};

// How the cheapest parse reaches a place: the token that ends there.
enum class Token : std::uint8_t { literal, repeat, reference };

// Its cost, the bytes of the stream up to here, is kept inverted, so that
// the zeros of calloc stand for a place not reached yet, dearer than any.
struct Step {
    std::uint32_t inverted_cost;
    std::uint16_t length;
    std::uint16_t distance; // of a reference
    Token token;
};

std::uint32_t cost_of(const Step& step) {
    return ~step.inverted_cost;
}

// The places where a block header could be given by the repeat token: a
// count where one is due, equal to the block before's, with the address
// after that block's last word; in order, into places (room for a quarter
// of the bytes and one). Returns how many.
std::size_t repeat_places(Bytes bytes, std::size_t* places) {
    std::size_t found = 0;
    unsigned last_count = 0;
    unsigned last_address = 0;
    for (std::size_t at = 0; at + 4 <= bytes.size;) {
        unsigned count = bytes[at] << 8 | bytes[at + 1];
        if (count == 0) {
            break;
        }
        unsigned address = bytes[at + 2] << 8 | bytes[at + 3];
        if (last_count != 0 && count == last_count &&
            address == ((last_address + last_count) & 0xFFFF)) {
            places[found++] = at;
        }
        last_count = count;
        last_address = address;
        at += 4 + 2 * std::size_t{count};
    }
    return found;
}

std::size_t match_length(Bytes bytes, std::size_t from, std::size_t at, std::size_t limit) {
    std::size_t length = 0;
    while (length < limit && bytes[from + length] == bytes[at + length]) {
        ++length;
    }
    return length;
}

unsigned hash_at(Bytes bytes, std::size_t at) {
    std::uint32_t value = bytes[at] << 16 | bytes[at + 1] << 8 | bytes[at + 2];
    return (value * 2654435761u) >> (32 - kHashBits);
}

// Earlier places with the same three bytes, the latest first: heads by
// hash, and for each place the one before it.
struct Chains {
    std::int32_t* head;
    std::int32_t* earlier;
    void add(std::size_t value, std::size_t at) {
        earlier[at] = head[value];
        head[value] = static_cast<std::int32_t>(at);
    }
};

struct Match {
    std::size_t length;
    std::size_t distance;
};

// The longest match at at within farthest bytes back and limit long, the
// nearest of equals, among the first depth places of chains that begin
// with value; at is then added to the chain.
Match longest_match(Bytes bytes, Chains& chains, std::size_t value, std::size_t at,
                    std::size_t farthest, std::size_t limit, unsigned depth) {
    Match best{0, 0};
    for (std::int32_t from = chains.head[value];
         from >= 0 && at - static_cast<std::size_t>(from) <= farthest && depth-- != 0 &&
         best.length < limit;
         from = chains.earlier[static_cast<std::size_t>(from)]) {
        std::size_t length = match_length(bytes, static_cast<std::size_t>(from), at, limit);
        if (length > best.length) {
            best = {length, at - static_cast<std::size_t>(from)};
        }
    }
    chains.add(value, at);
    return best;
}

void relax(Step* steps, std::size_t to, std::uint32_t cost, std::size_t length,
           std::size_t distance, Token token) {
    if (cost < cost_of(steps[to])) {
        steps[to] = {~cost, static_cast<std::uint16_t>(length),
                     static_cast<std::uint16_t>(distance), token};
    }
}

// Offers at the cheapest literal run that ends there, of the two that can
// be: the one that ended at the place before, from start, one byte longer,
// or a new one of that byte. Where the run from start is already as long as
// a run can be, that second best is the only one looked at, which the
// cheapest parse rarely needs. Returns the start of the run offered.
std::size_t take_literal_run(Step* steps, std::size_t at, std::size_t start) {
    if (at == 0) {
        return 0;
    }
    const std::uint32_t longer = cost_of(steps[start]) + 1 + static_cast<std::uint32_t>(at - start);
    if (at - start > kLongestLiteral || cost_of(steps[at - 1]) + 2 < longer) {
        start = at - 1;
    }
    relax(steps, at, cost_of(steps[start]) + 1 + static_cast<std::uint32_t>(at - start), at - start,
          0, Token::literal);
    return start;
}

// The working memory of a parse, from calloc, each array its own.
struct Workspace {
    Step* steps;           // one a place and one more
    std::int32_t* head;    // one a hash
    std::int32_t* earlier; // one a place
    std::int32_t* last_pair;
    std::size_t* repeats; // a quarter of the places and one
};

void free_workspace(Workspace& work) {
    std::free(work.steps);
    std::free(work.head);
    std::free(work.earlier);
    std::free(work.last_pair);
    std::free(work.repeats);
}

// false when memory is short, with nothing left allocated.
bool allocate_workspace(Workspace& work, std::size_t size) {
    work.steps = static_cast<Step*>(std::calloc(size + 1, sizeof(Step)));
    work.head = static_cast<std::int32_t*>(std::malloc((std::size_t{1} << kHashBits) * 4));
    work.earlier = static_cast<std::int32_t*>(std::malloc((size + 1) * 4));
    work.last_pair = static_cast<std::int32_t*>(std::malloc((std::size_t{1} << 16) * 4));
    work.repeats = static_cast<std::size_t*>(std::malloc((size / 4 + 1) * sizeof(std::size_t)));
    if (work.steps == nullptr || work.head == nullptr || work.earlier == nullptr ||
        work.last_pair == nullptr || work.repeats == nullptr) {
        free_workspace(work);
        return false;
    }
    // -1, no place, in every byte.
    std::memset(work.head, 0xFF, (std::size_t{1} << kHashBits) * 4);
    std::memset(work.last_pair, 0xFF, (std::size_t{1} << 16) * 4);
    work.steps[0].inverted_cost = ~std::uint32_t{0};
    return true;
}

// The cheapest parse: work.steps[k] is how the cheapest stream for the first
// k bytes ends. Each place takes its cheapest literal run, then offers its repeat token, its short
// references and its references to the places after it. A match of kCarriedLength or more goes on
// at the next place, one shorter, without a search.
void cheapest_parse(Bytes bytes, unsigned window_bits, Workspace& work) {
    const std::size_t size = bytes.size;
    const std::size_t window = std::size_t{1} << window_bits;
    const Lengths lengths = reference_lengths(window_bits);
    const std::size_t* repeats = work.repeats;
    const std::size_t repeat_count = repeat_places(bytes, work.repeats);
    Step* steps = work.steps;
    std::int32_t* last_pair = work.last_pair;
    Chains triples{work.head, work.earlier};
    std::size_t literal_start = 0;
    std::size_t next_repeat = 0;
    std::size_t next_repeat_place = repeat_count == 0 ? SIZE_MAX : repeats[0];
    std::size_t far_repeat = 0;
    Match carried{0, 0};
    for (std::size_t at = 0; at < size; ++at) {
        literal_start = take_literal_run(steps, at, literal_start);
        const std::uint32_t cost = cost_of(steps[at]);
        const std::size_t left = size - at;
        if (at == next_repeat_place) {
            relax(steps, at + kRepeatBytes, cost + 1, kRepeatBytes, 0, Token::repeat);
            ++next_repeat;
            next_repeat_place = next_repeat < repeat_count ? repeats[next_repeat] : SIZE_MAX;
        }
        if (left < 2) {
            continue;
        }
        // Short references: from the nearest place with the same two bytes.
        std::int32_t& pair = last_pair[std::size_t{bytes[at]} << 8 | bytes[at + 1]];
        if (pair >= 0 && at - static_cast<std::size_t>(pair) <= kShortFarthest) {
            const std::size_t distance = at - static_cast<std::size_t>(pair);
            const std::size_t longest =
                match_length(bytes, at - distance, at, std::min<std::size_t>(kShortLongest, left));
            for (std::size_t length = kShortShortest; length <= longest; ++length) {
                relax(steps, at + length, cost + 1, length, distance, Token::reference);
            }
        }
        pair = static_cast<std::int32_t>(at);
        if (left < kReferenceShortest) {
            continue;
        }
        const std::size_t limit = std::min<std::size_t>(lengths.longest, left);
        Match best{0, 0};
        if (carried.length > kCarriedLength) {
            best = {carried.length - 1, carried.distance};
            best.length += match_length(bytes, at + best.length - best.distance, at + best.length,
                                        limit - best.length);
            triples.add(hash_at(bytes, at), at);
        } else {
            best =
                longest_match(bytes, triples, hash_at(bytes, at), at, window, limit, kSearchDepth);
        }
        carried = best;
        for (std::size_t length = kReferenceShortest;
             length <= std::min<std::size_t>(best.length, lengths.longest_plain); ++length) {
            relax(steps, at + length, cost + 2, length, best.distance, Token::reference);
        }
        if (best.length <= lengths.longest_plain) {
            continue;
        }
        // Of the longer lengths, the longest, and the one that ends where the
        // next repeated block header could start.
        relax(steps, at + best.length, cost + 3, best.length, best.distance, Token::reference);
        far_repeat = std::max(far_repeat, next_repeat);
        while (far_repeat < repeat_count && repeats[far_repeat] <= at + lengths.longest_plain) {
            ++far_repeat;
        }
        if (far_repeat < repeat_count && repeats[far_repeat] < at + best.length) {
            relax(steps, repeats[far_repeat], cost + 3, repeats[far_repeat] - at, best.distance,
                  Token::reference);
        }
    }
    // The last place takes its literal run too.
    static_cast<void>(take_literal_run(steps, size, literal_start));
}

std::uint8_t* put_header(std::uint8_t* out, std::size_t elements, std::uint8_t window) {
    *out++ = kMark[0];
    *out++ = kMark[1];
    *out++ = kVersion;
    *out++ = window;
    for (int shift = 24; shift >= 0; shift -= 8) {
        *out++ = static_cast<std::uint8_t>(elements >> shift);
    }
    return out;
}

std::uint8_t* put_reference(std::uint8_t* out, std::size_t length, std::size_t distance,
                            unsigned window_bits) {
    if (length <= kShortLongest && distance <= kShortFarthest) {
        *out++ = static_cast<std::uint8_t>(kShortReference | (length - kShortShortest) << 4 |
                                           (distance - 1));
        return out;
    }
    const Lengths lengths = reference_lengths(window_bits);
    std::size_t code = std::min<std::size_t>(length - kReferenceShortest, lengths.longest_code);
    std::size_t value = code << window_bits | (distance - 1);
    *out++ = static_cast<std::uint8_t>(kReference | value >> 8);
    *out++ = static_cast<std::uint8_t>(value);
    if (code == lengths.longest_code) {
        *out++ = static_cast<std::uint8_t>(length - kReferenceShortest - code);
    }
    return out;
}

} // namespace

unsigned window_bits_for(std::size_t element_bytes, unsigned asked_bits) {
    unsigned bits = kMinWindowBits;
    while (bits < asked_bits && (std::size_t{1} << bits) < element_bytes) {
        ++bits;
    }
    return bits;
}

std::size_t pack_elements(const std::uint8_t* element_bytes, std::size_t size, unsigned window_bits,
                          std::uint8_t* stream) {
    const Bytes bytes{element_bytes, size};
    const std::size_t elements = size / 2;
    Workspace work{};
    if (!allocate_workspace(work, size)) {
        return 0;
    }
    cheapest_parse(bytes, window_bits, work);
    const Step* steps = work.steps;
    std::uint8_t* out = stream;
    if (cost_of(steps[size]) >= size) {
        out = put_header(out, elements, static_cast<std::uint8_t>(kStoredWindow | window_bits));
        std::memcpy(out, element_bytes, size);
        free_workspace(work);
        return kStreamHeaderBytes + size;
    }
    // The tokens' ends from the last back, kept where the chains were, then
    // the tokens in order.
    std::int32_t* ends = work.earlier;
    std::size_t tokens = 0;
    for (std::size_t at = size; at > 0; at -= steps[at].length) {
        ends[tokens++] = static_cast<std::int32_t>(at);
    }
    out = put_header(out, elements, static_cast<std::uint8_t>(window_bits));
    while (tokens != 0) {
        const std::size_t end = static_cast<std::size_t>(ends[--tokens]);
        const Step& step = steps[end];
        switch (step.token) {
        case Token::literal:
            *out++ = static_cast<std::uint8_t>(step.length - 1);
            std::memcpy(out, element_bytes + end - step.length, step.length);
            out += step.length;
            break;
        case Token::repeat:
            *out++ = kRepeatBlock;
            break;
        case Token::reference:
            out = put_reference(out, step.length, step.distance, window_bits);
            break;
        }
    }
    free_workspace(work);
    return static_cast<std::size_t>(out - stream);
}
