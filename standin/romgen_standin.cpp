// SPDX-License-Identifier: MIT
// A test double for the DSP toolchain's romgen: it converts nothing. Its
// "executable" <name>.out is a text file holding both images: everything
// before the first line that reads "%%" becomes <name>.i00, everything after
// it <name>.i10, byte for byte. Names are UTF-8, as in the tool, on Windows
// too. The environment steers it:
//   ROMGEN_STANDIN_LOG=file   writes each argument it got to file, one a line
//   ROMGEN_STANDIN_EXIT=n     exits with status n before writing any image
//   ROMGEN_STANDIN_SIGNAL=1   ends itself by SIGTERM before writing any image
//   ROMGEN_STANDIN_ONLY=i00   writes only that image (i00 or i10)
//   ROMGEN_STANDIN_SAY=text   prints text on standard output while each image
//                             is open, as a utility that reports progress does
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

int run(int argc, char* argv[]) {
    if (!log_arguments(argc, argv)) {
        std::cerr << "romgen stand-in: cannot write the argument log\n";
        return 3;
    }
    if (!arguments_expected(argc, argv)) {
        std::cerr << "romgen stand-in: expected -q -i -romwidth 16 <name>.out\n";
        return 2;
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
    if ((wanted("i00") && !write_image(stem + ".i00", program)) ||
        (wanted("i10") && !write_image(stem + ".i10", data))) {
        std::cerr << "romgen stand-in: cannot write the images of " << stem << '\n';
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
