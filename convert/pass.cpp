// SPDX-License-Identifier: MIT
// One pass: the header's banner and declaration, written through the
// header's one buffer, around the records of the image.
#include "convert_private.h"
#include "header_format.h"
#include "platform.h"

namespace {

// The banner, through the header's buffer.
void write_banner_text(HeaderWriter& writer, const char* file_name) {
    // A line end in the name would end the comment and let the rest of the
    // name stand as C code.
    char printable[kPrintableNameSize];
    make_printable(file_name, printable, sizeof printable);
    write_text(writer, kBannerRule);
    write_text(writer, kBannerFileNameLeadIn);
    write_text(writer, printable);
    write_text(writer, "\n");
    write_text(writer, kBannerDescription);
    write_text(writer, kBannerRule);
}

// Makes writer an empty one for header. The buffer is not cleared: only
// what is built in it is ever written.
void start_writer(HeaderWriter& writer, std::FILE* header) {
    writer.file = header;
    writer.used = 0;
}

} // namespace

void write_banner(std::FILE* header, const char* file_name) {
    HeaderWriter writer;
    start_writer(writer, header);
    write_banner_text(writer, file_name);
    drain_writer(writer);
}

Failure write_header(std::FILE* image, std::FILE* header, const PassNames& names,
                     TableCounts& counts) {
    HeaderWriter writer;
    start_writer(writer, header);
    write_banner_text(writer, names.header);
    write_text(writer, kDeclarationStart);
    write_text(writer, names.array);
    write_text(writer, kDeclarationEnd);
    Failure failure = convert_records(image, writer, counts);
    drain_writer(writer);
    return failure;
}

Failure remove_old_image(PassKind kind, const RunNames& names, Removal& removal) {
    removal = remove_entry(pass_names(names, kind).image);
    return removal != Removal::failed ? Failure::none : Failure::image_not_removed;
}

Failure convert_pass(PassKind kind, const RunNames& run_names, PassFacts& facts) {
    const PassNames& names = pass_names(run_names, kind);
    facts = PassFacts{Removal::absent, false, TableCounts{0, 0, 0, 0}};
    std::FILE* image = open_regular_file(names.image);
    if (image == nullptr) {
        facts.image_not_readable = check_input_file(names.image) != FileAccess::missing;
        // The header of an earlier run beside this run's other header would
        // pass for its pair, whether or not an image is there.
        facts.old_header = remove_entry(names.header);
        return facts.old_header != Removal::failed ? Failure::missing_image
                                                   : Failure::header_not_removed;
    }
    std::FILE* header = create_header(names.header);
    if (header == nullptr) {
        std::fclose(image);
        return Failure::header_not_created;
    }
    // The writer's buffer is the header's only one.
    std::setvbuf(header, nullptr, _IONBF, 0);
    Failure failure = write_header(image, header, names, facts.counts);
    std::fclose(image);
    // A full disk may only show when the last buffer is flushed on close.
    bool write_failed = std::ferror(header) != 0;
    if (std::fclose(header) != 0) {
        write_failed = true;
    }
    if (failure != Failure::none) {
        return failure;
    }
    if (write_failed) {
        return Failure::header_not_written;
    }
    // An image left behind would be taken for the next run's.
    return remove_file(names.image) ? Failure::none : Failure::image_not_removed;
}
