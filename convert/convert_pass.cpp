#include "header_writer.h"
#include "platform.h"

Failure write_header(std::FILE* image, std::FILE* header, const PassNames& names) {
    // The buffer is not cleared: only what is built in it is ever written.
    HeaderWriter writer;
    writer.file = header;
    writer.used = 0;
    write_banner(writer, names.header);
    add_text(writer, "const unsigned short ");
    add_text(writer, names.array);
    add_text(writer, "[] = {\n");
    Failure failure = convert_records(image, writer);
    flush_header(writer);
    return failure;
}

Failure convert_pass(PassKind kind, const RunNames& run_names) {
    const PassNames& names = pass_names(run_names, kind);
    std::FILE* image = open_image(names.image);
    if (image == nullptr) {
        return Failure::missing_image;
    }
    std::FILE* header = create_header(names.header);
    if (header == nullptr) {
        std::fclose(image);
        return Failure::header_not_created;
    }
    // The writer's buffer is the header's only one.
    std::setvbuf(header, nullptr, _IONBF, 0);
    Failure failure = write_header(image, header, names);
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
    remove_file(names.image);
    return Failure::none;
}
