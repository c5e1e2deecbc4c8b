# SPDX-License-Identifier: MIT
#[=======================================================================[.rst:
dsphdr
------

The boot tables of a DSP executable as C headers for an MCU bootloader,
generated when the firmware is built::

  find_package(dsphdr 0.1 REQUIRED)
  add_executable(firmware firmware.c)
  target_link_libraries(firmware PRIVATE dsphdr::boot_loader)
  dsphdr_add_boot_tables(firmware app.out INFO)

Imported Targets
^^^^^^^^^^^^^^^^

``dsphdr::dsphdr``
  The ``dsphdr`` executable.

``dsphdr::dsphdr-info``
  The ``dsphdr-info`` executable.

``dsphdr::boot_loader``
  The reference loader: linked to a firmware target, it compiles the
  installed ``boot_loader.c`` into it and puts ``boot_loader.h`` on its
  include path. Where the target's ``DSPHDR_TABLES_IN_FLASH`` property is
  true (avr-gcc only), every source of the target is compiled with
  ``BOOT_TABLES_IN_FLASH``, the loader's among them::

    set_target_properties(firmware PROPERTIES DSPHDR_TABLES_IN_FLASH ON)

Commands
^^^^^^^^

.. command:: dsphdr_add_boot_tables

  ::

    dsphdr_add_boot_tables(<target> <name>.out [INFO] [OUTPUTS <variable>])

  Generates ``<name>_code.h`` and ``<name>_data.h`` from ``<name>.out``
  (relative to the current source directory) before ``<target>`` is
  compiled, again whenever the ``.out``, ``dsphdr`` or ``romgen`` changes,
  and puts them on ``<target>``'s include path ahead of its other
  directories. They are in ``dsphdr/<target>/`` of the current binary
  directory. The call may be in another directory than the one that defines
  ``<target>``. ``<name>`` may hold blanks and any character but ``;``,
  which stops the configure step; one that begins with ``-`` reaches the
  tools as ``./<name>``, so that they take it for no option.

  ``INFO``
    Also generates ``<name>_info.h`` there with ``dsphdr-info``: each
    table's facts and checksum and the pair's identity, made again whenever
    either header or ``dsphdr-info`` changes. Without it, no
    ``<name>_info.h`` is made, and one of the target's own is found as
    before.

  ``OUTPUTS <variable>``
    Sets ``<variable>`` to the list of the headers the call makes, with
    their full paths, for a rule of the firmware's own that reads them.

Cache Variables
^^^^^^^^^^^^^^^

``DSPHDR_ROMGEN``
  The DSP toolchain's ``romgen``, which ``dsphdr`` runs. The first call of
  ``dsphdr_add_boot_tables`` looks for it on ``PATH`` and stops with an
  error when it is not found. Set it to an absolute path for a ``romgen``
  elsewhere, as in ``-DDSPHDR_ROMGEN=/opt/dsp/bin/romgen``. ``dsphdr`` runs
  with its directory first on ``PATH``.

Finding the package
^^^^^^^^^^^^^^^^^^^

Installed under ``/usr`` or ``/usr/local`` it is found as it is; elsewhere,
add its prefix to ``CMAKE_PREFIX_PATH``. A cross toolchain file that sets
``CMAKE_FIND_ROOT_PATH_MODE_PACKAGE`` to ``ONLY`` hides the build machine's
packages: name the package's directory instead, as in
``-Ddsphdr_DIR=/usr/lib/cmake/dsphdr``. The version file accepts a request
for this version or an earlier one of the same major version, 0.1 among
them (``find_package(dsphdr 0.1)``), whatever the pointer size of the
firmware's target.
#]=======================================================================]

include("${CMAKE_CURRENT_LIST_DIR}/dsphdr-targets.cmake")

# Sets result to the PATH that dsphdr runs with, romgen's directory first, as
# one argument of a custom command. dsphdr takes romgen from the absolute
# directories of PATH only, under the name romgen there. The rest of PATH is
# the one of the configure step.
function(_dsphdr_romgen_path result)
    find_program(DSPHDR_ROMGEN romgen NO_CMAKE_FIND_ROOT_PATH
                 DOC "The DSP toolchain's romgen, which dsphdr runs")
    if(NOT DSPHDR_ROMGEN)
        message(FATAL_ERROR "dsphdr_add_boot_tables: romgen is not on PATH; set DSPHDR_ROMGEN to "
                            "the DSP toolchain's romgen, as in -DDSPHDR_ROMGEN=/opt/dsp/bin/romgen")
    endif()
    get_filename_component(file_name "${DSPHDR_ROMGEN}" NAME)
    set(program_name romgen)
    if(CMAKE_HOST_WIN32)
        string(TOLOWER "${file_name}" file_name)
        set(program_name romgen.exe)
    endif()
    if(NOT IS_ABSOLUTE "${DSPHDR_ROMGEN}" OR NOT file_name STREQUAL program_name
       OR NOT EXISTS "${DSPHDR_ROMGEN}" OR IS_DIRECTORY "${DSPHDR_ROMGEN}")
        message(FATAL_ERROR "dsphdr_add_boot_tables: DSPHDR_ROMGEN (${DSPHDR_ROMGEN}) is not the "
                            "absolute path of a file named ${program_name}")
    endif()
    get_filename_component(directory "${DSPHDR_ROMGEN}" DIRECTORY)
    file(TO_NATIVE_PATH "${directory}" directory)
    set(separator ":")
    if(CMAKE_HOST_WIN32)
        set(separator ";")
    endif()
    set(path "$ENV{PATH}")
    if(path STREQUAL "")
        set(path "${directory}")
    else()
        string(PREPEND path "${directory}${separator}")
    endif()
    # A semicolon would split the argument into a list of them.
    string(REPLACE ";" "$<SEMICOLON>" path "${path}")
    set("${result}" "${path}" PARENT_SCOPE)
endfunction()

# Sets result to the base name as the tools are given it: a name that begins
# with - gets ./ in front, so that no tool takes it for an option; any other
# is given as it is, as the tools write it into the headers' banners.
function(_dsphdr_base_argument result name)
    if(name MATCHES "^-")
        set(name "./${name}")
    endif()
    set("${result}" "${name}" PARENT_SCOPE)
endfunction()

# dsphdr runs on a copy of the .out in a directory of its own, as it writes
# beside the file it reads and may leave a half-written header when it fails;
# the headers reach their place by a rename only once both are whole. The old
# headers go first, so a failed run leaves none and the next build runs it
# again. A custom command's outputs reach only targets of its own directory:
# a target of the call's directory runs the command, and <target> depends on
# it, wherever <target> was defined.
function(dsphdr_add_boot_tables target dsp_executable)
    cmake_parse_arguments(PARSE_ARGV 2 arg "INFO" "OUTPUTS" "")
    if(DEFINED arg_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "dsphdr_add_boot_tables takes a target, a .out file, INFO and "
                            "OUTPUTS <variable>, not: ${arg_UNPARSED_ARGUMENTS}")
    endif()
    if("OUTPUTS" IN_LIST arg_KEYWORDS_MISSING_VALUES)
        message(FATAL_ERROR "dsphdr_add_boot_tables: OUTPUTS needs the name of a variable")
    endif()
    if(NOT TARGET "${target}")
        message(FATAL_ERROR "dsphdr_add_boot_tables: no target named ${target}")
    endif()
    # The function is seen everywhere once defined, the imported target only
    # in the directory of find_package and below.
    if(NOT TARGET dsphdr::dsphdr)
        message(FATAL_ERROR "dsphdr_add_boot_tables: dsphdr::dsphdr is not seen here; call "
                            "find_package(dsphdr) in this directory or one above it")
    endif()
    get_filename_component(input "${dsp_executable}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    if(input MATCHES ";")
        message(FATAL_ERROR "dsphdr_add_boot_tables: ${input} holds a ;, at which the build's "
                            "commands would cut the name in two")
    endif()
    get_filename_component(input_name "${input}" NAME)
    if(NOT input_name MATCHES "^(.+)\\.out$")
        message(FATAL_ERROR "dsphdr_add_boot_tables: ${dsp_executable} does not end in .out")
    endif()
    set(name "${CMAKE_MATCH_1}")
    string(MAKE_C_IDENTIFIER "dsphdr_${target}_${name}" generating_target)
    if(TARGET "${generating_target}")
        message(FATAL_ERROR "dsphdr_add_boot_tables: the boot tables of ${dsp_executable} for "
                            "${target} would be made by ${generating_target}, which exists already")
    endif()
    _dsphdr_romgen_path(path)
    _dsphdr_base_argument(base_argument "${name}")

    set(header_dir "${CMAKE_CURRENT_BINARY_DIR}/dsphdr/${target}")
    set(work_dir "${CMAKE_CURRENT_BINARY_DIR}/dsphdr/${target}.work")
    set(headers "${header_dir}/${name}_code.h" "${header_dir}/${name}_data.h")
    set(info "${header_dir}/${name}_info.h")
    file(MAKE_DIRECTORY "${header_dir}" "${work_dir}")
    # The facts of the old tables go with them.
    add_custom_command(
        OUTPUT ${headers}
        COMMAND "${CMAKE_COMMAND}" -E rm -f ${headers} "${info}"
        COMMAND "${CMAKE_COMMAND}" -E copy "${input}" "${input_name}"
        COMMAND "${CMAKE_COMMAND}" -E env "PATH=${path}" "$<TARGET_FILE:dsphdr::dsphdr>" "${base_argument}"
        COMMAND "${CMAKE_COMMAND}" -E rename "${name}_code.h" "${header_dir}/${name}_code.h"
        COMMAND "${CMAKE_COMMAND}" -E rename "${name}_data.h" "${header_dir}/${name}_data.h"
        DEPENDS "${input}" "$<TARGET_FILE:dsphdr::dsphdr>" "${DSPHDR_ROMGEN}"
        WORKING_DIRECTORY "${work_dir}"
        COMMENT "Generating the boot tables of ${input_name}"
        VERBATIM)
    set(outputs ${headers})
    # dsphdr-info removes the facts header of an earlier run when it fails.
    if(arg_INFO)
        add_custom_command(
            OUTPUT "${info}"
            COMMAND "$<TARGET_FILE:dsphdr::dsphdr-info>" "${base_argument}"
            DEPENDS ${headers} "$<TARGET_FILE:dsphdr::dsphdr-info>"
            WORKING_DIRECTORY "${header_dir}"
            COMMENT "Generating the facts of the boot tables of ${input_name}"
            VERBATIM)
        list(APPEND outputs "${info}")
    else()
        # One made before INFO was dropped would shadow the target's own.
        file(REMOVE "${info}")
    endif()
    add_custom_target("${generating_target}" DEPENDS ${outputs})
    if(DEFINED arg_OUTPUTS)
        set("${arg_OUTPUTS}" ${outputs} PARENT_SCOPE)
    endif()
    add_dependencies("${target}" "${generating_target}")
    target_include_directories("${target}" BEFORE PRIVATE "${header_dir}")
endfunction()
