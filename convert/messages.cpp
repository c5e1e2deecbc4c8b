// SPDX-License-Identifier: MIT
// The texts of the one message line that each failure of a conversion
// prints, which the man pages' DIAGNOSTICS list word for word.
#include "convert.h"

FailureText failure_text(Failure failure) {
    switch (failure) {
    case Failure::none:
    case Failure::missing_image:
    case Failure::count:
        return {nullptr, false};
    case Failure::name_too_long:
        return {"input file name too long", false};
    case Failure::romgen_failed:
        // The full stop is part of the text users and scripts know.
        return {"romgen failed.", false};
    case Failure::header_not_created:
        return {"unable to open output file", true};
    case Failure::header_not_written:
        return {"unable to write output file", true};
    case Failure::image_not_removed:
        return {"unable to delete image file", true};
    case Failure::header_not_removed:
        return {"unable to delete output file", true};
    case Failure::missing_end_record:
        return {"missing end record in the Intel hex file", false};
    case Failure::overlong_record:
        return {"overlong record seen in the Intel hex file", false};
    case Failure::truncated_record:
        return {"truncated record seen in the Intel hex file", false};
    case Failure::invalid_record_mark:
        return {"invalid record mark seen in the Intel hex file", false};
    case Failure::invalid_hex_digit:
        return {"invalid hex digit seen in the Intel hex file", false};
    case Failure::invalid_record_type:
        return {"invalid record type seen in the Intel hex file", false};
    case Failure::odd_byte_count:
        return {"odd byte count seen in the Intel hex file", false};
    case Failure::invalid_checksum:
        return {"invalid checksum seen in the Intel hex file", false};
    }
    return {nullptr, false};
}
