# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# What the CI scripts share, sourced by each: the checkout's root, found from
# where this file lies in it, whatever the current directory; the build
# directory; and helpers, which run in the root.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)
build="$root/build"

# Runs a command as root, through sudo when this is not root already.
as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    else
        sudo "$@"
    fi
}

# The two headers of the example in directories $1 and $2 are the same.
same_headers() {
    cmp "$1/app_code.h" "$2/app_code.h"
    cmp "$1/app_data.h" "$2/app_data.h"
}

# Converts the example in the new directory $1 with the command that
# follows: a dsphdr, perhaps behind an emulator. The stand-in plays romgen.
convert_example_in() {
    local dir=$1
    shift
    mkdir -p "$dir"
    cp examples/app.out "$dir/"
    (cd "$dir" && PATH="$build/default/standin:$PATH" "$@" app)
}

# The command that document $1 gives after the first line that begins with
# $2: the first indented line below it, without its indent. Fails, saying
# so, when there is none.
document_command() {
    local command
    command=$(awk -v lead="$2" 'found && /^    / { print; exit } index($0, lead) == 1 { found = 1 }' \
        "$1" | sed 's/^ *//')
    [ -n "$command" ] || { echo "$1 has no command after \"$2\"" >&2; return 1; }
    echo "$command"
}
