// SPDX-License-Identifier: MIT
// Runs the built dsphdr with the romgen stand-in first on PATH. Its standard
// output is text, with CR LF line ends on Windows.
#include "samples.h"
#include "standin_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const std::string kDataImage =
    data_record(0x0200, {0x00, 0x01, 0x00, 0x02, 0x00, 0x03}) + "\n" + kEndRecord + "\n";
const std::string kDataTable = "               3, 0x0200, 0x0001, 0x0002, 0x0003,\n"
                               "               0 };\n\n";

// What the stand-in splits into the program image and the data image.
const std::string kExecutable = kExampleImage + "%%\n" + kDataImage;

class Driver : public StandinTest {
  protected:
    RunResult dsphdr(std::vector<std::string> args) {
        args.insert(args.begin(), DSPHDR_PATH);
        return run_captured(built_program(args));
    }

    // Runs dsphdr through bash, which first runs setup, such as a trap or a
    // redirection, and then replaces itself with dsphdr's command. Unlike
    // dash's, the trap of bash can ignore SIGCHLD.
    RunResult dsphdr_after(const std::string& setup, const std::string& base) {
        std::vector<std::string> command = built_program({DSPHDR_PATH, base});
        command.insert(command.begin(), {"/bin/bash", "-c", setup + " \"$@\"", "bash"});
        return run_captured(command);
    }
};

// Runs dsphdr with standard output going to /dev/full.
const char kToFullDevice[] = "exec >/dev/full;";

// Output that cannot be written never passes for success; a run that has
// nothing to say still succeeds.
TEST_F(Driver, LostOutputFailsTheRun) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no /dev/full; the Linux suite runs this";
#endif
    ASSERT_TRUE(fs::exists("/dev/full"));
    // A closed standard output loses what is written to it as a full one.
    for (const char* setup : {kToFullDevice, "exec >&-;"}) {
        for (const char* argument : {"--version", "--help", "-h", "no-such-base"}) {
            EXPECT_NE(dsphdr_after(setup, argument).status, 0) << setup << argument;
        }
        write_file("app.out", kExecutable);
        EXPECT_EQ(dsphdr_after(setup, "app").status, 0) << setup;
        EXPECT_TRUE(fs::exists("app_code.h")) << setup;
    }
}

TEST_F(Driver, ConvertsBothImagesSilently) {
    write_file("app.out", kExecutable);
    RunResult result = dsphdr({"app"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(romgen_arguments(), "-q\n-i\n-romwidth\n16\napp.out\n");
    EXPECT_EQ(read_file("app_code.h"), expected_header("app_code.h", "app_program", kExampleTable));
    EXPECT_EQ(read_file("app_data.h"), expected_header("app_data.h", "app_data", kDataTable));
    EXPECT_FALSE(fs::exists("app.i00"));
    EXPECT_FALSE(fs::exists("app.i10"));
    EXPECT_EQ(read_file("app.out"), kExecutable);
}

// A failed utility run runs no pass: an old header stays, and an old image is
// gone, since it went before romgen ran.
TEST_F(Driver, RomgenFailureRunsNoPass) {
    const struct {
        const char* name;
        const char* variable;
        const char* value;
    } cases[] = {
        {"non-zero status", "ROMGEN_STANDIN_EXIT", "3"},
        {"killed by a signal", "ROMGEN_STANDIN_SIGNAL", "1"},
        {"not on PATH", "PATH", "/nonexistent-dir"},
        {"no executable", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        fs::remove("app.out");
        if (c.variable != nullptr) {
            write_file("app.out", kExecutable);
            set_variable(c.variable, c.value);
        }
        write_file("app_code.h", "old header\n");
        write_file("app.i00", kExampleImage);
        RunResult result = dsphdr({"app"});
        EXPECT_EQ(result.status, 1) << c.name;
        EXPECT_EQ(result.output, with_text_line_ends(kRomgenFailed)) << c.name;
        EXPECT_EQ(read_file("app_code.h"), "old header\n") << c.name;
        EXPECT_FALSE(fs::exists("app.i00")) << c.name;
        EXPECT_FALSE(fs::exists("app_data.h")) << c.name;
        reset_environment();
    }
}

// A parent that ignores SIGCHLD hands that on; the utility's end must still
// be seen.
TEST_F(Driver, ConvertsWhenParentIgnoresChildSignal) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no SIGCHLD; the Linux suite runs this";
#endif
    write_file("app.out", kExecutable);
    RunResult result = dsphdr_after("trap '' CHLD; exec", "app");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(read_file("app_code.h"), expected_header("app_code.h", "app_program", kExampleTable));
    EXPECT_FALSE(fs::exists("app.i10"));
}

// Started with the standard streams closed and no descriptor left to open
// them on, the tool cannot say so, and ends with status 1 before it touches
// a file: the images of an earlier run are still there.
TEST_F(Driver, StandardStreamsThatCannotBeReopenedFailTheRun) {
#ifdef _WIN32
    GTEST_SKIP() << "a shell closes the streams; the Linux suite runs this";
#endif
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the address sanitizer's runtime, with no descriptor to reserve, retries "
                    "without end before the tool starts";
#endif
    write_file("app.out", kExecutable);
    write_file("app.i00", kExampleImage);
    write_file("app.i10", kExampleImage);
    RunResult result = dsphdr_after("exec <&- >&- 2>&-; prlimit --nofile=2", "app");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(read_file("app.i00"), kExampleImage);
    EXPECT_EQ(read_file("app.i10"), kExampleImage);
    EXPECT_FALSE(fs::exists("app_code.h"));
    EXPECT_FALSE(fs::exists("app_data.h"));
}

// Started with a standard stream closed, the tool hands romgen none: a
// romgen that prints while its image is open would otherwise print into it.
TEST_F(Driver, ClosedStandardStreamsReachNoFile) {
#ifdef _WIN32
    GTEST_SKIP() << "a shell closes the streams; the Linux suite runs this";
#endif
    const char kSaid[] = "romgen: converting\n";
    const struct {
        const char* name;
        const char* setup;
        bool output_open;
    } cases[] = {
        {"standard input", "exec <&-;", true},
        {"standard output", "exec >&-;", false},
        {"standard error", "exec 2>&-;", true},
        {"all three", "exec <&- >&- 2>&-;", false},
    };
    write_file("app.out", kExecutable);
    set_variable("ROMGEN_STANDIN_SAY", kSaid);
    for (const auto& c : cases) {
        RunResult result = dsphdr_after(c.setup, "app");
        EXPECT_EQ(result.status, 0) << c.name;
        EXPECT_EQ(result.output, c.output_open ? std::string(kSaid) + kSaid : "") << c.name;
        EXPECT_EQ(read_file("app_code.h"),
                  expected_header("app_code.h", "app_program", kExampleTable))
            << c.name;
        EXPECT_EQ(read_file("app_data.h"), expected_header("app_data.h", "app_data", kDataTable))
            << c.name;
        EXPECT_FALSE(fs::exists("app.i00")) << c.name;
        EXPECT_FALSE(fs::exists("app.i10")) << c.name;
    }
}

// Neither an image nor a header that is a FIFO makes the run wait: an image
// left by an earlier run goes before romgen runs, and a header that is a FIFO
// is looked at before it is opened, and never opened, so that a reader
// waiting on it gets no writer. Linux reports a writer that came and went
// to a reader as POLLHUP.
TEST_F(Driver, FifoNeverBlocks) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no FIFOs among its files; the Linux suite runs this";
#else
    write_file("app.out", kExecutable);
    ASSERT_EQ(mkfifo("app.i00", 0600), 0);
    ASSERT_EQ(mkfifo("app_data.h", 0600), 0);
    const int reader = open("app_data.h", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    RunResult result = dsphdr({"app"});
    pollfd waiting{reader, POLLIN, 0};
    EXPECT_EQ(poll(&waiting, 1, 0), 0);
    close(reader);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, kHeaderNotCreated + std::string("app_data.h\n"));
    EXPECT_EQ(read_file("app_code.h"), expected_header("app_code.h", "app_program", kExampleTable));
    EXPECT_FALSE(fs::exists(fs::symlink_status("app.i00")));
    EXPECT_EQ(fs::status("app_data.h").type(), fs::file_type::fifo);
    EXPECT_EQ(read_file("app.i10"), kDataImage);
#endif
}

// A run converts only the images its own romgen wrote: romgen left only the
// data image, and the program image of an earlier run is not taken for one.
TEST_F(Driver, DataPassRunsAfterFailedProgramPass) {
    write_file("app.out", kExecutable);
    write_file("app.i00", kExampleImage);
    set_variable("ROMGEN_STANDIN_ONLY", "i10");
    RunResult result = dsphdr({"app"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "");
    EXPECT_FALSE(fs::exists("app_code.h"));
    EXPECT_FALSE(fs::exists("app.i00"));
    EXPECT_EQ(read_file("app_data.h"), expected_header("app_data.h", "app_data", kDataTable));
}

// A pass without an image takes the header an earlier run left with it, so
// that the new header of the other pass does not stand beside it as its
// pair; a link goes, not the file it names. The pass still fails in silence.
// A header that cannot go, a directory, fails the pass, naming it.
TEST_F(Driver, MissingImageTakesItsOldHeader) {
    const struct {
        const char* name;
        std::function<void()> put;
        std::string message;
    } cases[] = {
        {"old header", [] { write_file("app_data.h", "old header\n"); }, ""},
        {"link to a file",
         [] {
             write_file("victim.h", "kept\n");
             fs::create_symlink("victim.h", "app_data.h");
         },
         ""},
        {"dangling link", [] { fs::create_symlink("none.h", "app_data.h"); }, ""},
        {"directory", [] { fs::create_directories("app_data.h/kept"); },
         kHeaderNotRemoved + std::string("app_data.h\n")},
    };
    write_file("app.out", kExecutable);
    set_variable("ROMGEN_STANDIN_ONLY", "i00");
    for (const auto& c : cases) {
#ifdef _WIN32
        if (std::string(c.name).find("link") != std::string::npos) {
            continue; // symbolic links need a privilege on Windows
        }
#endif
        c.put();
        RunResult result = dsphdr({"app"});
        EXPECT_EQ(result.status, 1) << c.name;
        EXPECT_EQ(result.output, with_text_line_ends(c.message)) << c.name;
        EXPECT_EQ(read_file("app_code.h"),
                  expected_header("app_code.h", "app_program", kExampleTable))
            << c.name;
        const bool stays = !c.message.empty();
        EXPECT_EQ(fs::exists(fs::symlink_status("app_data.h")), stays) << c.name;
        if (fs::exists("victim.h")) {
            EXPECT_EQ(read_file("victim.h"), "kept\n");
        }
        fs::remove_all("app_data.h");
    }
}

// An image that cannot be deleted after its pass fails that pass, naming the
// image, as it would otherwise be taken for a later run's; its header is
// whole. The stand-in takes write permission off the directory once it has
// written the images; the headers were there before. Root is run without
// the right to write where permission says no.
TEST_F(Driver, ImageThatCannotBeDeletedFailsItsPass) {
#ifdef _WIN32
    GTEST_SKIP() << "a directory without write permission is POSIX's; the Linux suite runs this";
#else
    fs::create_directory("locked");
    write_file("locked/app.out", kExecutable);
    write_file("locked/app_code.h", "old header\n");
    write_file("locked/app_data.h", "old header\n");
    set_variable("ROMGEN_STANDIN_LOCK", "1");
    std::vector<std::string> command = built_program({DSPHDR_PATH, "locked/app"});
    if (geteuid() == 0) {
        command.insert(command.begin(), {"/usr/bin/setpriv", "--bounding-set=-dac_override"});
    }
    RunResult result = run_captured(command);
    fs::permissions("locked", fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, kImageNotRemoved + std::string("locked/app.i00\n") + kImageNotRemoved +
                                 "locked/app.i10\n");
    EXPECT_EQ(read_file("locked/app_code.h"),
              expected_header("locked/app_code.h", "app_program", kExampleTable));
    EXPECT_EQ(read_file("locked/app_data.h"),
              expected_header("locked/app_data.h", "app_data", kDataTable));
    EXPECT_EQ(read_file("locked/app.i00"), kExampleImage);
    EXPECT_EQ(read_file("locked/app.i10"), kDataImage);
#endif
}

// Output into a pipe whose reader has gone is output lost: the status is 1,
// not the end by SIGPIPE. romgen gets SIGPIPE's default action all the
// same, even when dsphdr's parent ignores it.
TEST_F(Driver, ClosedPipeFailsTheRun) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no SIGPIPE; the Linux suite runs this";
#else
    // Opened for reading and writing, the FIFO holds a reader while standard
    // output opens on it, and then lets it go.
    ASSERT_EQ(mkfifo("pipe", 0600), 0);
    const char kReaderGone[] = "exec 3<>pipe >pipe 3<&-;";
    write_file("app.out", ":020000040001F9\n" + kExampleImage + "%%\n" + kDataImage);
    for (const char* argument : {"app", "--version"}) {
        EXPECT_EQ(dsphdr_after(kReaderGone, argument).status, 1) << argument;
    }
    set_variable("ROMGEN_STANDIN_SIGPIPE", "1");
    for (const char* setup : {"exec", "trap '' PIPE; exec"}) {
        RunResult result = dsphdr_after(setup, "app");
        EXPECT_EQ(result.status, 1) << setup;
        EXPECT_EQ(result.output, std::string("SIGPIPE default\n") + kInvalidType) << setup;
    }
#endif
}

TEST_F(Driver, RefusedRecordFailsOnlyItsPass) {
    write_file("app.out", ":020000040001F9\n" + kExampleImage + "%%\n" + kDataImage);
    RunResult result = dsphdr({"app"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, with_text_line_ends(kInvalidType));
    EXPECT_TRUE(fs::exists("app.i00"));
    EXPECT_FALSE(fs::exists("app.i10"));
    EXPECT_EQ(read_file("app_data.h"), expected_header("app_data.h", "app_data", kDataTable));
}

// No command interpreter sees the name: it reaches the utility as one
// argument, and only the array identifier is made valid C. Names are UTF-8
// on every platform.
TEST_F(Driver, BaseNameUsedVerbatim) {
    struct Case {
        std::string base;
        std::string argument;
        std::string identifier;
    };
    std::vector<Case> cases = {
        {"my app", "my app.out", "my_app"},
        {"it's", "it's.out", "it_s"},
        {"$HOME", "$HOME.out", "_HOME"},
        {"%PATH% & ^!", "%PATH% & ^!.out", "_PATH______"},
        {"a;b", "a;b.out", "a_b"},
        {"`id`", "`id`.out", "_id_"},
        {"-x", "./-x.out", "_x"},
        {"app.out", "app.out.out", "app_out"},
        {"sub dir/app", "sub dir/app.out", "app"},
        {"Donn\xC3\xA9"
         "es/mon app",
         "Donn\xC3\xA9"
         "es/mon app.out",
         "mon_app"},
        {"\xD0\x94\xD0\xA1\xD0\x9F/app", "\xD0\x94\xD0\xA1\xD0\x9F/app.out", "app"},
        {"caf\xC3\xA9", "caf\xC3\xA9.out", "caf__"},
    };
#ifdef _WIN32
    // Windows names hold no '"' or '*', and a directory part also ends with
    // a backslash or a drive's colon.
    const std::string drive = fs::current_path().root_name().u8string();
    cases.push_back({"sub dir\\..\\sub dir\\app", "sub dir\\..\\sub dir\\app.out", "app"});
    cases.push_back({drive + "app", drive + "app.out", "app"});
#else
    cases.push_back({"say \"hi\"", "say \"hi\".out", "say__hi_"});
    cases.push_back({"*", "*.out", "_"});
    cases.push_back({"back\\slash", "back\\slash.out", "back_slash"});
#endif
    for (const char* dir : {"sub dir",
                            "Donn\xC3\xA9"
                            "es",
                            "\xD0\x94\xD0\xA1\xD0\x9F"}) {
        fs::create_directory(utf8_path(dir));
    }
    for (const Case& c : cases) {
        write_file(utf8_path(c.base + ".out"), kExecutable);
        RunResult result = dsphdr({c.base});
        EXPECT_EQ(result.status, 0) << c.base;
        EXPECT_EQ(result.output, "") << c.base;
        EXPECT_EQ(romgen_arguments(), "-q\n-i\n-romwidth\n16\n" + c.argument + "\n");
        EXPECT_EQ(read_file(utf8_path(c.base + "_code.h")),
                  expected_header(c.base + "_code.h", c.identifier + "_program", kExampleTable));
        EXPECT_EQ(read_file(utf8_path(c.base + "_data.h")),
                  expected_header(c.base + "_data.h", c.identifier + "_data", kDataTable));
        EXPECT_FALSE(fs::exists(utf8_path(c.base + ".i00"))) << c.base;
        EXPECT_FALSE(fs::exists(utf8_path(c.base + ".i10"))) << c.base;
    }
}

// A name with a character that no Windows file name may hold reaches romgen
// all the same, inside its one argument. On Windows no image of that name
// can exist, so the removal of old images counts it as gone, as a missing
// one, and romgen, which finds no such input, fails; on POSIX the run
// converts.
TEST_F(Driver, NamesWindowsCannotHoldReachRomgen) {
    for (const std::string base :
         {"say \"hi\"", "*", "a?b", "a<b>c", "a|b", "tab\there", "line\nend"}) {
#ifndef _WIN32
        write_file(base + ".out", kExecutable);
#endif
        RunResult result = dsphdr({base});
        EXPECT_EQ(romgen_arguments(), "-q\n-i\n-romwidth\n16\n" + base + ".out\n") << base;
#ifdef _WIN32
        EXPECT_EQ(result.status, 1) << base;
        EXPECT_EQ(result.output, with_text_line_ends(kRomgenFailed)) << base;
#else
        EXPECT_EQ(result.status, 0) << base;
        EXPECT_EQ(result.output, "") << base;
        EXPECT_TRUE(fs::exists(base + "_code.h")) << base;
        EXPECT_TRUE(fs::exists(base + "_data.h")) << base;
#endif
        fs::remove(dir_ / "romgen.args");
    }
}

// A control character in the name, a line end above all, must not end the
// banner's comment and let the rest of the name stand as C code, nor split a
// message: it is shown escaped, while the files keep the exact name.
TEST_F(Driver, ControlCharactersStayInsideCommentAndMessage) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows file names hold no control characters; the Linux suite runs this";
#else
    // Unescaped, "c0A\nint x; //k0A_code.h" would put a definition of x on a
    // line of its own, the rest of the name commented out.
    std::string includes;
    for (int value = 1; value < 0x80; value = value == 0x1F ? 0x7F : value + 1) {
        char code[8];
        std::snprintf(code, sizeof code, "%02X", static_cast<unsigned>(value));
        const std::string dir = "c" + std::string(code) + static_cast<char>(value) + "int x; ";
        const std::string base = dir + "//k" + code;
        fs::create_directory(dir);
        write_file(base + ".out", kExecutable);
        RunResult result = dsphdr({base});
        ASSERT_EQ(result.status, 0) << value;
        const std::string header = read_file(base + "_code.h");
        const std::string filename_line = header.substr(0, header.find("\n//\n// Description"));
        EXPECT_EQ(filename_line.find_first_of("\r\x0B\x0C"), std::string::npos) << value;
        EXPECT_EQ(std::count(header.begin(), header.end(), '\n'),
                  std::count(kExampleTable.begin(), kExampleTable.end(), '\n') + 18)
            << value;
        EXPECT_FALSE(fs::exists(base + ".i00")) << value;
        // The include directive cannot name the header itself.
        write_file("h" + std::string(code) + ".h", header);
        includes += "#include \"h" + std::string(code) + ".h\"\n";
    }
    // Nothing but the arrays: a second definition of x would not compile.
    write_file("check.c",
               includes + "int x;\nint main(void) { return x + k0A_program[0] != 2; }\n");
    RunResult compile = run_captured({C_COMPILER, "-std=c99", "-pedantic", "-Wall", "-Wextra",
                                      "-Werror", "check.c", "-o", "check"});
    ASSERT_EQ(compile.status, 0) << compile.output;
    EXPECT_EQ(run_captured(built_program({(dir_ / "check").string()})).status, 0);

    const std::string line_break = "a\nb";
    fs::create_directory(line_break + "_code.h");
    write_file(line_break + ".out", kExecutable);
    RunResult result = dsphdr({line_break});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, kHeaderNotCreated + std::string("a\\nb_code.h\n"));
#endif
}

TEST_F(Driver, TooLongNameStopsBeforeRomgen) {
    RunResult result = dsphdr({std::string(253, 'a')});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, with_text_line_ends(kNameTooLong));
    EXPECT_FALSE(romgen_ran());
}

// The headers go into a C build: compile them strictly and check the values.
TEST_F(Driver, HeadersCompileAndHoldTheTables) {
#ifdef _WIN32
    GTEST_SKIP() << "a cross build's C compiler does not run on Windows; the Linux suite compiles "
                    "the same headers";
#endif
    write_file("app.out", kExecutable);
    write_file("2812.out", kEndRecord + "\n%%\n" + kEndRecord + "\n");
    write_file("my app-1.out", kExecutable);
    for (const char* base : {"app", "2812", "my app-1"}) {
        ASSERT_EQ(dsphdr({base}).status, 0) << base;
    }
    write_file("check.c", "#include \"app_code.h\"\n"
                          "#include \"app_data.h\"\n"
                          "#include \"2812_code.h\"\n"
                          "#include \"2812_data.h\"\n"
                          "#include \"my app-1_code.h\"\n"
                          "#include \"my app-1_data.h\"\n"
                          "#include <string.h>\n"
                          "static const unsigned short program[] = {2, 0x0080, 0x1234, 0x5678,\n"
                          "                                         1, 0x0082, 0xABCD, 0};\n"
                          "static const unsigned short data[] = {3, 0x0200, 1, 2, 3, 0};\n"
                          "int main(void) {\n"
                          "    return sizeof app_program != sizeof program ||\n"
                          "           memcmp(app_program, program, sizeof program) != 0 ||\n"
                          "           sizeof app_data != sizeof data ||\n"
                          "           memcmp(app_data, data, sizeof data) != 0 ||\n"
                          "           sizeof _2812_program != sizeof(unsigned short) ||\n"
                          "           _2812_program[0] != 0 || _2812_data[0] != 0 ||\n"
                          "           memcmp(my_app_1_program, program, sizeof program) != 0;\n"
                          "}\n");
    RunResult compile = run_captured({C_COMPILER, "-std=c99", "-pedantic", "-Wall", "-Wextra",
                                      "-Werror", "check.c", "-o", "check"});
    ASSERT_EQ(compile.status, 0) << compile.output;
    EXPECT_EQ(run_captured(built_program({(dir_ / "check").string()})).status, 0);
}

} // namespace
