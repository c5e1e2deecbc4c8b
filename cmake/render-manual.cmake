# SPDX-License-Identifier: MIT
# Renders the mdoc manual SOURCE as HTML into OUTPUT with MANDOC, for the
# Windows package, whose users have no man. The page's foot names OS, not
# the build machine's system, so that every build writes the same bytes; a
# failed run leaves no OUTPUT behind.
execute_process(COMMAND "${MANDOC}" -T html -I "os=${OS}" "${SOURCE}"
                OUTPUT_FILE "${OUTPUT}.part" COMMAND_ERROR_IS_FATAL ANY)
file(RENAME "${OUTPUT}.part" "${OUTPUT}")
