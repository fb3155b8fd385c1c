# What `cmake --install` puts where, and the packages CPack makes of it:
# a .deb from the Linux build and a .zip from the Windows one.
include(GNUInstallDirs)

configure_file(${PROJECT_SOURCE_DIR}/man/quolt.1.in
               ${PROJECT_BINARY_DIR}/man/quolt.1 @ONLY)

if(WIN32)
  install(TARGETS quolt RUNTIME DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
          DESTINATION .)
else()
  # First of all, which folders the install is about to make.
  set(quolt_install_folders
      "${CMAKE_INSTALL_BINDIR}" "${CMAKE_INSTALL_DATAROOTDIR}"
      "${CMAKE_INSTALL_MANDIR}" "${CMAKE_INSTALL_MANDIR}/man1"
      "${CMAKE_INSTALL_DATAROOTDIR}/doc" "${CMAKE_INSTALL_DOCDIR}")
  # What each install wrote and made, one record for each DESTDIR.
  set(quolt_install_records "${PROJECT_BINARY_DIR}/install_records")
  install(CODE "set(FOLDERS \"${quolt_install_folders}\")
set(RECORDS \"${quolt_install_records}\")
include(\"${PROJECT_SOURCE_DIR}/cmake/note_new_folders.cmake\")")
  add_custom_target(uninstall
    COMMAND ${CMAKE_COMMAND} -DRECORDS=${quolt_install_records}
            -P ${PROJECT_SOURCE_DIR}/cmake/uninstall.cmake)
  install(TARGETS quolt RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # Manual pages are kept compressed, and -n keeps the build repeatable.
  find_program(GZIP gzip REQUIRED)
  add_custom_command(
    OUTPUT ${PROJECT_BINARY_DIR}/man/quolt.1.gz
    COMMAND ${GZIP} -9nc ${PROJECT_BINARY_DIR}/man/quolt.1 >
            ${PROJECT_BINARY_DIR}/man/quolt.1.gz
    DEPENDS ${PROJECT_BINARY_DIR}/man/quolt.1)
  add_custom_target(quolt_manual ALL
                    DEPENDS ${PROJECT_BINARY_DIR}/man/quolt.1.gz)
  # Built with the program, so that a tree built for quolt alone installs.
  add_dependencies(quolt quolt_manual)
  install(FILES ${PROJECT_BINARY_DIR}/man/quolt.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  include(${PROJECT_SOURCE_DIR}/cmake/debian_docs.cmake)
  # Last of all, what the install wrote: every install rule of the project
  # is above, and a folder's own rules run before those of its subfolders.
  install(CODE "set(RECORDS \"${quolt_install_records}\")
include(\"${PROJECT_SOURCE_DIR}/cmake/note_installed_files.cmake\")")
endif()

set(CPACK_PACKAGE_NAME quolt)
set(CPACK_PACKAGE_VENDOR "Zevrin")
set(CPACK_PACKAGE_CONTACT "${QUOLT_BUG_REPORT_ADDRESS}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER
    "The quolt developers <${QUOLT_BUG_REPORT_ADDRESS}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "keep rotating, numbered backup copies of files")
# Debian shows the description as it stands: lines under 80 characters.
set(CPACK_PACKAGE_DESCRIPTION
    "quolt copies each file named on its command line into the first free
numbered slot beside it (castle.map to castle0001.map, castle0002.map, ...)
and clears the slot after it, so that a ring of backups keeps turning with
no index file. Copies are made in a temporary file, flushed and renamed
over their slot, so a backup that was reported survives a power cut.")
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/package_tools.cmake)
include(CPack)
