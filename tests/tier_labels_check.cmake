# Lists the tests of the build folder BUILD that carry no tier (unit or
# end-to-end), and fails when there is one. ctest lists them from a copy
# of the build's test files in WORK, so that the listing never replaces
# the record of the test run it is part of.
file(REMOVE_RECURSE "${WORK}")
file(GLOB test_files RELATIVE "${BUILD}" "${BUILD}/CTestTestfile.cmake"
     "${BUILD}/*/CTestTestfile.cmake")
foreach(test_file IN LISTS test_files)
  get_filename_component(folder "${WORK}/${test_file}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  file(COPY "${BUILD}/${test_file}" DESTINATION "${folder}")
endforeach()
# A test program not built yet stands as one notice of that, which is no
# test.
execute_process(COMMAND ${CMAKE_CTEST_COMMAND} -N -LE "^(unit|end-to-end)$"
                        -E "_NOT_BUILT$"
                WORKING_DIRECTORY "${WORK}"
                OUTPUT_VARIABLE listing RESULT_VARIABLE status)
message("${listing}")
if(NOT status EQUAL 0 OR NOT listing MATCHES "Total Tests: 0\n")
  message(FATAL_ERROR "tests without their tier are listed above")
endif()
