// SPDX-License-Identifier: MIT
// dsphdr: has romgen turn <base>.out into images and converts each into a
// header.
#include "conversion.h"
#include "driver.h"
#include "entry.h"

namespace {

// The usage text users and scripts know, "coff file" included.
#define DSPHDR_USAGE                                                                               \
    "Usage:   dsphdr <input file>\n\n"                                                             \
    "Enter the input file name without an extension.\n"                                            \
    "This tool converts an input coff file into header files\n"                                    \
    "<input file>_code.h and <input file>_data.h, for use by the MCU bootloader.\n\n"

const ConversionCommand kDsphdr = {
    DSPHDR_USAGE,
    DSPHDR_USAGE "dsphdr-trace <input file> does the same and prints each step, to tell why a run\n"
                 "failed.\n",
    "dsphdr " DSPHDR_VERSION,
    false,
};

} // namespace

int run_driver(int argc, char* argv[]) {
    return run_conversion(argc, argv, kDsphdr);
}

DSPHDR_ENTRY_POINT(run_driver)
