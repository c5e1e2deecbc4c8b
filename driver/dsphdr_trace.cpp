// SPDX-License-Identifier: MIT
// dsphdr-trace: runs dsphdr and tells each step of the run and what it found,
// to show why a run failed.
#include "conversion.h"
#include "driver.h"
#include "entry.h"

namespace {

const char kUsage[] = "Usage:   dsphdr-trace <input file>\n\n"
                      "Enter the input file name without an extension.\n"
                      "This tool does what dsphdr <input file> does, with the same headers and\n"
                      "exit status, and prints each step of the run and what it found.\n\n";

const ConversionCommand kDsphdrTrace = {kUsage, kUsage, "dsphdr-trace " DSPHDR_VERSION, true};

} // namespace

int run_dsphdr_trace(int argc, char* argv[]) {
    return run_conversion(argc, argv, kDsphdrTrace);
}

DSPHDR_ENTRY_POINT(run_dsphdr_trace)
