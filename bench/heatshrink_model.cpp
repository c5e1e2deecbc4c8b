// SPDX-License-Identifier: MIT
// A model of heatshrink's bit format, written from its public description,
// for the packing benchmark to set dsphdr-pack's sizes beside: each token is
// a tag bit, then either a literal's 8 bits or a back-reference of a window
// index (its distance less one, in window_bits bits) and a count (its length
// less one, in lookahead_bits bits). The input is parsed at its cheapest in
// bits, which no encoder of the format beats, and the size printed in bytes.
//   bench-heatshrink-model <file> <window_bits> <lookahead_bits>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char* argv[]) {
    if (argc != 4) {
        std::fputs("usage: bench-heatshrink-model <file> <window_bits> <lookahead_bits>\n", stderr);
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    if (!file.is_open()) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                          std::istreambuf_iterator<char>());
    const std::size_t window_bits = std::strtoul(argv[2], nullptr, 10);
    const std::size_t lookahead_bits = std::strtoul(argv[3], nullptr, 10);
    const std::size_t window = std::size_t{1} << window_bits;
    const std::size_t longest = std::size_t{1} << lookahead_bits;
    const std::uint64_t literal_bits = 9;
    const std::uint64_t reference_bits = 1 + window_bits + lookahead_bits;
    std::vector<std::uint64_t> cost(bytes.size() + 1, UINT64_MAX);
    cost[0] = 0;
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        cost[at + 1] = std::min(cost[at + 1], cost[at] + literal_bits);
        std::size_t best = 0;
        const std::size_t limit = std::min(longest, bytes.size() - at);
        for (std::size_t distance = 1; distance <= std::min(at, window) && best < limit;
             ++distance) {
            std::size_t length = 0;
            while (length < limit && bytes[at - distance + length] == bytes[at + length]) {
                ++length;
            }
            best = std::max(best, length);
        }
        for (std::size_t length = 1; length <= best; ++length) {
            cost[at + length] = std::min(cost[at + length], cost[at] + reference_bits);
        }
    }
    std::printf("%llu\n", static_cast<unsigned long long>((cost.back() + 7) / 8));
    return 0;
}
