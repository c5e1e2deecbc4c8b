// SPDX-License-Identifier: MIT
// The images every level of the suite converts: the record conversion on
// streams and the built tool in either pass. Each gives the table its header
// holds after the declaration line (for a refused image, as far as it got),
// and the message line ("" for an accepted image).
#pragma once

#include "samples.h"

#include <ostream>
#include <string>

struct ImageCase {
    const char* name;
    std::string image;
    std::string table;
    const char* message;
};

inline void PrintTo(const ImageCase& c, std::ostream* out) {
    *out << c.name;
}

inline std::string image_case_name(const ImageCase& c) {
    return c.name;
}

inline std::vector<std::uint8_t> counting_bytes(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i);
    }
    return bytes;
}

// An independent rendering of the block line for a data record.
inline std::string block_line(unsigned address, const std::vector<std::uint8_t>& bytes) {
    char text[64];
    std::snprintf(text, sizeof text, "               %zu, 0x%04X", bytes.size() / 2, address);
    std::string line = text;
    for (std::size_t k = 0; k + 1 < bytes.size(); k += 2) {
        std::snprintf(text, sizeof text, ", 0x%02X%02X", bytes[k], bytes[k + 1]);
        line += text;
    }
    return line;
}

// The first record of the example, line end included, and its block line.
inline const std::string kFirstRecord = data_record(0x0080, {0x12, 0x34, 0x56, 0x78}) + "\n";
inline const std::string kFirstBlock = "               2, 0x0080, 0x1234, 0x5678";
inline const std::string kClosing = ",\n               0 };\n\n";
inline const std::string kEmptyTable = "               0 };\n\n";
inline const std::string kLongestData = data_record(0x1000, counting_bytes(255));

inline const ImageCase kAcceptedImages[] = {
    {"WorkedExample", kExampleImage, kExampleTable, ""},
    {"CrLfLineEnds", with_crlf(kExampleImage), kExampleTable, ""},
    {"EndRecordWithoutLineEnd", kExampleImage.substr(0, kExampleImage.size() - 1), kExampleTable,
     ""},
    {"LowerCaseEndRecordWithoutLineEnd", kFirstRecord + ":00000001ff", kFirstBlock + kClosing, ""},
    {"LowerCaseCopiedAsItStands", ":0a00af001234abcd5678ef019a0bff\n:00000001ff\n",
     "               5, 0x00af, 0x1234, 0xabcd, 0x5678, 0xef01, 0x9a0b" + kClosing, ""},
    {"OddByteCountDropsLastByte",
     data_record(0x0080, {0x12, 0x34, 0x56, 0x78, 0x9A}) + "\n" + kEndRecord,
     "               2, 0x0080, 0x1234, 0x5678" + kClosing, ""},
    {"TwoBytesMakeOneWord", data_record(0x0010, {0xBE, 0xEF}) + "\n" + kEndRecord,
     "               1, 0x0010, 0xBEEF" + kClosing, ""},
    {"LongestRecord", kLongestData + "\n" + kEndRecord,
     block_line(0x1000, counting_bytes(255)) + kClosing, ""},
    {"LongestRecordCrLf", kLongestData + "\r\n" + kEndRecord + "\r\n",
     block_line(0x1000, counting_bytes(255)) + kClosing, ""},
    // Whatever follows the end of the table is not read.
    {"EndOfTableFirst", kEndRecord + "\n" + kExampleImage, kEmptyTable, ""},
    {"TextAfterEndRecord", kExampleImage + "\n\xEF\xBB\xBFnot a record\n", kExampleTable, ""},
    {"CountOneEndsTable", kFirstRecord + ":01008200AB00\n" + kExampleImage, kFirstBlock + kClosing,
     ""},
    {"DataTypeWithCountZeroEndsTable", kFirstRecord + ":00008200FF\n" + kExampleImage,
     kFirstBlock + kClosing, ""},
};

inline const ImageCase kRefusedImages[] = {
    {"ExtendedAddressFirst", ":020000040001F9\n" + kExampleImage, "               1, 0x0000",
     kInvalidType},
    {"ExtendedAddressAfterBlock", kFirstRecord + ":020000021000EC\n",
     kFirstBlock + ",\n               1, 0x0000", kInvalidType},
    {"StrayRecordType", ":020082FFABCD04\n" + kEndRecord, "               1, 0x0082", kInvalidType},
    {"EmptyImage", "", "", kMissingEnd},
    {"NoEndRecord", kFirstRecord, kFirstBlock, kMissingEnd},
    {"NoEndRecordNoFinalLineEnd", kFirstRecord.substr(0, kFirstRecord.size() - 1), kFirstBlock,
     kMissingEnd},
    {"RecordCutInItsData", ":04008000123456\n" + kEndRecord, "", kTruncated},
    {"RecordCutAfterItsCount", ":02\n" + kEndRecord, "", kTruncated},
    {"CountBeyondLineAfterBlock", kFirstRecord + ":FF008200ABCD\n", kFirstBlock, kTruncated},
    {"CountNeedsCrOfLineEnd", ":02008200ABC\r\n" + kEndRecord, "", kTruncated},
    {"ImageCutInsideRecord", kFirstRecord + ":04008200AB", kFirstBlock, kTruncated},
    // Cut before the end of its count, a last line reads as a count of 0.
    {"ImageCutAfterRecordMark", kFirstRecord + ":", kFirstBlock, kTruncated},
    {"ImageCutInEndRecordCount", kFirstRecord + ":0", kFirstBlock, kTruncated},
    {"ImageCutInDataRecordCount", kFirstRecord + ":1", kFirstBlock, kTruncated},
    {"ImageCutInEndRecord", kFirstRecord + ":00000001F", kFirstBlock, kTruncated},
    {"OverlongLine", kLongestData + "0\n" + kEndRecord, "", kOverlong},
    {"LineWithoutEndBeyondBuffer", ":02" + std::string(1 << 20, '0'), "", kOverlong},
    {"NulInAddress",
     std::string(":0200\0"
                 "200ABCD04\n",
                 16) +
         kEndRecord,
     "", kInvalidHex},
    {"NulsInData",
     kFirstRecord +
         std::string(":02008200\0\0\0\0"
                     "04\n",
                     16) +
         kEndRecord,
     kFirstBlock, kInvalidHex},
    {"NonHexAddress", ":0200G200ABCD04\n" + kEndRecord, "", kInvalidHex},
    {"BlankInDataWord", ":0400800012 45678FF\n" + kEndRecord, "", kInvalidHex},
    // Before the end of the table, a line that is not a record is refused,
    // whatever it holds: it must not end the table.
    {"CountWithOneHexDigit", ":3 00100012345F\n" + kEndRecord, "", kInvalidHex},
    {"CountOfOneDigitWithLineEnd", kFirstRecord + ":1\n", kFirstBlock, kInvalidHex},
    {"CorruptCountInThirdOfFourRecords",
     kFirstRecord + data_record(0x0082, {0xAB, 0xCD}) + "\n:0G0084000102F5\n" +
         data_record(0x0086, {0x03, 0x04}) + "\n" + kEndRecord + "\n",
     kFirstBlock + ",\n               1, 0x0082, 0xABCD", kInvalidHex},
    {"LineOfOnlyLfFirst", "\n" + kExampleImage, "", kInvalidMark},
    {"LineOfOnlyCrLfAfterRecord", kFirstRecord + "\r\n" + kExampleImage, kFirstBlock, kInvalidMark},
    {"ByteOrderMarkFirst", "\xEF\xBB\xBF" + kExampleImage, "", kInvalidMark},
    {"NulFirst", std::string(1, '\0') + kExampleImage, "", kInvalidMark},
    {"ErrorTextFirst", "romgen: cannot open app.out\n" + kExampleImage, "", kInvalidMark},
    {"BlankBeforeEveryRecordMark", " :020010000102EB\n :00000001FF\n", "", kInvalidMark},
    {"SRecordFile", "S00600004844521B\nS1050080123420\nS9030000FC\n", "", kInvalidMark},
    {"AddressLinesAndBytes", "@0080\n12 34 56 78\nq\n", "", kInvalidMark},
    {"Utf16Text",
     std::string(":\0"
                 "0\0"
                 "0\0"
                 "\n\0",
                 8),
     "", kInvalidHex},
    {"Utf16TextWithByteOrderMark",
     std::string("\xFF\xFE:\0"
                 "0\0"
                 "0\0"
                 "\n\0",
                 10),
     "", kInvalidMark},
    {"DeleteInDataWord",
     kFirstRecord +
         ":02008200AB\x7F"
         "D04\n" +
         kEndRecord,
     kFirstBlock, kInvalidHex},
};
