# Run by `cmake --install` before it writes anything: notes which of the
# folders it writes into do not exist yet, so that the uninstall target
# removes those and only those. FOLDERS (below the prefix the install is
# given) and RECORDS come from install.cmake. Paths are noted as the
# install makes them, under DESTDIR when it is set.
include("${CMAKE_CURRENT_LIST_DIR}/install_record.cmake")
set(new_folders "")
# A fresh prefix is made by the install too, and so is each missing folder
# above it (the staging folder among them).
get_filename_component(prefix "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
set(above "${prefix}")
while(NOT EXISTS "${above}")
  list(APPEND new_folders "${above}")
  get_filename_component(above "${above}" DIRECTORY)
endwhile()
foreach(folder IN LISTS FOLDERS)
  if(IS_ABSOLUTE "${folder}")
    get_filename_component(path "$ENV{DESTDIR}${folder}" ABSOLUTE)
  else()
    set(path "${prefix}/${folder}")
  endif()
  if(NOT EXISTS "${path}")
    list(APPEND new_folders "${path}")
  endif()
endforeach()
if(EXISTS "${record_folders}")
  # A second install keeps what the first one made.
  file(STRINGS "${record_folders}" earlier)
  list(APPEND new_folders ${earlier})
  list(REMOVE_DUPLICATES new_folders)
endif()
list(JOIN new_folders "\n" text)
file(WRITE "${record_folders}" "${text}\n")
