# Read by CPack before it makes a package. Without dpkg-shlibdeps CPack
# would make the .deb with no Depends line and say nothing of it.
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(QUOLT_DPKG_SHLIBDEPS dpkg-shlibdeps)
  find_program(QUOLT_FILE file)
  if(NOT QUOLT_DPKG_SHLIBDEPS OR NOT QUOLT_FILE)
    message(FATAL_ERROR
            "the .deb needs dpkg-shlibdeps and file: apt-get install dpkg-dev file")
  endif()
endif()
