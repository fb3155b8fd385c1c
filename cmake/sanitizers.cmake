# Sanitized builds stop at the first report, so that a test cannot pass
# over one. The standard library checks its bounds there too: an index one
# past a vector's end reads memory that AddressSanitizer sees as in use.
if(QUOLT_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer -D_GLIBCXX_ASSERTIONS)
  add_link_options(-fsanitize=address,undefined)
endif()

# The project's code is instrumented for coverage; each fuzz target links
# libFuzzer's main itself.
if(QUOLT_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined
                      -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# ThreadSanitizer cannot share a build with AddressSanitizer.
if(QUOLT_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
