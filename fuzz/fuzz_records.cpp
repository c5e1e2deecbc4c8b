// Feeds arbitrary bytes as an image through convert_records, the conversion
// the tool runs, and checks what must hold whatever the input:
//  - a success wrote a complete table, and its every block line is the data
//    record on the same line of the input;
//  - a failure returned exactly one message line, one of the tool's, and
//    wrote no closing line, so that the header cannot compile.
// The checks read the image by the rules in README.md, not by the converter's
// code. An invariant that does not hold aborts, which the fuzzer reports.
#include "convert.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

const char* const kMessages[] = {
    "missing end record in the Intel hex file\n",
    "overlong record seen in the Intel hex file\n",
    "truncated record seen in the Intel hex file\n",
    "invalid hex digit seen in the Intel hex file\n",
    "invalid record type seen in the Intel hex file\n",
};

constexpr std::size_t kMaxLineLength = 521;
const std::string_view kClosingLine = "               0 };\n\n";

[[noreturn]] void broken(const char* invariant) {
    std::fprintf(stderr, "invariant broken: %s\n", invariant);
    std::abort();
}

// The image's lines without their line ends (LF, or CR LF).
std::vector<std::string_view> image_lines(std::string_view image) {
    std::vector<std::string_view> lines;
    while (!image.empty()) {
        std::size_t feed = image.find('\n');
        std::string_view line = image.substr(0, feed);
        image.remove_prefix(feed == std::string_view::npos ? image.size() : feed + 1);
        if (feed != std::string_view::npos && !line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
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

// The byte count is read from positions 1 and 2 and stops at the first
// character that is not a hex digit; two bytes make a word.
std::size_t words_of(std::string_view line) {
    int high = line.size() > 1 ? digit_value(line[1]) : -1;
    int low = line.size() > 2 ? digit_value(line[2]) : -1;
    int bytes = high < 0 ? 0 : low < 0 ? high : high * 16 + low;
    return static_cast<std::size_t>(bytes / 2);
}

// True when block is "<count>, 0x<address>, 0x<word>..." of the data record.
bool block_of_record(std::string_view block, std::string_view record) {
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
std::size_t check_block_lines(std::string_view* table, const std::vector<std::string_view>& lines) {
    std::size_t count = 0;
    for (std::size_t end = table->find(",\n"); end != std::string_view::npos;
         end = table->find(",\n")) {
        if (count >= lines.size() || !block_of_record(table->substr(0, end), lines[count])) {
            broken("a block line is not the record on its line of the image");
        }
        table->remove_prefix(end + 2);
        ++count;
    }
    return count;
}

void check_success(std::string_view table, const std::vector<std::string_view>& lines) {
    std::size_t blocks = check_block_lines(&table, lines);
    if (table != kClosingLine) {
        broken("a success did not end with the closing line");
    }
    if (blocks >= lines.size() || words_of(lines[blocks]) != 0) {
        broken("the table did not end at the first line of 0 words");
    }
    for (std::size_t i = 0; i <= blocks; ++i) {
        if (lines[i].size() > kMaxLineLength) {
            broken("a success accepted an overlong line");
        }
    }
}

void check_failure(const char* message, std::string_view table,
                   const std::vector<std::string_view>& lines) {
    bool known = false;
    for (const char* m : kMessages) {
        known = known || std::strcmp(message, m) == 0;
    }
    const char* line_end = std::strchr(message, '\n');
    if (!known || line_end == nullptr || line_end[1] != '\0') {
        broken("a failure did not give exactly one of the messages");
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
    const char* failure = convert_records(image, header);
    std::fclose(image);
    if (std::fclose(header) != 0) {
        broken("cannot close the header stream");
    }
    std::string_view table(table_text, table_size);
    std::vector<std::string_view> lines =
        image_lines(std::string_view(reinterpret_cast<const char*>(data), size));
    if (failure == nullptr) {
        check_success(table, lines);
    } else {
        check_failure(failure, table, lines);
    }
    std::free(table_text);
    return 0;
}
