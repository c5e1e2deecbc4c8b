// SPDX-License-Identifier: MIT
// The form of a header as dsphdr writes it and dsphdr-info reads it back:
// each piece once, so that a change to the form is made in one place.
//
//   the banner (a comment of 17 lines that names the header)
//   const unsigned short <array>[] = {
//                  2, 0x0080, 0x1234, 0x5678,
//                  0 };
//   (a blank line)
#pragma once

#include <cstddef>

// The banner that opens every header, around the line that names the file:
// the rule, that line's lead-in, the description and the rule again.
inline constexpr char kBannerRule[] =
    "//=========================================================================\n";
inline constexpr char kBannerFileNameLeadIn[] = "// Filename:       ";

// "initalized", and "dsphdr.exe" on every platform, are the wording that
// headers in use hold: kept on purpose, so that a header compares equal.
inline constexpr char kBannerDescription[] =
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
    "// Generated from your DSP program; it belongs to whoever owns that program.\n";

// The declaration of the array, before and after its name.
inline constexpr char kDeclarationStart[] = "const unsigned short ";
inline constexpr char kDeclarationEnd[] = "[] = {\n";

// What every line of the table begins with, before its word count.
inline constexpr char kIndent[] = "               ";
constexpr std::size_t kIndentLength = sizeof kIndent - 1;

// What stands before each word of a block line, the address first, and the
// four hex digits that follow it.
inline constexpr char kWordLeadIn[] = ", 0x";
constexpr std::size_t kWordLeadInLength = sizeof kWordLeadIn - 1;
constexpr std::size_t kWordDigits = 4;
constexpr std::size_t kWordLength = kWordLeadInLength + kWordDigits;

// What ends a block line before its line end.
constexpr char kBlockLineEnd = ',';

// The closing line after the indent: the block of 0 words and the end of the
// array. A blank line follows it, which ends the header.
inline constexpr char kClosingLine[] = "0 };";
constexpr std::size_t kClosingLineLength = sizeof kClosingLine - 1;

// The most words of one block line: the 254 bytes of the longest legal
// record.
constexpr unsigned kMaxBlockWords = 254 / 2;
