# Runs quolt.exe through Wine's cmd with a quoted path that holds a space,
# and checks what it printed and the slot it made.
file(REMOVE_RECURSE "${WORK}")
set(folder "${WORK}/with space")
file(MAKE_DIRECTORY "${folder}")
file(WRITE "${folder}/my castle.map" "level one\n")

# Wine gives a Unix path of the build the drive letter Z:.
string(REPLACE "/" "\\" windows_folder "Z:${folder}")
string(REPLACE "/" "\\" windows_quolt "Z:${QUOLT}")

# Each argument with a space reaches cmd quoted, as typed. The output goes
# to a file: Wine's helper processes keep a pipe open long after the run.
execute_process(
  COMMAND "${RUNNER}" "${PREFIX}" cmd /c "${windows_quolt}" -dir
          "${windows_folder}\\my castle.map"
  OUTPUT_FILE "${WORK}/out.txt"
  RESULT_VARIABLE status)
file(READ "${WORK}/out.txt" out)

set(line "${windows_folder}\\my castle.map backed up to ${windows_folder}\\my castle\\my castle0001.map")
string(FIND "${out}" "${line}" found)
if(NOT status EQUAL 0 OR found EQUAL -1)
  message(FATAL_ERROR "status ${status}, expected the line\n${line}\nin:\n${out}")
endif()
file(READ "${folder}/my castle/my castle0001.map" copy)
if(NOT copy STREQUAL "level one\n")
  message(FATAL_ERROR "the slot holds '${copy}'")
endif()
message(STATUS "cmd /c ran quolt.exe on a quoted path with a space")
