// SPDX-License-Identifier: MIT
// Runs the built dsphdr-trace beside the built dsphdr on the same files: the
// same headers, files and status, dsphdr's messages, and each step's line.
#include "platform.h"
#include "samples.h"
#include "standin_test.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

// One data record with six bytes, which make three 16-bit words, then the end record: hence
// "records 2, blocks 1, words 3" in the data pass's lines. A change of these bytes must be
// followed there.
const std::string kDataImage =
    data_record(0x0200, {0x00, 0x01, 0x00, 0x02, 0x00, 0x03}) + "\n" + kEndRecord + "\n";
const std::string kExecutable = kExampleImage + "%%\n" + kDataImage;

#ifdef _WIN32
// Compared character for character with the path the trace prints, so the separator before the
// file name must be the platform's own.
const std::string kStandin = STANDIN_DIR + std::string("\\romgen.exe");
// The same case, set up through ROMGEN_STANDIN_SIGNAL, is reported on Windows as an exit status,
// elsewhere as a signal.
const char kSignalEnd[] = "romgen ended with status 3";
#else
const std::string kStandin = STANDIN_DIR + std::string("/romgen");
const char kSignalEnd[] = "romgen ended by signal 15";
#endif

// One line of dsphdr-trace's output; message says it is one of dsphdr's
// messages, which dsphdr prints too, in the same order.
struct Line {
    // Without a line end, which the test adds; it may hold a marker such as none-dir where the
    // real path is known only during the run.
    std::string text;
    bool message;
};

// A line that dsphdr itself must not print: it is left out of the output expected from the plain
// program.
Line step(const std::string& text) {
    return {text, false};
}

Line message(const std::string& text) {
    return {text, true};
}

// The lines of romgen found first on PATH and started for base's input.
std::vector<Line> romgen_run(const std::string& input, const std::string& end) {
    // input is the name as the trace shows it, not always as it was typed: base --verbose gives
    // ./--verbose.out, and a tab in a name appears as \t.
    return {step("running romgen: " + kStandin),
            step("romgen arguments: -q -i -romwidth 16 " + input), step(end)};
}

// Lets the table join runs of lines in printing order. A bare braced list cannot be an operand of
// +, so the cases spell out std::vector<Line>{...}.
std::vector<Line> operator+(std::vector<Line> lines, const std::vector<Line>& more) {
    // lines is a copy, so the shared constants stay unchanged and a list could even be added to
    // itself.
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}

// What each pass of app tells when it converts its image.
const std::vector<Line> kProgramPass = {
    step("image read: app.i00"),
    step("records 3, blocks 2, words 3"),
    step("header written: app_code.h"),
    step("image deleted: app.i00"),
};
const std::vector<Line> kDataPass = {
    step("image read: app.i10"),
    step("records 2, blocks 1, words 3"),
    step("header written: app_data.h"),
    step("image deleted: app.i10"),
};
// Must stay below the two lists it joins: constants in one file are initialized in the order of
// their definitions.
const std::vector<Line> kBothPasses = kProgramPass + kDataPass;

// What romgen writing only the program image gives, then the data pass's
// lines.
std::vector<Line> only_program_image(const std::vector<Line>& data_pass) {
    // romgen's status 0 does not prove that both images exist: the program header is still
    // written, and the missing image is found only in the second pass.
    return romgen_run("app.out", "romgen ended with status 0") + kProgramPass +
           std::vector<Line>{step("image missing: app.i10")} + data_pass;
}

// One row of the table, run once with each program. setup is therefore called twice, with a
// different directory each time, and must build all its files below dir.
struct TraceCase {
    const char* name;
    // Makes the files and the environment of the run, in its directory.
    std::function<void(const fs::path& dir)> setup;
    // The single argument given to both programs, relative to the run's directory.
    std::string base;
    int status;
    // The traced program's whole output, in order; the lines marked as messages are also the plain
    // program's whole output.
    std::vector<Line> lines;
};

void write_executable(const fs::path& dir) {
    write_file(dir / "app.out", kExecutable);
}

// A copy of the stand-in in dir/sub, and PATH naming that directory as
// entry, and nothing else.
void standin_only_in(const fs::path& dir, const std::string& sub, const std::string& entry) {
    fs::create_directories(dir / sub);
    // Copying each entry under its own file name avoids spelling out the program's name, which has
    // .exe on Windows.
    for (const fs::path& program : fs::directory_iterator(STANDIN_DIR)) {
        fs::copy_file(program, dir / sub / program.filename());
    }
    // entry is separate from sub so that a case can name the directory relatively. The run starts
    // in dir, so "bin" does lead to a working romgen, and the case shows it is passed over for
    // being relative, not for being empty.
    set_variable("PATH", entry);
}

// Directories whose paths depend on the scratch directory stand here as none-dir, noexec-dir and
// sub-dir; the test replaces them before it compares.
std::vector<TraceCase> trace_cases() {
    std::vector<TraceCase> cases = {
        {"success, an old image removed first",
         [](const fs::path& dir) {
             write_executable(dir);
             // Its text is no hex record, so the data pass's usual counts can come only from the
             // image written afresh by this run.
             write_file(dir / "app.i10", "old image\n");
         },
         "app", 0,
         std::vector<Line>{step("old image removed: app.i10")} +
             romgen_run("app.out", "romgen ended with status 0") + kBothPasses},
        {"the extension given", write_executable, "app.out", 1,
         romgen_run("app.out.out", "romgen ended with status 1") +
             std::vector<Line>{
                 step("input file missing: app.out.out"),
                 step("base name ends in .out, which is added to it: probably meant app"),
                 message("romgen failed.")}},
        {"no romgen installed",
         [](const fs::path& dir) {
             write_executable(dir);
             // This directory is never created, so the entry is passed over because it holds no
             // romgen.
             set_variable("PATH", (dir / "none").u8string());
         },
         "app",
         1,
         {step("PATH entry passed over, no romgen in it: none-dir"),
          step("romgen not found in PATH"), step("input file readable: app.out"),
          message("romgen failed.")}},
        {"a typo in the base name", write_executable, "apq", 1,
         romgen_run("apq.out", "romgen ended with status 1") +
             std::vector<Line>{step("input file missing: apq.out"), message("romgen failed.")}},
        {"romgen only in a relative PATH entry",
         [](const fs::path& dir) {
             write_executable(dir);
             standin_only_in(dir, "bin", "bin");
         },
         "app",
         1,
         {step("PATH entry passed over, relative: bin"), step("romgen not found in PATH"),
          step("input file readable: app.out"), message("romgen failed.")}},
        {"an option typed by habit", write_executable, "--verbose", 1,
         romgen_run("./--verbose.out", "romgen ended with status 1") +
             std::vector<Line>{
                 step("input file missing: ./--verbose.out"),
                 step("base name begins with -: probably meant as an option, but dsphdr takes "
                      "none"),
                 message("romgen failed.")}},
        {"the input a directory",
         [](const fs::path& dir) {
             // A directory of the input's name exists but cannot be read as a file, which
             // separates "not readable" from "missing".
             fs::create_directory(dir / "app.out");
             set_variable("ROMGEN_STANDIN_EXIT", "2");
         },
         "app", 1,
         romgen_run("app.out", "romgen ended with status 2") +
             std::vector<Line>{step("input file not readable: app.out"),
                               message("romgen failed.")}},
        {"romgen ended by a signal",
         [](const fs::path& dir) {
             write_executable(dir);
             set_variable("ROMGEN_STANDIN_SIGNAL", "1");
         },
         "app", 1,
         romgen_run("app.out", kSignalEnd) +
             std::vector<Line>{step("input file readable: app.out"), message("romgen failed.")}},
        {"no data image, the old header removed",
         [](const fs::path& dir) {
             write_executable(dir);
             write_file(dir / "app_data.h", "old header\n");
             set_variable("ROMGEN_STANDIN_ONLY", "i00");
         },
         "app", 1, only_program_image({step("old header removed: app_data.h")})},
        {"no data image, the old header a directory",
         [](const fs::path& dir) {
             write_executable(dir);
             // The entry inside keeps app_data.h from being an empty directory, which a plain
             // remove could delete; so the deletion fails and its message appears.
             fs::create_directories(dir / "app_data.h" / "kept");
             set_variable("ROMGEN_STANDIN_ONLY", "i00");
         },
         "app", 1, only_program_image({message("unable to delete output file app_data.h")})},
        {"a missing end record",
         [](const fs::path& dir) {
             write_file(dir / "app.out", kExampleImage + ":020000040001F9\n%%\n" +
                                             data_record(0x0200, {0x00, 0x01}) + "\n");
         },
         "app", 1,
         romgen_run("app.out", "romgen ended with status 0") + kProgramPass +
             std::vector<Line>{step("image read: app.i10"),
                               step("image refused at line 2: app.i10"),
                               message("missing end record in the Intel hex file")}},
    };
#ifndef _WIN32
    // Windows allows no tab in a file name.
    cases.push_back(
        {"a record of another type, in a name with a tab",
         [](const fs::path& dir) {
             write_file(dir / "a\tb.out",
                        ":020000040001F9\n" + kExampleImage + "%%\n" + kDataImage);
         },
         "a\tb", 1,
         romgen_run("a\\tb.out", "romgen ended with status 0") +
             std::vector<Line>{
                 step("image read: a\\tb.i00"), step("image refused at line 1: a\\tb.i00"),
                 message("invalid record type seen in the Intel hex file"),
                 step("image read: a\\tb.i10"), step("records 2, blocks 1, words 3"),
                 step("header written: a\\tb_data.h"), step("image deleted: a\\tb.i10")}});
    cases.push_back({"a data image romgen left unreadable, the old header removed",
                     [](const fs::path& dir) {
                         write_executable(dir);
                         write_file(dir / "app_data.h", "old header\n");
                         set_variable("ROMGEN_STANDIN_UNREADABLE", "i10");
                     },
                     "app", 1,
                     romgen_run("app.out", "romgen ended with status 0") + kProgramPass +
                         std::vector<Line>{step("image not readable: app.i10"),
                                           step("old header removed: app_data.h")}});
    cases.push_back({"romgen not executable",
                     [](const fs::path& dir) {
                         write_executable(dir);
                         standin_only_in(dir, "noexec", (dir / "noexec").u8string());
                         // fs::permissions replaces the whole mode by default, so this takes the
                         // execute right from everyone.
                         fs::permissions(dir / "noexec" / "romgen",
                                         fs::perms::owner_read | fs::perms::owner_write);
                     },
                     "app",
                     1,
                     {step("PATH entry passed over, romgen not executable: noexec-dir"),
                      step("romgen not found in PATH"), step("input file readable: app.out"),
                      message("romgen failed.")}});
    cases.push_back({"romgen a directory, then too long and empty PATH entries",
                     [](const fs::path& dir) {
                         write_executable(dir);
                         fs::create_directories(dir / "sub" / "romgen");
                         set_variable("PATH", (dir / "sub").u8string() + ":/" +
                                                  std::string(5000, 'd') + "::" + STANDIN_DIR);
                     },
                     "app", 0,
                     std::vector<Line>{step("PATH entry passed over, romgen not a regular file: "
                                            "sub-dir"),
                                       // cut short, as the search shows an entry
                                       step("PATH entry passed over, too long: /" +
                                            std::string(kShownEntrySize - 2, 'd')),
                                       step("PATH entry passed over, relative:")} +
                         romgen_run("app.out", "romgen ended with status 0") + kBothPasses});
#endif
    return cases;
}

class Trace : public StandinTest {
  protected:
    // Runs program with base in a new directory below the scratch one, set
    // up by c; returns the result and the files it left, by name, each read
    // whatever its permissions. Root is run without the right to read or
    // write where permission says no.
    RunResult run_in(const char* program, const std::string& sub, const TraceCase& c,
                     std::map<std::string, std::string>& files) {
        const fs::path dir = dir_ / sub;
        fs::create_directory(dir);
        // Before the start of the program, which inherits the variables that setup sets.
        c.setup(dir);
        fs::current_path(dir);
        std::vector<std::string> command = built_program({program, c.base});
#ifndef _WIN32
        if (geteuid() == 0) {
            // Root would otherwise read files whose mode forbids it, and the unreadable image
            // would be read. setpriv goes before everything, an emulator too, and by its full
            // path, since the program to run is not searched for.
            command.insert(command.begin(),
                           {"/usr/bin/setpriv", "--bounding-set=-dac_override,-dac_read_search"});
        }
#endif
        RunResult result = run_captured(command);
        // Leaves the directory before the test deletes it; Windows refuses to remove a process's
        // current directory.
        fs::current_path(dir_);
        // The second program's run must not start with the variables this case set for the first.
        reset_environment();
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
            // Relative to the run's directory, so that the plain and the traced run give the same
            // keys.
            const std::string name = fs::relative(entry.path(), dir).u8string();
            if (entry.is_regular_file()) {
                fs::permissions(entry.path(), fs::perms::owner_read, fs::perm_options::add);
            }
            // Directories are recorded too, so one that only one of the programs removed shows as
            // a difference.
            files[name] = entry.is_regular_file() ? read_file(entry.path()) : "(not a file)";
        }
        return result;
    }
};

// Each step's line as the man page gives it, the names of directories put
// in for the markers the table uses, and nothing dsphdr does differently.
TEST_F(Trace, TellsEachStepAndDoesWhatDsphdrDoes) {
    for (const TraceCase& c : trace_cases()) {
        std::map<std::string, std::string> plain_files;
        std::map<std::string, std::string> traced_files;
        // Both runs get a fresh directory from the same setup: in one directory the second would
        // find the first's headers.
        RunResult plain = run_in(DSPHDR_PATH, "plain", c, plain_files);
        RunResult traced = run_in(DSPHDR_TRACE_PATH, "traced", c, traced_files);
        std::string messages;
        std::string lines;
        for (const Line& line : c.lines) {
            std::string text = line.text;
            for (const char* marker : {"none-dir", "noexec-dir", "sub-dir"}) {
                std::size_t at = text.find(marker);
                if (at != std::string::npos) {
                    // The part before the hyphen is the directory's name: noexec-dir becomes the
                    // path of traced/noexec. Only the traced run's directory is put in, as markers
                    // occur in steps alone, which dsphdr does not print.
                    const std::string sub =
                        std::string(marker).substr(0, std::strcspn(marker, "-"));
                    text.replace(at, std::strlen(marker), (dir_ / "traced" / sub).u8string());
                }
            }
            lines += text + "\n";
            messages += line.message ? text + "\n" : "";
        }
        EXPECT_EQ(traced.output, with_text_line_ends(lines)) << c.name;
        EXPECT_EQ(traced.status, c.status) << c.name;
        EXPECT_EQ(plain.output, with_text_line_ends(messages)) << c.name;
        EXPECT_EQ(plain.status, c.status) << c.name;
        // The run's own directory appears in its headers' banners by name
        // only when the base name has a directory part, which these lack.
        EXPECT_EQ(traced_files, plain_files) << c.name;
        // The next case uses the same two names and must find neither old files nor the
        // directories themselves.
        fs::remove_all(dir_ / "plain");
        fs::remove_all(dir_ / "traced");
    }
}

} // namespace
