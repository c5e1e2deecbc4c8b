// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes as an image through write_header, the conversion the
// tool runs, and checks what must hold whatever the input:
//  - a success wrote a complete table, and its every block line is the data
//    record on the same line of the input;
//  - a failure gave one of the reasons a record is refused, and wrote no
//    closing line, so that the header cannot compile.
// The checks read the image by the rules of the man page (doc/dsphdr.1),
// not by the converter's code. An invariant that does not hold aborts, which
// the fuzzer reports.
#include "convert.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

const Failure kRecordFailures[] = {Failure::missing_end_record, Failure::overlong_record,
                                   Failure::truncated_record,   Failure::invalid_record_mark,
                                   Failure::invalid_hex_digit,  Failure::invalid_record_type};

constexpr std::size_t kMaxLineLength = 521;
// The end record, the shortest line that ends the table without a line end.
constexpr std::size_t kEndRecordLength = sizeof ":00000001FF" - 1;
const std::string_view kClosingLine = "               0 };\n\n";

[[noreturn]] void broken(const char* invariant) {
    std::fprintf(stderr, "invariant broken: %s\n", invariant);
    std::abort();
}

struct ImageLine {
    std::string_view text; // without its line end (LF, or CR LF)
    bool ended;            // false for a last line without a line end
};

std::vector<ImageLine> image_lines(std::string_view image) {
    std::vector<ImageLine> lines;
    while (!image.empty()) {
        std::size_t feed = image.find('\n');
        std::string_view line = image.substr(0, feed);
        image.remove_prefix(feed == std::string_view::npos ? image.size() : feed + 1);
        if (feed != std::string_view::npos && !line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back({line, feed != std::string_view::npos});
    }
    return lines;
}

int digit_value(char c) {
    const char digits[] = "0123456789abcdef0123456789ABCDEF";
    const char* at = c != '\0' ? std::strchr(digits, c) : nullptr;
    return at != nullptr ? static_cast<int>(at - digits) % 16 : -1;
}

bool hex_digits(std::string_view text) {
    for (char c : text) {
        if (digit_value(c) < 0) {
            return false;
        }
    }
    return true;
}

// A record opens with the record mark and a byte count of two hex digits.
bool opens_record(std::string_view line) {
    return line.size() >= 3 && line[0] == ':' && hex_digits(line.substr(1, 2));
}

// Two bytes of the count make a word.
std::size_t words_of(std::string_view line) {
    return static_cast<std::size_t>(digit_value(line[1]) * 16 + digit_value(line[2])) / 2;
}

// True when block is "<count>, 0x<address>, 0x<word>..." of the data record.
bool block_of_record(std::string_view block, std::string_view record) {
    if (!opens_record(record)) {
        return false;
    }
    std::size_t words = words_of(record);
    if (words == 0 || record.size() < 9 + 4 * words || record.substr(7, 2) != "00" ||
        !hex_digits(record.substr(3, 4)) || !hex_digits(record.substr(9, 4 * words))) {
        return false;
    }
    std::string expected = std::string(15, ' ') + std::to_string(words) + ", 0x";
    expected += record.substr(3, 4);
    for (std::size_t k = 0; k < words; ++k) {
        expected += ", 0x";
        expected += record.substr(9 + 4 * k, 4);
    }
    return block == expected;
}

// Checks each block line that is followed by another line, against the
// image's line of the same number; returns how many and leaves the rest.
std::size_t check_block_lines(std::string_view* table, const std::vector<ImageLine>& lines) {
    std::size_t count = 0;
    for (std::size_t end = table->find(",\n"); end != std::string_view::npos;
         end = table->find(",\n")) {
        if (count >= lines.size() || !block_of_record(table->substr(0, end), lines[count].text)) {
            broken("a block line is not the record on its line of the image");
        }
        table->remove_prefix(end + 2);
        ++count;
    }
    return count;
}

void check_success(std::string_view table, const std::vector<ImageLine>& lines) {
    std::size_t blocks = check_block_lines(&table, lines);
    if (table != kClosingLine) {
        broken("a success did not end with the closing line");
    }
    if (blocks >= lines.size() || !opens_record(lines[blocks].text) ||
        words_of(lines[blocks].text) != 0) {
        broken("the table did not end at the first line of 0 words");
    }
    if (!lines[blocks].ended && lines[blocks].text.size() < kEndRecordLength) {
        broken("a last line cut short ended the table");
    }
    for (std::size_t i = 0; i <= blocks; ++i) {
        if (lines[i].text.size() > kMaxLineLength) {
            broken("a success accepted an overlong line");
        }
    }
}

void check_failure(Failure failure, std::string_view table, const std::vector<ImageLine>& lines) {
    bool known = false;
    for (Failure record_failure : kRecordFailures) {
        known = known || failure == record_failure;
    }
    if (!known) {
        broken("a failure did not give one of the reasons a record is refused");
    }
    check_block_lines(&table, lines);
    if (table.find("};") != std::string_view::npos) {
        broken("a failure closed the table");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // fmemopen only reads the buffer in mode "rb".
    std::FILE* image = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    char* table_text = nullptr;
    std::size_t table_size = 0;
    std::FILE* header = open_memstream(&table_text, &table_size);
    if (image == nullptr || header == nullptr) {
        broken("cannot open the memory streams");
    }
    RunNames names;
    if (compose_names("app", names) != Failure::none) {
        broken("cannot compose the names");
    }
    Failure failure = write_header(image, header, names.program);
    std::fclose(image);
    if (std::fclose(header) != 0) {
        broken("cannot close the header stream");
    }
    // The table follows the banner and the declaration line.
    std::string_view table(table_text, table_size);
    const std::string_view declaration = "const unsigned short app_program[] = {\n";
    std::size_t table_at = table.find(declaration);
    if (table_at == std::string_view::npos) {
        broken("the header has no declaration line");
    }
    table.remove_prefix(table_at + declaration.size());
    std::vector<ImageLine> lines =
        image_lines(std::string_view(reinterpret_cast<const char*>(data), size));
    if (failure == Failure::none) {
        check_success(table, lines);
    } else {
        check_failure(failure, table, lines);
    }
    std::free(table_text);
    return 0;
}
