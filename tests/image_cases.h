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
inline const std::string kLongestData = data_record(0x1000, counting_bytes(254));
// A record with a count of FF has the longest line that a count describes.
inline const std::string kCountFFRecord = data_record(0x1000, counting_bytes(255));
// The second record of the example, without its line end.
inline const std::string kSecondRecord = data_record(0x0082, {0xAB, 0xCD});

inline const ImageCase kAcceptedImages[] = {
    {"WorkedExample", kExampleImage, kExampleTable, ""},
    {"CrLfLineEnds", with_crlf(kExampleImage), kExampleTable, ""},
    {"EndRecordWithoutLineEnd", kExampleImage.substr(0, kExampleImage.size() - 1), kExampleTable,
     ""},
    {"EndRecordWithLoneCrAtEndOfFile", kExampleImage.substr(0, kExampleImage.size() - 1) + "\r",
     kExampleTable, ""},
    {"LowerCaseEndRecordWithoutLineEnd", kFirstRecord + ":00000001ff", kFirstBlock + kClosing, ""},
    {"LowerCaseCopiedAsItStands", ":0a00af001234abcd5678ef019a0b26\n:00000001ff\n",
     "               5, 0x00af, 0x1234, 0xabcd, 0x5678, 0xef01, 0x9a0b" + kClosing, ""},
    {"TwoBytesMakeOneWord", data_record(0x0010, {0xBE, 0xEF}) + "\n" + kEndRecord,
     "               1, 0x0010, 0xBEEF" + kClosing, ""},
    {"LongestRecord", kLongestData + "\n" + kEndRecord,
     block_line(0x1000, counting_bytes(254)) + kClosing, ""},
    {"LongestRecordCrLf", kLongestData + "\r\n" + kEndRecord + "\r\n",
     block_line(0x1000, counting_bytes(254)) + kClosing, ""},
    // Whatever follows the line of the end of the table is not read.
    {"EndOfTableFirst", kEndRecord + "\n" + kExampleImage, kEmptyTable, ""},
    {"TextAfterEndRecord", kExampleImage + "\n\xEF\xBB\xBFnot a record\n", kExampleTable, ""},
    {"DataTypeWithCountZeroEndsTable", kFirstRecord + ":000082007E\n" + kExampleImage,
     kFirstBlock + kClosing, ""},
};

inline const ImageCase kRefusedImages[] = {
    {"ExtendedAddressFirst", ":020000040001F9\n" + kExampleImage, "               1, 0x0000",
     kInvalidType},
    {"ExtendedAddressAfterBlock", kFirstRecord + ":020000021000EC\n",
     kFirstBlock + ",\n               1, 0x0000", kInvalidType},
    {"StrayRecordType", intel_record(0xFF, 0x0082, {0xAB, 0xCD}) + "\n" + kEndRecord,
     "               1, 0x0082", kInvalidType},
    // The type is not one of the hex fields: a type that is not two hex
    // digits is a type other than 00.
    {"TypeFieldNotHex", kFirstRecord + ":020082X0ABCD04\n" + kEndRecord,
     kFirstBlock + ",\n               1, 0x0082", kInvalidType},
    // A byte beyond ASCII in the type of a record of one word, whose data
    // digits are read together with it: an F just after it is still a digit.
    {"TypeFieldWithByteBeyondAscii",
     kFirstRecord +
         ":0200820\xC8"
         "F00104\n" +
         kEndRecord,
     kFirstBlock + ",\n               1, 0x0082", kInvalidType},
    // The type is checked before the count's parity and the checksum.
    {"StrayRecordTypeOddCountWrongChecksum", ":0300820201020300\n" + kEndRecord,
     "               1, 0x0082", kInvalidType},
    {"EmptyImage", "", "", kMissingEnd},
    {"NoEndRecord", kFirstRecord, kFirstBlock, kMissingEnd},
    {"NoEndRecordNoFinalLineEnd", kFirstRecord.substr(0, kFirstRecord.size() - 1), kFirstBlock,
     kMissingEnd},
    {"DataRecordWithLoneCrAtEndOfFile", kFirstRecord + kSecondRecord + "\r",
     kFirstBlock + ",\n               1, 0x0082, 0xABCD", kMissingEnd},
    // Every record is whole: each length around that of the record.
    {"RecordCutInItsData", ":04008000123456\n" + kEndRecord, "", kTruncated},
    {"RecordCutAfterItsCount", ":02\n" + kEndRecord, "", kTruncated},
    {"RecordEndsJustAfterItsData", kFirstRecord + kSecondRecord.substr(0, 13) + "\n" + kEndRecord,
     kFirstBlock, kTruncated},
    {"RecordOneChecksumDigitShort", kFirstRecord + kSecondRecord.substr(0, 14) + "\n" + kEndRecord,
     kFirstBlock, kTruncated},
    {"RecordOneCharacterOver", kFirstRecord + kSecondRecord + "0\n" + kEndRecord, kFirstBlock,
     kOverlong},
    {"RecordFollowedByText", kFirstRecord + kSecondRecord + "XYZ\n" + kEndRecord, kFirstBlock,
     kOverlong},
    {"TwoRecordsOnOneLine", ":020080001234AB:020082005678CD\n" + kEndRecord, "", kOverlong},
    {"CountOfTwoOnLineOfSixDataBytes", ":02008000123456789A1C\n" + kEndRecord, "", kOverlong},
    {"CountBeyondLineAfterBlock", kFirstRecord + ":FF008200ABCD\n", kFirstBlock, kTruncated},
    {"CountNeedsCrOfLineEnd", ":02008200ABC\r\n" + kEndRecord, "", kTruncated},
    {"ImageCutInsideRecord", kFirstRecord + ":04008200AB", kFirstBlock, kTruncated},
    // Cut before the end of its count, a last line is cut short, not a
    // count that is not hex.
    {"ImageCutAfterRecordMark", kFirstRecord + ":", kFirstBlock, kTruncated},
    {"ImageCutInEndRecordCount", kFirstRecord + ":0", kFirstBlock, kTruncated},
    {"ImageCutInDataRecordCount", kFirstRecord + ":1", kFirstBlock, kTruncated},
    {"ImageCutInEndRecord", kFirstRecord + ":00000001F", kFirstBlock, kTruncated},
    {"EndRecordOneDigitShort", kFirstRecord + ":00000001F\n" + kEndRecord, kFirstBlock, kTruncated},
    {"EndRecordFollowedByText", kFirstRecord + kEndRecord + "junk\n", kFirstBlock, kOverlong},
    {"EndRecordFollowedByLoneCrAndRecord", kFirstRecord + kEndRecord + "\r" + kEndRecord + "\n",
     kFirstBlock, kOverlong},
    {"OverlongLine", kLongestData + "00\n" + kEndRecord, "", kOverlong},
    {"LineOverLongestCountCanDescribe", kCountFFRecord + "0\n" + kEndRecord, "", kOverlong},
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
    {"ChecksumNotHex", kFirstRecord + ":02008200ABCDZZ\n" + kEndRecord, kFirstBlock, kInvalidHex},
    {"EndRecordTypeNotHex", kFirstRecord + ":000000G1FF\n", kFirstBlock, kInvalidHex},
    {"EndRecordChecksumNotHex", kFirstRecord + ":00000001FG\n", kFirstBlock, kInvalidHex},
    // Before the end of the table, a line that is not a record is refused,
    // whatever it holds: it must not end the table.
    {"CountWithOneHexDigit", ":3 00100012345F\n" + kEndRecord, "", kInvalidHex},
    {"CountOfOneDigitWithLineEnd", kFirstRecord + ":1\n", kFirstBlock, kInvalidHex},
    {"CorruptCountInThirdOfFourRecords",
     kFirstRecord + kSecondRecord + "\n:0G0084000102F5\n" + data_record(0x0086, {0x03, 0x04}) +
         "\n" + kEndRecord + "\n",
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
    // An odd count would lose a byte; a count of 1 is not an end of table.
    {"OddByteCount", data_record(0x0080, {0x12, 0x34, 0x56, 0x78, 0x9A}) + "\n" + kEndRecord, "",
     kOddCount},
    {"CountOfOneAfterBlock", kFirstRecord + ":0100820012AB\n" + kExampleImage, kFirstBlock,
     kOddCount},
    {"CountFFOfWholeLength", kFirstRecord + kCountFFRecord + "\n" + kEndRecord, kFirstBlock,
     kOddCount},
    {"WrongChecksum", kFirstRecord + ":02008200ABCD05\n" + kEndRecord, kFirstBlock,
     kInvalidChecksum},
    {"WrongChecksumInLongestRecord",
     kLongestData.substr(0, kLongestData.size() - 1) + "0\n" + kEndRecord, "", kInvalidChecksum},
    {"EndRecordWrongChecksum", kFirstRecord + ":00000001FE\n", kFirstBlock, kInvalidChecksum},
    {"EndRecordOfOtherTypeWrongChecksum", kFirstRecord + ":00008200FF\n" + kExampleImage,
     kFirstBlock, kInvalidChecksum},
};
