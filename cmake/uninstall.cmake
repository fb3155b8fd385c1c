# Undoes `cmake --install` with the same DESTDIR (none, or the staging
# folder): removes every file it wrote, then the folders it made, deepest
# first, where they are empty. Folders that were there before stay, and so
# does what an install with another DESTDIR wrote. RECORDS comes from
# install.cmake.
include("${CMAKE_CURRENT_LIST_DIR}/install_record.cmake")
if(NOT EXISTS "${record_files}")
  if("$ENV{DESTDIR}" STREQUAL "")
    set(which "without DESTDIR")
  else()
    set(which "with DESTDIR=$ENV{DESTDIR}")
  endif()
  message(FATAL_ERROR "nothing to undo: no install ${which} is recorded "
                      "in ${RECORDS}")
endif()
file(STRINGS "${record_files}" files)
foreach(file IN LISTS files)
  if(EXISTS "${file}" OR IS_SYMLINK "${file}")
    message(STATUS "Removing ${file}")
    file(REMOVE "${file}")
  endif()
endforeach()
file(REMOVE "${record_files}")
if(EXISTS "${record_folders}")
  file(STRINGS "${record_folders}" folders)
  # Longer paths are deeper.
  list(SORT folders ORDER DESCENDING)
  foreach(folder IN LISTS folders)
    file(GLOB left "${folder}/*" "${folder}/.*")
    if(IS_DIRECTORY "${folder}" AND NOT left)
      message(STATUS "Removing ${folder}")
      file(REMOVE_RECURSE "${folder}")
    endif()
  endforeach()
  file(REMOVE "${record_folders}")
endif()
