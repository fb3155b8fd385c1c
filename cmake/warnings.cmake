# Warnings on for the project's own targets, not for third-party code. CI
# builds make them errors, so that a new warning cannot land.
option(QUOLT_WARNINGS_AS_ERRORS "Treat warnings as errors" OFF)

function(quolt_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wconversion
                                           -Wsign-conversion -Wformat=2)
  if(QUOLT_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# The program needs nothing at run time beyond the C library (Linux) or the
# system DLLs (Windows): no C++ runtime to load or to ship beside it.
function(quolt_link_lean target)
  if(QUOLT_SANITIZE OR QUOLT_FUZZ OR QUOLT_TSAN)
    # The sanitizers' runtimes want the shared C++ runtime.
    return()
  elseif(WIN32)
    target_link_options(${target} PRIVATE -static)
  else()
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()
