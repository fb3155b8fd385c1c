# Run by `cmake --install` before it writes anything: notes which of the
# folders it writes into do not exist yet, so that the uninstall target
# removes those and only those. FOLDERS (below the prefix the install is
# given) and LIST come from install.cmake.
set(new_folders "")
# A fresh prefix is made by the install too.
if(NOT EXISTS "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  list(APPEND new_folders "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
endif()
foreach(folder IN LISTS FOLDERS)
  if(IS_ABSOLUTE "${folder}")
    set(path "$ENV{DESTDIR}${folder}")
  else()
    set(path "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${folder}")
  endif()
  if(NOT EXISTS "${path}")
    list(APPEND new_folders "${path}")
  endif()
endforeach()
if(EXISTS "${LIST}")
  # A second install keeps what the first one made.
  file(STRINGS "${LIST}" earlier)
  list(APPEND new_folders ${earlier})
  list(REMOVE_DUPLICATES new_folders)
endif()
list(JOIN new_folders "\n" text)
file(WRITE "${LIST}" "${text}\n")
