# SPDX-License-Identifier: MIT
# Writes OUTPUT, the copy of the Markdown document SOURCE that is installed
# in INSTALLED_DIR (relative to the prefix), with each relative link made one
# that resolves there. LINKS is the table, its entries joined by |: each is
# a file or directory of the source tree, relative to SOURCE_ROOT, an =, and
# where it is installed, relative to the prefix, or nothing where it is not
# installed. A link to an installed file points to it from INSTALLED_DIR,
# and a link whose text was its target gets the installed path, relative to
# the prefix, as text; a link to a file that is not installed becomes its
# text, said to be in the source archive. A relative link that the table
# does not name stops the build, so that no new link is installed broken.
# Run with cmake -P.
foreach(variable SOURCE SOURCE_ROOT OUTPUT INSTALLED_DIR)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "installed-document.cmake needs -D${variable}=")
    endif()
endforeach()

string(REPLACE "|" ";" links "${LINKS}")
get_filename_component(source_dir "${SOURCE}" DIRECTORY)
file(READ "${SOURCE}" rest)
set(written "")
# A link: [text](target), the text on one line or more.
set(link_pattern "\\[([^]]*)\\]\\(([^)]*)\\)")
while(rest MATCHES "${link_pattern}")
    set(link "${CMAKE_MATCH_0}")
    set(text "${CMAKE_MATCH_1}")
    set(target "${CMAKE_MATCH_2}")
    string(FIND "${rest}" "${link}" at)
    string(SUBSTRING "${rest}" 0 ${at} before)
    string(LENGTH "${link}" length)
    math(EXPR after "${at} + ${length}")
    string(SUBSTRING "${rest}" ${after} -1 rest)
    string(APPEND written "${before}")
    # Addresses with a scheme, and places in this same document, stay.
    if(target MATCHES "^([A-Za-z][A-Za-z0-9+.-]*:|#)")
        string(APPEND written "${link}")
        continue()
    endif()
    string(REGEX REPLACE "#.*$" "" path "${target}")
    get_filename_component(absolute "${path}" ABSOLUTE BASE_DIR "${source_dir}")
    file(RELATIVE_PATH in_sources "${SOURCE_ROOT}" "${absolute}")
    set(installed "")
    set(found FALSE)
    foreach(entry IN LISTS links)
        string(FIND "${entry}" "=" separator)
        string(SUBSTRING "${entry}" 0 ${separator} entry_source)
        if(entry_source STREQUAL in_sources)
            math(EXPR separator "${separator} + 1")
            string(SUBSTRING "${entry}" ${separator} -1 installed)
            set(found TRUE)
            break()
        endif()
    endforeach()
    if(NOT found)
        message(FATAL_ERROR "${SOURCE} links to ${in_sources}, which the table of installed "
                            "documents' links does not name: say where it is installed, if at all")
    endif()
    if(installed STREQUAL "")
        string(APPEND written "`${text}` of the source archive")
    else()
        # Both paths are relative to the prefix: any root gives the same.
        file(RELATIVE_PATH relative "/prefix/${INSTALLED_DIR}" "/prefix/${installed}")
        if(text STREQUAL target OR text STREQUAL in_sources)
            set(text "${installed}")
        endif()
        string(APPEND written "[${text}](${relative})")
    endif()
endwhile()
string(APPEND written "${rest}")

string(RANDOM LENGTH 12 unique)
file(WRITE "${OUTPUT}.${unique}" "${written}")
file(RENAME "${OUTPUT}.${unique}" "${OUTPUT}")
