// SPDX-License-Identifier: MIT
// Test images and the texts every generated header must hold.
#pragma once

#include "convert.h"

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

// One record, without its line end, with a correct checksum.
inline std::string intel_record(unsigned type, unsigned address,
                                const std::vector<std::uint8_t>& bytes) {
    char field[16];
    unsigned sum = static_cast<unsigned>(bytes.size()) + (address >> 8) + (address & 0xFF) + type;
    std::snprintf(field, sizeof field, ":%02X%04X%02X", static_cast<unsigned>(bytes.size()),
                  address & 0xFFFF, type);
    std::string record = field;
    for (std::uint8_t byte : bytes) {
        std::snprintf(field, sizeof field, "%02X", byte);
        record += field;
        sum += byte;
    }
    std::snprintf(field, sizeof field, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
    return record + field;
}

inline std::string data_record(unsigned address, const std::vector<std::uint8_t>& bytes) {
    return intel_record(0, address, bytes);
}

inline const std::string kEndRecord = ":00000001FF";

// A record whose fields are hex digits, with its last two characters
// replaced by the checksum that the rest call for; the rest stands as it is.
inline std::string with_right_checksum(std::string record) {
    unsigned sum = 0;
    for (std::size_t at = 1; at + 3 < record.size(); at += 2) {
        sum += static_cast<unsigned>(std::stoul(record.substr(at, 2), nullptr, 16));
    }
    char checksum[3];
    std::snprintf(checksum, sizeof checksum, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
    return record.replace(record.size() - 2, 2, checksum);
}

// The messages users see, each one line.
inline const char kRomgenFailed[] = "romgen failed.\n";
inline const char kNameTooLong[] = "input file name too long\n";
inline const char kHeaderNotCreated[] = "unable to open output file ";
inline const char kHeaderNotWritten[] = "unable to write output file ";
inline const char kImageNotRemoved[] = "unable to delete image file ";
inline const char kHeaderNotRemoved[] = "unable to delete output file ";
inline const char kMissingEnd[] = "missing end record in the Intel hex file\n";
inline const char kOverlong[] = "overlong record seen in the Intel hex file\n";
inline const char kTruncated[] = "truncated record seen in the Intel hex file\n";
inline const char kInvalidMark[] = "invalid record mark seen in the Intel hex file\n";
inline const char kInvalidHex[] = "invalid hex digit seen in the Intel hex file\n";
inline const char kInvalidType[] = "invalid record type seen in the Intel hex file\n";
inline const char kOddCount[] = "odd byte count seen in the Intel hex file\n";
inline const char kInvalidChecksum[] = "invalid checksum seen in the Intel hex file\n";

// The worked example: 12 34 56 78 at 0080, AB CD at 0082, the end record.
inline const std::string kExampleImage = data_record(0x0080, {0x12, 0x34, 0x56, 0x78}) + "\n" +
                                         data_record(0x0082, {0xAB, 0xCD}) + "\n" + kEndRecord +
                                         "\n";
inline const std::string kExampleTable = "               2, 0x0080, 0x1234, 0x5678,\n"
                                         "               1, 0x0082, 0xABCD,\n"
                                         "               0 };\n\n";

inline std::string expected_banner(const std::string& file_name) {
    const std::string rule =
        "//=========================================================================\n";
    return rule + "// Filename:       " + file_name +
           "\n"
           "//\n"
           "// Description:\n"
           "//\n"
           "// DSP code to be initalized by the bootloader.\n"
           "// This file was created automatically by dsphdr.exe\n"
           "// DO NOT MODIFY IT BY HAND; it will be overwritten\n"
           "//\n"
           "// The format of each line is as follows: \n"
           "//     - the number of data words to follow\n"
           "//     - the starting destination address\n"
           "//     - the data itself\n"
           "// The final line with the length set to zero marks the end of the data.\n"
           "//\n"
           "// Generated from your DSP program; it belongs to whoever owns that program.\n" +
           rule;
}

inline std::string with_crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

// Text with the line ends of the platform's text files: CR LF on Windows.
inline std::string with_text_line_ends(const std::string& text) {
#ifdef _WIN32
    return with_crlf(text);
#else
    return text;
#endif
}

// A whole header: banner, declaration of the array, table.
inline std::string header_text(const std::string& file_name, const std::string& array_name,
                               const std::string& table) {
    return expected_banner(file_name) + "const unsigned short " + array_name + "[] = {\n" + table;
}

// A whole header as it lies in its file.
inline std::string expected_header(const std::string& file_name, const std::string& array_name,
                                   const std::string& table) {
    return with_text_line_ends(header_text(file_name, array_name, table));
}

// The names each pass gives its files and its array, as users see them.
struct PassSample {
    const char* name;
    PassKind kind;
    const char* image_suffix;
    const char* header_suffix;
    const char* array_suffix;
};

inline const PassSample kPassSamples[] = {
    {"Program", PassKind::program, ".i00", "_code.h", "_program"},
    {"Data", PassKind::data, ".i10", "_data.h", "_data"}};

inline void PrintTo(const PassSample& pass, std::ostream* out) {
    *out << pass.name;
}

inline const PassSample& other_pass(const PassSample& pass) {
    return pass.kind == PassKind::program ? kPassSamples[1] : kPassSamples[0];
}
