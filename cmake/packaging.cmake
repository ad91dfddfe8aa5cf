# Installation under the prefix (GNUInstallDirs) and the Debian package.
#   cmake --install build [--prefix DIR]
#   cpack --config build/CPackConfig.cmake -B build/package    -> ferrolith_VERSION_ARCH.deb
include(GNUInstallDirs)

# The programs, and the SCAN adapter beside them: frl starts "SCAN" by its name along PATH, so it
# goes where PATH already looks (a sysop's own SCAN earlier on PATH still wins).
foreach(program frl frlsetup frlcfg)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
if(EXISTS ${PROJECT_SOURCE_DIR}/scripts/SCAN)
  install(PROGRAMS ${PROJECT_SOURCE_DIR}/scripts/SCAN DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
# The LZH compress line of the shipped archiver set (docs/archivers.md) starts lha-add.
install(PROGRAMS ${PROJECT_SOURCE_DIR}/scripts/lha-add DESTINATION ${CMAKE_INSTALL_BINDIR})
# The archiver set itself, one frlcfg assignment a line (frlcfg init writes the same set).
install(FILES ${PROJECT_SOURCE_DIR}/tests/fixtures/archivers.cfgset
        DESTINATION ${CMAKE_INSTALL_DATADIR}/ferrolith)

# Manual pages, compressed as Debian keeps them.
file(GLOB man_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/*.[1-8])
set(man_outputs)
foreach(page ${man_pages})
  get_filename_component(name ${page} NAME)
  string(REGEX REPLACE ".*\\.([1-8])$" "\\1" section ${name})
  set(out ${CMAKE_BINARY_DIR}/man/${name}.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND sh -c "gzip -9 -n -c '${page}' > '${out}'"
    DEPENDS ${page} VERBATIM)
  list(APPEND man_outputs ${out})
  install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${man_outputs})

# Guides, their pictures and examples (systemd units, cron file) under the documentation
# directory. The guides lie there beside README.md, so its links into docs/ are made to point
# beside it.
file(GLOB guides CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md ${PROJECT_SOURCE_DIR}/docs/*.svg)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/README.md)
file(READ ${PROJECT_SOURCE_DIR}/README.md readme)
string(REPLACE "](docs/" "](" readme "${readme}")
file(WRITE ${CMAKE_BINARY_DIR}/doc/README.md "${readme}")
install(FILES ${CMAKE_BINARY_DIR}/doc/README.md ${guides} DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The one name and address that the package, its changelog and its copyright file give.
set(FRL_MAINTAINER "Ferrolith developers <ferrolith@example.org>")

# The copyright file (Debian's machine-readable format) carries LICENSE's permission notice, and
# the changelog is Debian's, gzipped as a native package keeps it.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(FIND "${licence}" "Permission is hereby granted" notice_at)
string(SUBSTRING "${licence}" ${notice_at} -1 notice)
string(STRIP "${notice}" notice)
string(REGEX REPLACE "\n\n" "\n.\n" notice "${notice}")
string(REGEX REPLACE "\n" "\n " FRL_LICENSE_TEXT " ${notice}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/copyright.in ${CMAKE_BINARY_DIR}/debian/copyright
               @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${CMAKE_BINARY_DIR}/debian/changelog
               @ONLY)
# The newest entry names the version being built, so a version bump needs its entry.
file(STRINGS ${CMAKE_BINARY_DIR}/debian/changelog changelog_top LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^ferrolith \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "cmake/debian/changelog.in: the newest entry is not ${PROJECT_VERSION}")
endif()
set(changelog_gz ${CMAKE_BINARY_DIR}/debian/changelog.gz)
add_custom_command(OUTPUT ${changelog_gz}
  COMMAND sh -c "gzip -9 -n -c '${CMAKE_BINARY_DIR}/debian/changelog' > '${changelog_gz}'"
  DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog VERBATIM)
add_custom_target(debian_changelog ALL DEPENDS ${changelog_gz})
install(FILES ${CMAKE_BINARY_DIR}/debian/copyright ${changelog_gz}
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/docs/examples)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
endif()

# The Debian package.
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE deb_arch
                OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT deb_arch)
  set(deb_arch amd64)
endif()
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ferrolith)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${FRL_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${FRL_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "upload processor for the file areas of a BBS")
# CPack puts the summary first and indents the rest as Debian's long description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"frl works through the uploads listed in a file area's FILES.BBS: it unpacks
each archive level by level with the sysop's own archivers, has a virus
scanner check every level, repacks it in the chosen format, adds a logo,
stamps it, moves it and rewrites its description line, and keeps the
uploader index FILES.DIL in step. frlsetup is a full-screen editor for its
configuration file FRL.CFG, and frlcfg shows and sets its fields from
scripts. A SCAN adapter runs ClamAV as the virus scanner.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME "ferrolith_${PROJECT_VERSION}_${deb_arch}.deb")
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${deb_arch})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Run-time libraries (libc, libstdc++, ncurses/tinfo, libsqlite3-0, libarchive13) as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "zip, unzip, arj, lhasa, p7zip-full, arc, clamav")
# lha, the LZH packer of the shipped set, is a Java program: suggested, so that a Java runtime is
# not pulled in for every sysop. ClamAV's daemon and its client, which the SCAN adapter uses when
# the daemon runs, are suggested too: a daemon is the sysop's choice to run.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "jlha-utils, clamav-daemon, clamdscan")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
