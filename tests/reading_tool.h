// SPDX-License-Identifier: MIT
// The fixture for tests of the commands that read a pair of headers back,
// dsphdr-info and dsphdr-pack: the headers they read, as dsphdr writes them.
#pragma once

#include "info_cases.h"
#include "standin_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

inline const std::vector<ModelBlock> kExampleBlocks = {{0x0080, 0x1234, 0x5678}, {0x0082, 0xABCD}};
inline const std::vector<ModelBlock> kDataBlocks = {{0x8000, 0x0001, 0x0002, 0x0003}};

// Writes both headers of base as dsphdr would, LF line ends; their banners
// name them without base's directory.
inline void write_headers(const std::vector<ModelBlock>& program,
                          const std::vector<ModelBlock>& data, const std::string& base = "app") {
    const std::string name = fs::path(base).filename().u8string();
    write_file(base + "_code.h", model_header(name + "_code.h", name + "_program", program));
    write_file(base + "_data.h", model_header(name + "_data.h", name + "_data", data));
}

// The tables of both headers of "app", one of them an accepted case's.
struct TablePair {
    std::vector<ModelBlock> program;
    std::vector<ModelBlock> data;
};

// Writes both headers of "app", that of pass as the case's text, the other
// a plain one, and gives their tables.
inline TablePair write_accepted_in_pass(const AcceptedHeader& c, const PassSample& pass) {
    TablePair tables{pass.kind == PassKind::program ? c.blocks : kDataBlocks,
                     pass.kind == PassKind::data ? c.blocks : kDataBlocks};
    write_headers(tables.program, tables.data);
    write_file(std::string("app") + pass.header_suffix,
               accepted_text(c, std::string("app") + pass.header_suffix,
                             std::string("app") + pass.array_suffix));
    return tables;
}

// The names in directory, sorted, but the stand-in's log.
inline std::vector<std::string> files_in(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
        if (entry.path().filename() != "romgen.args") {
            names.push_back(entry.path().filename().u8string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A test's name from the names of its cases, in order.
template <typename Cases> std::string cases_name(const testing::TestParamInfo<Cases>& info) {
    return std::apply([](const auto&... c) { return (std::string() + ... + c.name); }, info.param);
}
