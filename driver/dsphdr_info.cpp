// SPDX-License-Identifier: MIT
// dsphdr-info: reads back the two headers of a base name and writes their
// facts, or lists what each table holds.
#include "command.h"
#include "driver.h"
#include "entry.h"
#include "info.h"
#include "platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char kUsage[] =
    "Usage:   dsphdr-info [--list] <input file>\n\n"
    "Enter the input file name without an extension.\n"
    "This tool reads the header files <input file>_code.h and <input file>_data.h\n"
    "that dsphdr wrote, and writes <input file>_info.h with the tables' checksums\n"
    "and facts, for use by the MCU bootloader. --list prints each table's blocks\n"
    "instead, and writes no file.\n\n";

// Writes the one message line of failure; file_name is the file it
// concerns, shown with its control characters escaped, and reader, when
// given, says where and why its table departs from dsphdr's form.
void report(InfoFailure failure, const char* file_name, const TableReader* reader = nullptr) {
    InfoFailureText message = info_failure_text(failure);
    if (!message.names_file) {
        std::printf("%s\n", message.text);
        return;
    }
    char printable[kPrintableNameSize];
    make_printable(file_name, printable, sizeof printable);
    if (!message.names_line || reader == nullptr) {
        std::printf("%s %s\n", message.text, printable);
        return;
    }
    char reason[kPrintableNameSize];
    describe_refusal(reader->refusal, reason, sizeof reason);
    std::printf("%s %s line %lu: %s\n", message.text, printable, reader->line, reason);
}

const char* plural(unsigned long long count, const char* one, const char* more) {
    return count == 1 ? one : more;
}

void list_block(unsigned long number, const TableBlock& block, const std::uint32_t* earlier,
                std::size_t overlaps) {
    unsigned last = (block.address + block.count - 1) & 0xFFFF;
    std::printf("  block %lu: 0x%04X-0x%04X, %u %s", number, block.address, last, block.count,
                plural(block.count, "word", "words"));
    for (std::size_t k = 0; k < overlaps; ++k) {
        const char* lead_in =
            k > 0 ? "," : plural(overlaps, ", overlaps block", ", overlaps blocks");
        std::printf("%s %lu", lead_in, static_cast<unsigned long>(earlier[k]));
    }
    std::printf("\n");
}

void list_totals(const TableFacts& facts) {
    std::printf("  %llu %s, %llu %s, %llu %s, ", static_cast<unsigned long long>(facts.blocks),
                plural(facts.blocks, "block", "blocks"),
                static_cast<unsigned long long>(facts.words), plural(facts.words, "word", "words"),
                static_cast<unsigned long long>(facts.elements),
                plural(facts.elements, "element", "elements"));
    if (facts.words == 0) {
        std::printf("no address written");
    } else {
        std::printf("addresses 0x%04X-0x%04X", facts.lowest, facts.highest);
    }
    std::printf(", checksum 0x%04X\n", static_cast<unsigned>(facts.checksum));
}

// Reads the blocks of a started table to its end, listing each when owners
// is given.
InfoFailure read_blocks(TableReader& reader, std::uint32_t& identity, AddressOwners* owners) {
    std::uint32_t earlier[kMaxBlockWords];
    for (std::uint32_t number = 1;; ++number) {
        TableBlock block{};
        InfoFailure failure = InfoFailure::none;
        BlockResult result = next_block(reader, identity, block, failure);
        if (result != BlockResult::block) {
            return failure;
        }
        if (owners != nullptr) {
            list_block(number, block, earlier, take_addresses(*owners, block, number, earlier));
        }
    }
}

InfoFailure read_table(TableReader& reader, std::uint32_t& identity, const PassNames& pass,
                       AddressOwners* owners) {
    std::FILE* file = open_regular_file(pass.header);
    if (file == nullptr) {
        reader.line = 0;
        return InfoFailure::input_not_opened;
    }
    if (owners != nullptr) {
        char printable[kPrintableNameSize];
        make_printable(pass.header, printable, sizeof printable);
        std::printf("%s in %s:\n", pass.array, printable);
        std::memset(owners->block, 0, sizeof owners->block);
    }
    InfoFailure failure = start_table(reader, file, pass.array);
    if (failure == InfoFailure::none) {
        failure = read_blocks(reader, identity, owners);
    }
    std::fclose(file);
    if (failure == InfoFailure::none && owners != nullptr) {
        list_totals(reader.facts);
    }
    return failure;
}

// Reads both tables, listing each table's blocks when owners is given, into
// facts; reports a failure and returns false.
bool read_tables(const InfoNames& names, AddressOwners* owners, PairFacts& facts) {
    TableReader reader;
    std::uint32_t identity = kCrc32Start;
    for (const Pass& pass : kPasses) {
        const PassNames& pass_file = pass_names(names.run, pass.kind);
        InfoFailure failure = read_table(reader, identity, pass_file, owners);
        if (failure != InfoFailure::none) {
            report(failure, pass_file.header, &reader);
            return false;
        }
        facts.tables[static_cast<std::size_t>(pass.kind)] = reader.facts;
    }
    facts.identity = crc32_value(identity);
    return true;
}

// Reads both tables and writes their facts; returns 0, or 1 when anything
// failed, which leaves no facts header behind.
int make_facts(const InfoNames& names) {
    // The facts header an earlier run left: a failure removes it, as stale,
    // but not one that a run at the same time has put in its place since.
    const FileIdentity earlier_facts = file_identity(names.info_header);
    PairFacts facts;
    if (!read_tables(names, nullptr, facts)) {
        // The facts of tables that cannot be read are stale. The run fails
        // either way, and has said why.
        static_cast<void>(remove_file_if_same(names.info_header, earlier_facts));
        return 1;
    }
    InfoFailure failure = write_info_file(names, facts);
    if (failure != InfoFailure::none) {
        report(failure, names.info_header);
        static_cast<void>(remove_file_if_same(names.info_header, earlier_facts));
        return 1;
    }
    return 0;
}

// Lists both tables' blocks and the pair's identity, and touches no file:
// a listing is looked at, and a build that needs the facts writes them.
// The map of addresses is too large for the stack of every platform. It
// comes from calloc, not new, so that the command needs no C++ runtime
// library loaded at start-up, which would cost more than reading a table.
int list_tables(const InfoNames& names) {
    auto* owners = static_cast<AddressOwners*>(std::calloc(1, sizeof(AddressOwners)));
    if (owners == nullptr) {
        report(InfoFailure::out_of_memory, nullptr);
        return 1;
    }
    PairFacts facts;
    bool listed = read_tables(names, owners, facts);
    std::free(owners);
    if (listed) {
        std::printf("identity 0x%08lX\n", static_cast<unsigned long>(facts.identity));
    }
    return listed ? 0 : 1;
}

int run(int argc, char* argv[]) {
    int status = run_help_or_version(argc, argv, kUsage, "dsphdr-info " DSPHDR_VERSION);
    if (status >= 0) {
        return status;
    }
    bool list = argc == 3 && std::strcmp(argv[1], "--list") == 0;
    if (!list && (argc != 2 || std::strcmp(argv[1], "--list") == 0)) {
        std::fputs(kUsage, stdout);
        return 2;
    }
    InfoNames names;
    InfoFailure failure = compose_info_names(argv[argc - 1], names);
    if (failure != InfoFailure::none) {
        report(failure, nullptr);
        return 1;
    }
    return list ? list_tables(names) : make_facts(names);
}

} // namespace

int run_dsphdr_info(int argc, char* argv[]) {
    return run_command(argc, argv, run);
}

DSPHDR_ENTRY_POINT(run_dsphdr_info)
