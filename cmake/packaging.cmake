# SPDX-License-Identifier: MIT
# What cmake --install puts in place, and the packages CPack makes of it: a
# .deb on Linux, a .tar.gz of a static Linux build, a .zip on Windows. All
# hold the tool, its man pages, the README, the copyright file, the reference
# loader with its guide and the CMake package for find_package(dsphdr).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)
include(${CMAKE_CURRENT_LIST_DIR}/changelog.cmake)

# cmake --install writes the installed files into install_manifest.txt as a
# CMake list whose ; it turns into line ends: a file name holding either
# could not be read back whole, so such a prefix or DESTDIR is refused before
# anything is installed. The manifest names the files without DESTDIR.
install(CODE [[
    if("$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}" MATCHES "[;\n\r]")
        message(FATAL_ERROR "refusing to install into $ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}: a ; or a "
                            "line end there would split its files' names in install_manifest.txt")
    endif()
]])

install(TARGETS dsphdr dsphdr-trace dsphdr-info dsphdr-pack EXPORT dsphdr-targets RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES cmake/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
# bash-completion loads a command's completion from the file of its name:
# the one file that completes every command goes under each name.
if(NOT WIN32)
    foreach(command dsphdr dsphdr-trace dsphdr-info dsphdr-pack)
        install(FILES completion/dsphdr.bash
                DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${command})
    endforeach()
endif()

# The reference loader and its guide, outside the documentation directory,
# which slim systems leave out, and the target dsphdr::boot_loader, which
# compiles the loader into the firmware that links it. A firmware target
# whose DSPHDR_TABLES_IN_FLASH property is true gets BOOT_TABLES_IN_FLASH
# for all its sources, the loader's among them.
set(loader_dir ${CMAKE_INSTALL_DATADIR}/dsphdr)
install(FILES loader/boot_loader.c loader/boot_loader.h loader/boot_unpack.c loader/boot_unpack.h
        DESTINATION ${loader_dir})
add_library(dsphdr_boot_loader INTERFACE)
set_target_properties(dsphdr_boot_loader PROPERTIES EXPORT_NAME boot_loader)
target_sources(dsphdr_boot_loader INTERFACE
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/loader/boot_loader.c>
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/loader/boot_unpack.c>
    $<INSTALL_INTERFACE:${loader_dir}/boot_loader.c>
    $<INSTALL_INTERFACE:${loader_dir}/boot_unpack.c>)
target_include_directories(dsphdr_boot_loader INTERFACE
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/loader> $<INSTALL_INTERFACE:${loader_dir}>)
target_compile_definitions(dsphdr_boot_loader INTERFACE
    $<$<BOOL:$<TARGET_PROPERTY:DSPHDR_TABLES_IN_FLASH>>:BOOT_TABLES_IN_FLASH>)
install(TARGETS dsphdr_boot_loader EXPORT dsphdr-targets)

# The examples, with the headers that dsphdr, dsphdr-info and dsphdr-pack
# make from app.out made here by the commands just built (behind the
# target's emulator in a cross build), so that the example firmware builds
# from the package alone, without romgen. The headers lie beside app.out,
# where the firmware's own directory, which a compiler searches first for
# them, does not hold them: a build of the Make or CMake example uses those
# it makes.
set(example_headers_dir ${CMAKE_BINARY_DIR}/example-headers)
set(example_headers ${example_headers_dir}/app_code.h ${example_headers_dir}/app_data.h
                    ${example_headers_dir}/app_info.h ${example_headers_dir}/app_packed.h)
# A Windows build's commands run under Wine, which finds the stand-in
# through WINEPATH, set for every run.
if(CMAKE_CROSSCOMPILING AND WIN32)
    set(example_run env "WINEPATH=Z:${CMAKE_BINARY_DIR}/standin" ${CMAKE_CROSSCOMPILING_EMULATOR})
else()
    set(example_run ${DSPHDR_TARGET_EMULATOR})
endif()
string(REPLACE ";" "$<SEMICOLON>" example_run "${example_run}")
add_custom_command(
    OUTPUT ${example_headers}
    COMMAND "${CMAKE_COMMAND}" "-DRUN=${example_run}" "-DDSPHDR=$<TARGET_FILE:dsphdr>"
            "-DDSPHDR_INFO=$<TARGET_FILE:dsphdr-info>" "-DDSPHDR_PACK=$<TARGET_FILE:dsphdr-pack>"
            "-DSTANDIN_DIR=${standin_dir}" "-DSOURCE=${PROJECT_SOURCE_DIR}/examples/app.out"
            "-DOUTPUT_DIR=${example_headers_dir}"
            -P "${CMAKE_CURRENT_LIST_DIR}/example-headers.cmake"
    DEPENDS dsphdr dsphdr-info dsphdr-pack romgen_standin "${PROJECT_SOURCE_DIR}/examples/app.out"
            "${CMAKE_CURRENT_LIST_DIR}/example-headers.cmake"
    COMMENT "Making the installed example's headers from app.out"
    VERBATIM)
add_custom_target(dsphdr_example_headers ALL DEPENDS ${example_headers})
set(examples_dir ${loader_dir}/examples)
install(FILES examples/app.out ${example_headers} DESTINATION ${examples_dir})
install(FILES examples/firmware/firmware.c DESTINATION ${examples_dir}/firmware)
install(FILES examples/make/Makefile DESTINATION ${examples_dir}/make)
install(FILES examples/cmake/CMakeLists.txt examples/cmake/avr-atmega2560.cmake
              examples/cmake/arm-cortex-m4.cmake
        DESTINATION ${examples_dir}/cmake)

# The maintainer is named in the package and in its changelog.
set(DSPHDR_PACKAGE_CONTACT "dsphdr maintainers <maintainers@dsphdr.example>"
    CACHE STRING "Maintainer named in the packages")

# The Debian changelog is made from CHANGELOG.md, which must begin with an
# entry for this version on every platform.
dsphdr_debian_changelog("${PROJECT_SOURCE_DIR}/CHANGELOG.md"
                        "${CMAKE_CURRENT_BINARY_DIR}/debian-changelog" "${PROJECT_VERSION}"
                        "${DSPHDR_PACKAGE_CONTACT}")

if(WIN32)
    # Windows has no man: the manuals go beside the README as HTML, rendered
    # by mandoc where the build finds it (CI's does). Without it, a native
    # build say, they are installed as their mdoc sources.
    find_program(DSPHDR_MANDOC mandoc)
    if(DSPHDR_MANDOC)
        set(html_manuals "")
        foreach(page dsphdr dsphdr-trace dsphdr-info dsphdr-pack)
            set(html "${CMAKE_CURRENT_BINARY_DIR}/${page}.html")
            add_custom_command(
                OUTPUT "${html}"
                COMMAND "${CMAKE_COMMAND}" "-DMANDOC=${DSPHDR_MANDOC}"
                        "-DSOURCE=${CMAKE_CURRENT_SOURCE_DIR}/doc/${page}.1" "-DOUTPUT=${html}"
                        "-DOS=dsphdr ${PROJECT_VERSION}" -P "${CMAKE_CURRENT_LIST_DIR}/render-manual.cmake"
                DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/doc/${page}.1"
                        "${CMAKE_CURRENT_LIST_DIR}/render-manual.cmake"
                VERBATIM)
            list(APPEND html_manuals "${html}")
        endforeach()
        add_custom_target(dsphdr_html_manuals ALL DEPENDS ${html_manuals})
        install(FILES ${html_manuals} DESTINATION ${CMAKE_INSTALL_DOCDIR})
    else()
        message(NOTICE "mandoc not found: the manuals are installed as mdoc, not rendered as HTML")
        install(FILES doc/dsphdr.1 doc/dsphdr-trace.1 doc/dsphdr-info.1 doc/dsphdr-pack.1
                DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endif()
else()
    # Debian wants the man page and the changelog gzipped, without a name or a
    # time stamp in the gzip header, so that a rebuild gives the same bytes.
    find_program(DSPHDR_GZIP gzip REQUIRED)
    function(dsphdr_gzip source output)
        get_filename_component(plain "${output}" NAME_WLE)
        add_custom_command(
            OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/${output}"
            COMMAND "${CMAKE_COMMAND}" -E copy "${source}" "${plain}"
            COMMAND "${DSPHDR_GZIP}" -n -9 -f "${plain}"
            DEPENDS "${source}"
            WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
            VERBATIM)
    endfunction()
    dsphdr_gzip("${CMAKE_CURRENT_BINARY_DIR}/debian-changelog" changelog.gz)
    dsphdr_gzip("${CMAKE_CURRENT_SOURCE_DIR}/doc/dsphdr.1" dsphdr.1.gz)
    dsphdr_gzip("${CMAKE_CURRENT_SOURCE_DIR}/doc/dsphdr-trace.1" dsphdr-trace.1.gz)
    dsphdr_gzip("${CMAKE_CURRENT_SOURCE_DIR}/doc/dsphdr-info.1" dsphdr-info.1.gz)
    dsphdr_gzip("${CMAKE_CURRENT_SOURCE_DIR}/doc/dsphdr-pack.1" dsphdr-pack.1.gz)
    add_custom_target(dsphdr_gzipped_docs ALL
        DEPENDS "${CMAKE_CURRENT_BINARY_DIR}/changelog.gz" "${CMAKE_CURRENT_BINARY_DIR}/dsphdr.1.gz"
                "${CMAKE_CURRENT_BINARY_DIR}/dsphdr-trace.1.gz"
                "${CMAKE_CURRENT_BINARY_DIR}/dsphdr-info.1.gz"
                "${CMAKE_CURRENT_BINARY_DIR}/dsphdr-pack.1.gz")
    install(FILES "${CMAKE_CURRENT_BINARY_DIR}/dsphdr.1.gz"
                  "${CMAKE_CURRENT_BINARY_DIR}/dsphdr-trace.1.gz"
                  "${CMAKE_CURRENT_BINARY_DIR}/dsphdr-info.1.gz"
                  "${CMAKE_CURRENT_BINARY_DIR}/dsphdr-pack.1.gz"
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES "${CMAKE_CURRENT_BINARY_DIR}/changelog.gz" DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# The README and the loader's guide are installed with their links made ones
# that resolve where they are: to the installed manuals, changelog,
# licences and guide, and to the source archive for what is not installed.
# The table names every file of the source tree that they link to, and where
# it is installed, relative to the prefix, if at all.
set(installed_links
    "LICENSE=${CMAKE_INSTALL_DOCDIR}/copyright" "LICENSES/MIT-0.txt=${CMAKE_INSTALL_DOCDIR}/copyright"
    "loader/README.md=${loader_dir}/README.md" "CONTRIBUTING.md=" "bench/README.md="
    "bench/results.md=" "examples=${examples_dir}"
    "examples/cmake/CMakeLists.txt=${examples_dir}/cmake/CMakeLists.txt"
    "examples/make/Makefile=${examples_dir}/make/Makefile"
    "examples/cmake/avr-atmega2560.cmake=${examples_dir}/cmake/avr-atmega2560.cmake"
    "examples/cmake/arm-cortex-m4.cmake=${examples_dir}/cmake/arm-cortex-m4.cmake")
foreach(page dsphdr dsphdr-trace dsphdr-info dsphdr-pack)
    if(WIN32 AND DSPHDR_MANDOC)
        list(APPEND installed_links "doc/${page}.1=${CMAKE_INSTALL_DOCDIR}/${page}.html")
    elseif(WIN32)
        list(APPEND installed_links "doc/${page}.1=${CMAKE_INSTALL_MANDIR}/man1/${page}.1")
    else()
        list(APPEND installed_links "doc/${page}.1=${CMAKE_INSTALL_MANDIR}/man1/${page}.1.gz")
    endif()
endforeach()
# Windows has no changelog installed.
if(WIN32)
    list(APPEND installed_links "CHANGELOG.md=")
else()
    list(APPEND installed_links "CHANGELOG.md=${CMAKE_INSTALL_DOCDIR}/changelog.gz")
endif()
string(REPLACE ";" "|" installed_links "${installed_links}")
function(dsphdr_install_document source destination)
    string(MAKE_C_IDENTIFIER "dsphdr_installed_${source}" target)
    get_filename_component(name "${source}" NAME)
    set(copy "${CMAKE_CURRENT_BINARY_DIR}/${target}/${name}")
    add_custom_command(
        OUTPUT "${copy}"
        COMMAND "${CMAKE_COMMAND}" "-DSOURCE=${PROJECT_SOURCE_DIR}/${source}"
                "-DSOURCE_ROOT=${PROJECT_SOURCE_DIR}" "-DOUTPUT=${copy}"
                "-DINSTALLED_DIR=${destination}" "-DLINKS=${installed_links}"
                -P "${PROJECT_SOURCE_DIR}/cmake/installed-document.cmake"
        DEPENDS "${PROJECT_SOURCE_DIR}/${source}" "${PROJECT_SOURCE_DIR}/cmake/installed-document.cmake"
        VERBATIM)
    add_custom_target("${target}" ALL DEPENDS "${copy}")
    install(FILES "${copy}" DESTINATION "${destination}")
endfunction()
dsphdr_install_document(README.md ${CMAKE_INSTALL_DOCDIR})
dsphdr_install_document(loader/README.md ${loader_dir})
dsphdr_install_document(examples/README.md ${examples_dir})

# The CMake package: the imported targets dsphdr::dsphdr, dsphdr::dsphdr-trace,
# dsphdr::dsphdr-info, dsphdr::dsphdr-pack and dsphdr::boot_loader, and the function dsphdr_add_boot_tables, defined in
# dsphdr-config.cmake. The version file accepts a request for any version of
# the same major version up to this one, so that a firmware asking for 0.1
# or 0.2 finds 0.3 (CMake's SameMajorVersion compares the major version alone, 0
# too), and leaves out the pointer size: firmware is built for another
# processor than the host dsphdr runs on. The package holds no compiled
# library, so it is in lib/cmake/ whatever the platform's library directory.
set(package_dir lib/cmake/dsphdr)
install(EXPORT dsphdr-targets NAMESPACE dsphdr:: DESTINATION ${package_dir})
write_basic_package_version_file(dsphdr-config-version.cmake COMPATIBILITY SameMajorVersion
                                 ARCH_INDEPENDENT)
install(FILES cmake/dsphdr-config.cmake "${CMAKE_CURRENT_BINARY_DIR}/dsphdr-config-version.cmake"
        DESTINATION ${package_dir})

# The package version is the project version, which dsphdr --version prints.
set(CPACK_PACKAGE_NAME dsphdr)
set(CPACK_PACKAGE_CONTACT "${DSPHDR_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION "dsphdr runs the DSP toolchain's romgen on an executable and rewrites the
Intel hex images of program and data memory it leaves as two C headers,
each holding one boot table for an MCU bootloader.")
set(CPACK_STRIP_FILES ON)
if(WIN32)
    set(CPACK_GENERATOR ZIP)
elseif(DSPHDR_STATIC)
    # One archive for any Linux distribution.
    set(CPACK_GENERATOR TGZ)
    set(CPACK_PACKAGE_FILE_NAME dsphdr-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})
else()
    set(CPACK_GENERATOR DEB)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SECTION devel)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    # Which loads the completion that the package installs.
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS bash-completion)
    # Which fails the package when the tools it needs are missing.
    set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/debian-tools.cmake")
    # A cross build is packed for its target: Debian's name for the
    # processor, and dependencies read from the cross toolchain's libraries,
    # whose shlibs name the target's packages.
    if(CMAKE_CROSSCOMPILING)
        if(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
            set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
        elseif(DSPHDR_CROSS_TRIPLET STREQUAL "arm-linux-gnueabihf")
            set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armhf)
        else()
            set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${CMAKE_SYSTEM_PROCESSOR})
        endif()
        set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_FIND_ROOT_PATH}/lib)
    endif()
endif()
# A .tar.gz or a .zip is packed again in a form that depends only on the
# files it holds; the release is built on Debian, whose tar, gzip and zip
# that takes.
if(CMAKE_HOST_UNIX AND CPACK_GENERATOR STREQUAL "TGZ")
    find_program(DSPHDR_TAR tar REQUIRED)
    set(CPACK_DSPHDR_TAR "${DSPHDR_TAR}")
    set(CPACK_DSPHDR_GZIP "${DSPHDR_GZIP}")
elseif(CMAKE_HOST_UNIX AND CPACK_GENERATOR STREQUAL "ZIP")
    find_program(DSPHDR_ZIP zip REQUIRED)
    set(CPACK_DSPHDR_ZIP "${DSPHDR_ZIP}")
endif()
if(CMAKE_HOST_UNIX AND CPACK_GENERATOR MATCHES "^(TGZ|ZIP)$")
    set(CPACK_POST_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/reproducible-archive.cmake")
endif()
include(CPack)

# The uninstall target removes what cmake --install put in place from this
# build tree, below the prefix that the install records with DESTDIR, as the
# install has it: that of cmake --install --prefix, which the cache does not
# know. The install writes its own list of the files it put in place beside
# that record, as CMake's install_manifest.txt lists them: cpack's install
# into its staging tree rewrites CMake's manifest, but is not the install to
# undo, so it writes neither (its DESTDIR or prefix lies below a directory
# _CPack_Packages, and no other sign tells it apart). Both are written once
# every file is in place, the list first, so that an install that fails
# leaves those of the last one that did not; the list holds what was
# installed before it, so this stays the last install rule. The package's
# own directories go once they are empty.
set(prefix_record "${CMAKE_BINARY_DIR}/install_prefix.txt")
set(installed_files "${CMAKE_BINARY_DIR}/installed_files.txt")
install(CODE "set(dsphdr_prefix_record [==[${prefix_record}]==])
    set(dsphdr_installed_files [==[${installed_files}]==])")
install(CODE [[
    if(NOT "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}" MATCHES "/_CPack_Packages/")
        string(RANDOM LENGTH 12 dsphdr_unique)
        string(REPLACE ";" "\n" dsphdr_files "${CMAKE_INSTALL_MANIFEST_FILES}")
        file(WRITE "${dsphdr_installed_files}.${dsphdr_unique}" "${dsphdr_files}\n")
        file(RENAME "${dsphdr_installed_files}.${dsphdr_unique}" "${dsphdr_installed_files}")
        file(WRITE "${dsphdr_prefix_record}.${dsphdr_unique}" "$ENV{DESTDIR}\n${CMAKE_INSTALL_PREFIX}")
        file(RENAME "${dsphdr_prefix_record}.${dsphdr_unique}" "${dsphdr_prefix_record}")
    endif()
]])
set(own_directories ${loader_dir} ${CMAKE_INSTALL_DOCDIR} ${package_dir})
string(REPLACE ";" "$<SEMICOLON>" own_directories "${own_directories}")
add_custom_target(uninstall
    COMMAND "${CMAKE_COMMAND}" "-DMANIFEST=${installed_files}"
            "-DPREFIX_RECORD=${prefix_record}" "-DOWN_DIRECTORIES=${own_directories}"
            -P "${CMAKE_CURRENT_LIST_DIR}/uninstall.cmake"
    VERBATIM)
