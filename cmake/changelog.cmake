# SPDX-License-Identifier: MIT
# The Debian changelog, made from the user-facing CHANGELOG.md, whose format
# that file states at its top.

# The English abbreviation of the weekday of a date, by Sakamoto's method.
function(dsphdr_weekday year month day out)
    set(month_offsets 0 3 2 5 0 3 5 1 4 6 2 4)
    math(EXPR index "${month} - 1")
    list(GET month_offsets ${index} offset)
    if(month LESS 3)
        math(EXPR year "${year} - 1")
    endif()
    math(EXPR weekday
         "(${year} + ${year} / 4 - ${year} / 100 + ${year} / 400 + ${offset} + ${day}) % 7")
    set(names Sun Mon Tue Wed Thu Fri Sat)
    list(GET names ${weekday} name)
    set(${out} ${name} PARENT_SCOPE)
endfunction()

# Writes to output the Debian changelog of every entry of changelog, signed
# by maintainer, and stops configuring when changelog is not in its format
# or its top entry is not for version: a package whose changelog lagged
# behind it would tell its users nothing of what changed.
function(dsphdr_debian_changelog changelog output version maintainer)
    file(READ "${changelog}" rest)
    string(FIND "${rest}" "\n## " first_entry)
    if(first_entry EQUAL -1)
        message(FATAL_ERROR "${changelog} has no entry")
    endif()
    math(EXPR first_entry "${first_entry} + 1")
    string(SUBSTRING "${rest}" ${first_entry} -1 rest)
    set(month_names Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
    set(debian "")
    set(top_version "")
    set(version_pattern "([0-9]+\\.[0-9]+\\.[0-9]+)")
    set(date_pattern "([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])")
    # An entry "## Unreleased" at the top gathers the changes since the last
    # release; it is checked like the others and left out, as no package of
    # it exists yet.
    set(first 1)
    while(NOT rest STREQUAL "")
        string(REGEX MATCH "^## (Unreleased|${version_pattern} \\(${date_pattern}\\))\n\n"
                     heading "${rest}")
        if(heading STREQUAL "" OR (CMAKE_MATCH_1 STREQUAL "Unreleased" AND NOT first))
            string(REGEX MATCH "^[^\n]*" line "${rest}")
            message(FATAL_ERROR "${changelog}: not an entry heading "
                                "\"## <version> (<year>-<month>-<day>)\", or "
                                "\"## Unreleased\" at the top: ${line}")
        endif()
        set(first 0)
        set(entry_version ${CMAKE_MATCH_2})
        set(year ${CMAKE_MATCH_3})
        set(month ${CMAKE_MATCH_4})
        set(day ${CMAKE_MATCH_5})
        if(CMAKE_MATCH_1 STREQUAL "Unreleased")
            set(entry_version Unreleased)
        elseif(top_version STREQUAL "")
            set(top_version ${entry_version})
        endif()
        string(LENGTH "${heading}" heading_length)
        string(SUBSTRING "${rest}" ${heading_length} -1 rest)
        string(FIND "${rest}" "\n## " next_entry)
        if(next_entry EQUAL -1)
            set(items "${rest}")
            set(rest "")
        else()
            math(EXPR after_items "${next_entry} + 1")
            string(SUBSTRING "${rest}" 0 ${after_items} items)
            string(SUBSTRING "${rest}" ${after_items} -1 rest)
        endif()
        string(STRIP "${items}" items)
        string(REGEX MATCH "(^|\n)(\n|[^- \n]|-[^ ]| [^ ]|  [ -])[^\n]*" stray "${items}")
        if(NOT items MATCHES "^- " OR NOT stray STREQUAL "")
            message(FATAL_ERROR "${changelog}: entry ${entry_version} holds a line that is "
                                "neither an item \"- \" nor its continuation:${stray}")
        endif()
        if(entry_version STREQUAL "Unreleased")
            continue()
        endif()
        math(EXPR month "${month}")
        string(REGEX REPLACE "\n  ([^ ])" "\n    \\1" items "${items}")
        string(REGEX REPLACE "(^|\n)- " "\\1  * " items "${items}")
        if(month LESS 1 OR month GREATER 12 OR day LESS 1 OR day GREATER 31)
            message(FATAL_ERROR "${changelog}: entry ${entry_version} has no real date")
        endif()
        dsphdr_weekday(${year} ${month} ${day} weekday)
        math(EXPR month_index "${month} - 1")
        list(GET month_names ${month_index} month_name)
        string(APPEND debian "dsphdr (${entry_version}) unstable; urgency=medium\n\n${items}\n\n"
               " -- ${maintainer}  ${weekday}, ${day} ${month_name} ${year} 00:00:00 +0000\n")
        if(NOT rest STREQUAL "")
            string(APPEND debian "\n")
        endif()
    endwhile()
    if(NOT top_version STREQUAL version)
        message(FATAL_ERROR "${changelog} has no entry for version ${version} at its top")
    endif()
    # Written only when it changes, so that a new configuration does not
    # pack it again.
    file(WRITE "${output}.new" "${debian}")
    configure_file("${output}.new" "${output}" COPYONLY)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${changelog}")
endfunction()
