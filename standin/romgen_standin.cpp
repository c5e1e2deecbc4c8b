// SPDX-License-Identifier: MIT
// A test double for the DSP toolchain's romgen: it converts nothing. Its
// "executable" <name>.out is a text file holding both images: everything
// before the first line that reads "%%" becomes <name>.i00, everything after
// it <name>.i10, byte for byte. Names are UTF-8, as in the tool, on Windows
// too. The environment steers it:
//   ROMGEN_STANDIN_LOG=file   writes each argument it got to file, one a line
//   ROMGEN_STANDIN_EXIT=n     exits with status n before writing any image
//   ROMGEN_STANDIN_SIGNAL=1   ends itself by SIGTERM before writing any image
//                             (on Windows an abnormal exit with status 3)
//   ROMGEN_STANDIN_ONLY=i00   writes only that image (i00 or i10)
//   ROMGEN_STANDIN_SAY=text   prints text on standard output while each image
//                             is open, as a utility that reports progress does
//   ROMGEN_STANDIN_FROM=dir   writes each image as a copy of the file of its
//                             name in dir, and none that dir lacks, in place
//                             of splitting the .out: any bytes at all
//   ROMGEN_STANDIN_SIGPIPE=1  first prints how it found SIGPIPE: a line
//                             "SIGPIPE default" or "SIGPIPE ignored" ("no
//                             SIGPIPE" where there is none, as on Windows)
//   ROMGEN_STANDIN_LOCK=1     takes write permission off the directory of the
//                             images once they are written
//   ROMGEN_STANDIN_UNREADABLE=i10
//                             takes read permission off that image (i00 or
//                             i10) once it is written (POSIX's permissions)
#include "platform.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

namespace {

const char kSeparator[] = "%%";

bool log_arguments(int argc, char* argv[]) {
    const char* log_name = std::getenv("ROMGEN_STANDIN_LOG");
    if (log_name == nullptr) {
        return true;
    }
    std::ofstream log(std::filesystem::u8path(log_name), std::ios::binary);
    for (int i = 1; i < argc; ++i) {
        log << argv[i] << '\n';
    }
    return static_cast<bool>(log.flush());
}

bool arguments_expected(int argc, char* argv[]) {
    if (argc != 6) {
        return false;
    }
    const char* const fixed[] = {"-q", "-i", "-romwidth", "16"};
    for (int i = 0; i < 4; ++i) {
        if (std::strcmp(argv[i + 1], fixed[i]) != 0) {
            return false;
        }
    }
    std::string input = argv[5];
    return input.size() > 4 && input.compare(input.size() - 4, 4, ".out") == 0;
}

// Finds the separator line; returns where it starts and where the data image
// begins, or npos for both when there is none.
void find_separator(const std::string& text, std::size_t* start, std::size_t* after) {
    *start = *after = std::string::npos;
    std::size_t line = 0;
    while (line < text.size()) {
        std::size_t feed = text.find('\n', line);
        std::size_t end = feed == std::string::npos ? text.size() : feed;
        std::size_t content = end > line && text[end - 1] == '\r' ? end - 1 : end;
        if (text.compare(line, content - line, kSeparator) == 0) {
            *start = line;
            *after = feed == std::string::npos ? text.size() : feed + 1;
            return;
        }
        line = end + 1;
    }
}

bool write_image(const std::string& name, const std::string& image) {
    std::ofstream out(std::filesystem::u8path(name), std::ios::binary);
    if (const char* say = std::getenv("ROMGEN_STANDIN_SAY")) {
        std::fputs(say, stdout);
        std::fflush(stdout);
    }
    out << image;
    return static_cast<bool>(out.flush());
}

bool wanted(const char* image) {
    const char* only = std::getenv("ROMGEN_STANDIN_ONLY");
    return only == nullptr || std::strcmp(only, image) == 0;
}

// Writes the image of suffix (i00 or i10) from text, or with
// ROMGEN_STANDIN_FROM from the file of its name there, if it has one.
bool write_wanted_image(const std::string& stem, const char* suffix, const std::string& text) {
    if (!wanted(suffix)) {
        return true;
    }
    const std::string name = stem + "." + suffix;
    const char* from = std::getenv("ROMGEN_STANDIN_FROM");
    if (from == nullptr) {
        return write_image(name, text);
    }
    const std::filesystem::path source =
        std::filesystem::u8path(from) / std::filesystem::u8path(name).filename();
    if (!std::filesystem::exists(source)) {
        return true;
    }
    std::ifstream in(source, std::ios::binary);
    std::string copy((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return !in.bad() && write_image(name, copy);
}

void say_broken_pipe_action() {
#ifdef SIGPIPE
    void (*action)(int) = std::signal(SIGPIPE, SIG_DFL);
    std::signal(SIGPIPE, action);
    std::puts(action == SIG_IGN ? "SIGPIPE ignored" : "SIGPIPE default");
#else
    std::puts("no SIGPIPE");
#endif
    std::fflush(stdout);
}

// An image that cannot be read once it is written, as when romgen runs with
// a umask that takes the user's own read permission away.
bool make_unreadable(const std::string& stem, const char* suffix) {
    std::error_code error;
    std::filesystem::permissions(std::filesystem::u8path(stem + "." + suffix),
                                 std::filesystem::perms::owner_read |
                                     std::filesystem::perms::group_read |
                                     std::filesystem::perms::others_read,
                                 std::filesystem::perm_options::remove, error);
    return !error;
}

// A directory that cannot be written to once the images are in it, as when
// the user's rights change under a run; an image there cannot be deleted.
bool lock_directory(const std::string& stem) {
    std::error_code error;
    std::filesystem::path dir = std::filesystem::u8path(stem).parent_path();
    std::filesystem::permissions(dir.empty() ? "." : dir,
                                 std::filesystem::perms::owner_write |
                                     std::filesystem::perms::group_write |
                                     std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove, error);
    return !error;
}

int run(int argc, char* argv[]) {
    if (!log_arguments(argc, argv)) {
        std::cerr << "romgen stand-in: cannot write the argument log\n";
        return 3;
    }
    if (!arguments_expected(argc, argv)) {
        std::cerr << "romgen stand-in: expected -q -i -romwidth 16 <name>.out\n";
        return 2;
    }
    if (std::getenv("ROMGEN_STANDIN_SIGPIPE") != nullptr) {
        say_broken_pipe_action();
    }
    if (const char* status = std::getenv("ROMGEN_STANDIN_EXIT")) {
        return std::atoi(status);
    }
    if (std::getenv("ROMGEN_STANDIN_SIGNAL") != nullptr) {
        std::raise(SIGTERM);
    }
    std::string input = argv[5];
    std::ifstream in(std::filesystem::u8path(input), std::ios::binary);
    if (!in) {
        std::cerr << "romgen stand-in: cannot open " << input << '\n';
        return 1;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t start = 0;
    std::size_t after = 0;
    find_separator(text, &start, &after);
    std::string program = start == std::string::npos ? text : text.substr(0, start);
    std::string data = after == std::string::npos ? std::string() : text.substr(after);
    std::string stem = input.substr(0, input.size() - 4);
    if (!write_wanted_image(stem, "i00", program) || !write_wanted_image(stem, "i10", data)) {
        std::cerr << "romgen stand-in: cannot write the images of " << stem << '\n';
        return 1;
    }
    const char* unreadable = std::getenv("ROMGEN_STANDIN_UNREADABLE");
    if (unreadable != nullptr && !make_unreadable(stem, unreadable)) {
        std::cerr << "romgen stand-in: cannot take read permission off " << stem << '.'
                  << unreadable << '\n';
        return 1;
    }
    if (std::getenv("ROMGEN_STANDIN_LOCK") != nullptr && !lock_directory(stem)) {
        std::cerr << "romgen stand-in: cannot lock the directory of " << stem << '\n';
        return 1;
    }
    return 0;
}

} // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t* argv[]) {
    return run_with_utf8_arguments(argc, argv, run);
}
#else
int main(int argc, char* argv[]) {
    return run(argc, argv);
}
#endif
