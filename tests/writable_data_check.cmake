# Lists the writable data that NM finds in the objects of OBJECTS (joined
# by "|"), but for those whose file names match ALLOWED, and fails when
# there is any: a run's state belongs to its objects, and only a handler
# the system calls, which is handed none, may reach data at file level.
string(REPLACE "|" ";" objects "${OBJECTS}")
list(LENGTH objects count)
if(count EQUAL 0)
  message(FATAL_ERROR "no objects to look into")
endif()
set(found "")
foreach(object IN LISTS objects)
  get_filename_component(name "${object}" NAME)
  if(name MATCHES "${ALLOWED}")
    continue()
  endif()
  execute_process(COMMAND "${NM}" -C --defined-only "${object}"
                  OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} could not read ${object}")
  endif()
  string(REPLACE "\n" ";" lines "${symbols}")
  foreach(line IN LISTS lines)
    # A section's own name (.data, .bss) is no datum of the program's, nor
    # are the compiler's tables of a class (written once, as it is loaded).
    if(line MATCHES " [bBdD] " AND NOT line MATCHES " [bBdD] \\." AND
       NOT line MATCHES " [bBdD] (vtable|typeinfo) for ")
      string(APPEND found "${name}: ${line}\n")
    endif()
  endforeach()
endforeach()
if(NOT found STREQUAL "")
  message(FATAL_ERROR "writable data at file level:\n${found}")
endif()
message("no writable data at file level in ${count} objects")
