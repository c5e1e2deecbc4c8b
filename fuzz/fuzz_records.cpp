// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes as an image through write_header, the conversion the
// tool runs, and checks its result against the one the rules of the man
// page (doc/dsphdr.1) give, worked out here apart from the converter's code:
//  - the reason, the first check that fails on the first refused line, in
//    the man page's order; none once a record of count 0 is reached;
//  - the table, to the byte: a block line for each record before, the lead-in
//    and address of a record refused for its type, the closing line on
//    success.
// So no damaged record converts, and each refusal has its message. A result
// that differs aborts, which the fuzzer reports.
#include "convert.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The longest line that a count can describe, FF: 11 + 2 * 255 characters.
constexpr std::size_t kMaxLineLength = 521;
const std::string_view kClosingLine = "               0 };\n\n";

[[noreturn]] void broken(const char* invariant) {
    std::fprintf(stderr, "invariant broken: %s\n", invariant);
    std::abort();
}

struct ImageLine {
    std::string_view text; // without its line end (LF, CR LF, or a CR that ends the image)
    bool ended;            // false for a last line without a line end
};

std::vector<ImageLine> image_lines(std::string_view image) {
    std::vector<ImageLine> lines;
    while (!image.empty()) {
        std::size_t feed = image.find('\n');
        std::string_view line = image.substr(0, feed);
        image.remove_prefix(feed == std::string_view::npos ? image.size() : feed + 1);
        bool ended = feed != std::string_view::npos || line.back() == '\r';
        if (ended && !line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back({line, ended});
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

// The byte at text, two hex digits.
int byte_at(std::string_view text) {
    return digit_value(text[0]) * 16 + digit_value(text[1]);
}

// What a record, by the man page, does to the table.
struct LineVerdict {
    Failure failure;  // none for a data record that converts, or the end
    bool ends_table;  // a record of count 0
    bool writes_lead; // refused for its type, after its lead-in and address
};

LineVerdict check_record(const ImageLine& line) {
    std::string_view text = line.text;
    if (text.size() > kMaxLineLength) {
        return {Failure::overlong_record, false, false};
    }
    if (text.empty() || text[0] != ':') {
        return {Failure::invalid_record_mark, false, false};
    }
    if (text.size() < 3 || !hex_digits(text.substr(1, 2))) {
        // A last line cut off within its count.
        bool cut = !line.ended && text.size() < 3;
        return {cut ? Failure::truncated_record : Failure::invalid_hex_digit, false, false};
    }
    std::size_t count = static_cast<std::size_t>(byte_at(text.substr(1)));
    std::size_t whole = 11 + 2 * count;
    if (text.size() != whole) {
        return {text.size() < whole ? Failure::truncated_record : Failure::overlong_record, false,
                false};
    }
    if (!hex_digits(text.substr(3, 4)) || !hex_digits(text.substr(9))) {
        return {Failure::invalid_hex_digit, false, false};
    }
    if (count == 0 && !hex_digits(text.substr(7, 2))) {
        return {Failure::invalid_hex_digit, false, false};
    }
    if (count != 0 && text.substr(7, 2) != "00") {
        return {Failure::invalid_record_type, false, true};
    }
    if (count % 2 != 0) {
        return {Failure::odd_byte_count, false, false};
    }
    unsigned sum = 0;
    for (std::size_t at = 1; at < text.size(); at += 2) {
        sum += static_cast<unsigned>(byte_at(text.substr(at)));
    }
    if (sum % 256 != 0) {
        return {Failure::invalid_checksum, false, false};
    }
    return {Failure::none, count == 0, false};
}

// The lead-in and address of the record, as its block line opens.
std::string lead_in(std::string_view record) {
    std::size_t words = static_cast<std::size_t>(byte_at(record.substr(1))) / 2;
    std::string lead = std::string(15, ' ') + std::to_string(words) + ", 0x";
    return lead += record.substr(3, 4);
}

std::string block_line(std::string_view record) {
    std::string block = lead_in(record);
    std::size_t words = static_cast<std::size_t>(byte_at(record.substr(1))) / 2;
    for (std::size_t k = 0; k < words; ++k) {
        block += ", 0x";
        block += record.substr(9 + 4 * k, 4);
    }
    return block;
}

struct Expected {
    Failure failure;
    std::string table;
};

Expected expected_result(const std::vector<ImageLine>& lines) {
    std::string table;
    for (const ImageLine& line : lines) {
        LineVerdict verdict = check_record(line);
        std::string separator = table.empty() ? "" : ",\n";
        if (verdict.writes_lead) {
            table += separator + lead_in(line.text);
        }
        if (verdict.failure != Failure::none) {
            return {verdict.failure, table};
        }
        if (verdict.ends_table) {
            return {Failure::none,
                    table + (table.empty() ? "" : ",\n") + std::string(kClosingLine)};
        }
        table += separator + block_line(line.text);
    }
    return {Failure::missing_end_record, table};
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
    TableCounts counts{};
    Failure failure = write_header(image, header, pass_names(names, PassKind::program), counts);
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
    Expected expected =
        expected_result(image_lines(std::string_view(reinterpret_cast<const char*>(data), size)));
    if (failure != expected.failure) {
        broken("the image was not refused for the first rule it breaks, or not accepted");
    }
    if (table != expected.table) {
        broken("the table is not the one the records give");
    }
    std::free(table_text);
    return 0;
}
