# Run by `cmake --install` after its last file: notes every file it wrote
# where it wrote it, under DESTDIR when it is set (CMake's own
# install_manifest.txt leaves DESTDIR out, and holds the last install
# only). RECORDS comes from install.cmake.
include("${CMAKE_CURRENT_LIST_DIR}/install_record.cmake")
set(written "")
foreach(file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
  get_filename_component(path "$ENV{DESTDIR}${file}" ABSOLUTE)
  list(APPEND written "${path}")
endforeach()
if(EXISTS "${record_files}")
  # A second install with the same DESTDIR adds to what the first wrote.
  file(STRINGS "${record_files}" earlier)
  list(APPEND written ${earlier})
  list(REMOVE_DUPLICATES written)
endif()
list(JOIN written "\n" text)
file(WRITE "${record_files}" "${text}\n")
