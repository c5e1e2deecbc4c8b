# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Bash completion of dsphdr, dsphdr-trace, dsphdr-info and dsphdr-pack,
# installed under each name in bash-completion's directory, which loads it
# by the command's name. Each command takes a base name, a path without its
# file's ending: dsphdr's and dsphdr-trace's are those of the .out files,
# dsphdr-info's and dsphdr-pack's those with both headers. They are
# completed directory by directory, as file names are.

# The word $1 as the command will get it: with its opening quote and its
# backslashes taken off, which compgen would take for part of the name.
_dsphdr_unquoted() {
    local word=$1 plain='' i
    case $word in
    \'*)
        printf '%s' "${word#\'}"
        return
        ;;
    \"*) word=${word#\"} ;;
    esac
    for ((i = 0; i < ${#word}; i++)); do
        if [ "${word:i:1}" = "\\" ]; then
            i=$((i + 1))
        fi
        plain+=${word:i:1}
    done
    printf '%s' "$plain"
}

# Replies with the directories that the word being completed begins, and
# with the bases it begins whose file ending in $1 exists, and, if $2 is
# given, the file ending in $2 beside it too. compgen gives one name a line,
# so a name that holds a line end comes in pieces: only a piece that is a
# directory or a base of its own is offered, and a name holding a line end
# never is; it is typed whole, quoted as $'a\nb'. compgen gives a name
# below ~/ as typed, so it is tested with the home directory in its place.
_dsphdr_bases() {
    local ending=$1 partner=${2:-} word base name
    word=$(_dsphdr_unquoted "${COMP_WORDS[COMP_CWORD]}")
    COMPREPLY=()
    while IFS= read -r name; do
        if [ -d "${name/#\~\//$HOME/}" ]; then
            COMPREPLY+=("$name")
        fi
    done < <(compgen -d -- "$word")
    while IFS= read -r name; do
        base=${name%"$ending"}
        case $base in
        '' | */) continue ;;
        esac
        name=${name/#\~\//$HOME/}
        if [ -f "$name" ] && { [ -z "$partner" ] || [ -f "${base/#\~\//$HOME/}$partner" ]; }; then
            COMPREPLY+=("$base")
        fi
    done < <(compgen -f -X "!*$ending" -- "$word")
}

# Replies with the options of the list $1 that the word being completed
# begins.
_dsphdr_options() {
    mapfile -t COMPREPLY < <(compgen -W "$1" -- "${COMP_WORDS[COMP_CWORD]}")
}

_dsphdr() {
    COMPREPLY=()
    [ "$COMP_CWORD" -eq 1 ] || return 0
    case ${COMP_WORDS[1]} in
    -*) _dsphdr_options '-h --help --version' ;;
    *) _dsphdr_bases .out ;;
    esac
}

# dsphdr-info takes a base name alone, which it writes the facts of, or after
# --list, which lists them and writes nothing: the same base names either way.
_dsphdr_info() {
    COMPREPLY=()
    if [ "$COMP_CWORD" -eq 1 ] && [[ ${COMP_WORDS[1]} == -* ]]; then
        _dsphdr_options '--list -h --help --version'
    elif [ "$COMP_CWORD" -eq 1 ] || { [ "$COMP_CWORD" -eq 2 ] && [ "${COMP_WORDS[1]}" = --list ]; }; then
        _dsphdr_bases _code.h _data.h
    fi
}

# dsphdr-pack takes a base name alone, or after --window and its N, 8 to 12.
_dsphdr_pack() {
    COMPREPLY=()
    if [ "$COMP_CWORD" -eq 1 ] && [[ ${COMP_WORDS[1]} == -* ]]; then
        _dsphdr_options '--window -h --help --version'
    elif [ "$COMP_CWORD" -eq 2 ] && [ "${COMP_WORDS[1]}" = --window ]; then
        _dsphdr_options '8 9 10 11 12'
    elif [ "$COMP_CWORD" -eq 1 ] || { [ "$COMP_CWORD" -eq 3 ] && [ "${COMP_WORDS[1]}" = --window ]; }; then
        _dsphdr_bases _code.h _data.h
    fi
}

# As file names: a directory's name gets its slash and no blank, and names
# are quoted as they are put on the line.
complete -o filenames -F _dsphdr dsphdr dsphdr-trace
complete -o filenames -F _dsphdr_info dsphdr-info
complete -o filenames -F _dsphdr_pack dsphdr-pack
