// SPDX-License-Identifier: MIT
// The texts of the one message line that each failure of dsphdr-info prints,
// and of the reasons a table is refused, which the man page's DIAGNOSTICS
// list word for word.
#include "info.h"

#include <cstdio>

InfoFailureText info_failure_text(InfoFailure failure) {
    switch (failure) {
    case InfoFailure::none:
    case InfoFailure::count:
        return {nullptr, false, false};
    case InfoFailure::name_too_long:
        return {"input file name too long", false, false};
    case InfoFailure::input_not_opened:
        return {"unable to open input file", true, false};
    case InfoFailure::input_not_read:
        return {"unable to read input file", true, false};
    case InfoFailure::malformed_table:
        return {"malformed table in", true, true};
    case InfoFailure::output_not_created:
        return {"unable to open output file", true, false};
    case InfoFailure::output_not_written:
        return {"unable to write output file", true, false};
    case InfoFailure::out_of_memory:
        return {"out of memory", false, false};
    }
    return {nullptr, false, false};
}

namespace {

// The text of a reason, a format for std::snprintf whose arguments
// describe_refusal gives: the array, the words and the count, the word's
// digits.
const char* refusal_format(TableFault fault) {
    switch (fault) {
    case TableFault::none:
    case TableFault::count:
        return "";
    case TableFault::ends_early:
        return "the file ends too soon";
    case TableFault::banner:
        return "not the banner dsphdr writes";
    case TableFault::declaration:
        return "not the declaration \"const unsigned short %s[] = {\"";
    case TableFault::indent:
        return "no indent of 15 blanks";
    case TableFault::no_count:
        return "no word count";
    case TableFault::leading_zero:
        return "a word count with a leading zero";
    case TableFault::count_over_longest:
        return "a word count over 127";
    case TableFault::too_many_elements:
        return "more than 4294967295 elements";
    case TableFault::no_address:
        return "no address after the word count";
    case TableFault::no_word_lead_in:
        return "no \", 0x\" before word %lu";
    case TableFault::not_hex_digits:
        return "word \"0x%s\" is not four hex digits";
    case TableFault::word_count:
        return "%lu %s where the count says %u";
    case TableFault::no_block_end:
        return "no \",\" and line end after the last word";
    case TableFault::no_closing_line:
        return "no \" };\" after the count of 0";
    case TableFault::text_after_closing:
        return "text after \" };\"";
    case TableFault::no_blank_line:
        return "no blank line after the closing line";
    case TableFault::text_after_end:
        return "text after the blank line that ends the table";
    }
    return "";
}

} // namespace

void describe_refusal(const TableRefusal& refusal, char* out, std::size_t size) {
    const char* format = refusal_format(refusal.fault);
    switch (refusal.fault) {
    case TableFault::declaration:
        std::snprintf(out, size, format, refusal.array);
        return;
    case TableFault::no_word_lead_in:
        std::snprintf(out, size, format, refusal.words);
        return;
    case TableFault::not_hex_digits: {
        // The digits may hold any byte, a line end or a NUL included.
        char digits[4 * sizeof refusal.digits + 1];
        make_printable(refusal.digits, sizeof refusal.digits, digits, sizeof digits);
        std::snprintf(out, size, format, digits);
        return;
    }
    case TableFault::word_count:
        std::snprintf(out, size, format, refusal.words, refusal.words == 1 ? "word" : "words",
                      refusal.count);
        return;
    default:
        std::snprintf(out, size, "%s", format);
        return;
    }
}
