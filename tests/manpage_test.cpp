// SPDX-License-Identifier: MIT
// The DIAGNOSTICS of each man page against the messages of its command: the
// first line of the usage text, as the built command prints it, and the
// message of every failure value the code has, each reason of a refused
// table included, with their variable parts. Each is listed once, and
// nothing else is.
#include "info.h"
#include "pack.h"
#include "standin_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>
#include <stdexcept>

namespace {

// What each argument the man pages name stands for in the messages below.
const std::map<std::string, std::string> kSamples = {
    {"name", "app_code.h"}, {"number", "19"}, {"array", "app_program"},
    {"digits", "56G8"},     {"n", "3"},       {"found", "3"},
    {"count", "2"},
};

// A refusal whose reason names the samples above.
TableRefusal sample_refusal(TableFault fault) {
    return TableRefusal{fault, "app_program", 3, 2, {'5', '6', 'G', '8'}};
}

// Every value of an enumeration that ends with count, none left out.
template <typename Enum> std::vector<Enum> every_value() {
    std::vector<Enum> values;
    for (int k = 0; k < static_cast<int>(Enum::count); ++k) {
        values.push_back(static_cast<Enum>(k));
    }
    return values;
}

std::vector<std::string> dsphdr_messages() {
    std::vector<std::string> messages;
    for (Failure failure : every_value<Failure>()) {
        FailureText message = failure_text(failure);
        if (message.text != nullptr) {
            messages.push_back(std::string(message.text) +
                               (message.names_file ? " " + kSamples.at("name") : ""));
        }
    }
    return messages;
}

// dsphdr-trace prints dsphdr's messages, which dsphdr's page lists; its own
// page lists its usage text alone.
std::vector<std::string> dsphdr_trace_messages() {
    return {};
}

std::vector<std::string> dsphdr_info_messages() {
    std::vector<std::string> messages;
    for (InfoFailure failure : every_value<InfoFailure>()) {
        InfoFailureText message = info_failure_text(failure);
        if (message.text == nullptr) {
            continue;
        }
        std::string text =
            std::string(message.text) + (message.names_file ? " " + kSamples.at("name") : "");
        if (!message.names_line) {
            messages.push_back(text);
            continue;
        }
        for (TableFault fault : every_value<TableFault>()) {
            if (fault != TableFault::none) {
                char reason[256];
                describe_refusal(sample_refusal(fault), reason, sizeof reason);
                messages.push_back(text + " line " + kSamples.at("number") + ": " + reason);
            }
        }
    }
    return messages;
}

// dsphdr-pack reads the tables as dsphdr-info does, with its messages, and
// has one of its own.
std::vector<std::string> dsphdr_pack_messages() {
    std::vector<std::string> messages = dsphdr_info_messages();
    PackResult too_long{InfoFailure::none, true, nullptr, 0, {}};
    messages.push_back(std::string(pack_failure_text(too_long).text) + " " + kSamples.at("name"));
    return messages;
}

// The words of an mdoc line after its macro, a quoted one as one word.
std::vector<std::string> mdoc_words(const std::string& line) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < line.size()) {
        if (line[at] == ' ') {
            ++at;
            continue;
        }
        std::size_t end = line[at] == '"' ? line.find('"', at + 1) : line.find(' ', at);
        if (line[at] == '"') {
            if (end == std::string::npos) {
                throw std::runtime_error("unclosed quote: " + line);
            }
            words.push_back(line.substr(at + 1, end - at - 1));
            at = end + 1;
        } else {
            end = end == std::string::npos ? line.size() : end;
            words.push_back(line.substr(at, end - at));
            at = end;
        }
    }
    return words;
}

// text with the escapes the DIAGNOSTICS use as the page shows them.
std::string unescaped(std::string text) {
    const std::pair<const char*, const char*> escapes[] = {
        {"\\(dq", "\""}, {"\\~", " "}, {"\\&", ""}};
    for (const auto& [escape, shown] : escapes) {
        for (std::size_t at = text.find(escape); at != std::string::npos;
             at = text.find(escape, at + std::strlen(shown))) {
            text.replace(at, std::strlen(escape), shown);
        }
    }
    if (text.find('\\') != std::string::npos) {
        throw std::runtime_error("an escape the test does not know: " + text);
    }
    return text;
}

// The text of an ".It" line of the DIAGNOSTICS as the message it stands
// for: Sy words as they stand, each Ar argument by its sample (reason by
// the given one), Ns joining two words without a blank.
std::string message_of_item(const std::string& line, const std::string& reason) {
    std::string text;
    bool join = true;
    bool argument = false;
    for (const std::string& word : mdoc_words(line.substr(4))) {
        if (word == "Sy" || word == "Ar" || word == "Ns") {
            argument = word == "Ar";
            join = join || word == "Ns";
            continue;
        }
        std::string shown = unescaped(word);
        if (argument) {
            if (word != "reason" && kSamples.count(word) == 0) {
                throw std::runtime_error("an argument without a sample: " + word);
            }
            shown = word == "reason" ? reason : kSamples.at(word);
            argument = false;
        }
        text += (join ? "" : " ") + shown;
        join = false;
    }
    return text;
}

// The messages that the DIAGNOSTICS of page list: each item of its list,
// and for the item whose text ends with a reason, that item once with each
// reason of the list nested in it.
std::vector<std::string> man_page_messages(const fs::path& page) {
    std::istringstream lines(read_file(page));
    std::vector<std::string> messages;
    std::vector<std::string> reasons;
    std::string with_reason;
    bool inside = false;
    int depth = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(".Sh ", 0) == 0) {
            inside = line == ".Sh DIAGNOSTICS";
        } else if (!inside) {
        } else if (line.rfind(".Bl ", 0) == 0) {
            ++depth;
        } else if (line == ".El") {
            --depth;
        } else if (line.rfind(".It ", 0) == 0 && depth == 1) {
            if (line.find(" Ar reason") != std::string::npos) {
                with_reason = line;
            } else {
                messages.push_back(message_of_item(line, ""));
            }
        } else if (line.rfind(".It ", 0) == 0 && depth == 2 && !with_reason.empty()) {
            reasons.push_back(message_of_item(line, ""));
        } else if (line.rfind(".It ", 0) == 0) {
            throw std::runtime_error("an item the test cannot place: " + line);
        }
    }
    for (const std::string& reason : reasons) {
        messages.push_back(message_of_item(with_reason, reason));
    }
    return messages;
}

std::vector<std::string> sorted(std::vector<std::string> texts) {
    std::sort(texts.begin(), texts.end());
    return texts;
}

struct Command {
    const char* name;
    const char* program;
    std::vector<std::string> (*messages)();
};

const Command kCommands[] = {
    {"dsphdr", DSPHDR_PATH, dsphdr_messages},
    {"dsphdr-trace", DSPHDR_TRACE_PATH, dsphdr_trace_messages},
    {"dsphdr-info", DSPHDR_INFO_PATH, dsphdr_info_messages},
    {"dsphdr-pack", DSPHDR_PACK_PATH, dsphdr_pack_messages},
};

void PrintTo(const Command& command, std::ostream* out) {
    *out << command.name;
}

class Diagnostics : public StandinTest, public testing::WithParamInterface<Command> {};

TEST_P(Diagnostics, ListEveryMessageOfTheCodeAndNoOther) {
    const Command& command = GetParam();
    // Without arguments a command prints its usage text.
    std::string usage = run_captured(built_program({command.program})).output;
    usage = usage.substr(0, usage.find_first_of("\r\n"));
    ASSERT_EQ(usage.rfind("Usage:", 0), 0u) << usage;
    std::vector<std::string> code = command.messages();
    code.push_back(usage);
    const std::vector<std::string> man =
        man_page_messages(fs::path(MAN_DIR) / (std::string(command.name) + ".1"));
    EXPECT_EQ(sorted(code), sorted(man));
}

// A new command's man page is held to its messages too.
TEST(ManPages, EachHasItsCommand) {
    std::vector<std::string> pages;
    for (const auto& entry : fs::directory_iterator(MAN_DIR)) {
        if (entry.path().extension() == ".1") {
            pages.push_back(entry.path().stem().u8string());
        }
    }
    std::vector<std::string> commands;
    for (const Command& command : kCommands) {
        commands.push_back(command.name);
    }
    EXPECT_EQ(sorted(pages), sorted(commands));
}

INSTANTIATE_TEST_SUITE_P(ManPages, Diagnostics, testing::ValuesIn(kCommands), [](const auto& info) {
    std::string name = info.param.name;
    name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
    return name;
});

} // namespace
