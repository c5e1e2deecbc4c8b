/*
 * Maps each failure to the text of its message line and to whether the name of the file concerned
 * follows it. The texts carry no line end.
 */
#include "convert.h"

FailureText failure_text(Failure failure) {
    switch (failure) {
    // Both give a null text, so a caller has to test text before it prints.
    case Failure::none:
    case Failure::missing_image:
        return {nullptr, false};
    case Failure::name_too_long:
        return {"input file name too long", false};
    case Failure::romgen_failed:
        return {"romgen failed.", false};
    case Failure::header_not_created:
        return {"unable to open output file", true};
    case Failure::header_not_written:
        return {"unable to write output file", true};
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
    }
    // The switch has no default, so that a compiler can warn of an enumerator without a case; this
    // return serves values that match none.
    return {nullptr, false};
}
