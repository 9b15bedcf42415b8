# The command-line fuzzer, built with clang outside the gcc presets and run
# for a bounded time. Once per CI run: in the plain Linux tree only (it
# brings its own sanitizers). JS_FUZZ_SECONDS sets the time.
if(NOT WIN32 AND NOT JS_SANITIZE)
    find_program(JS_CLANGXX NAMES clang++ clang++-14)
    if(JS_CLANGXX)
        set(JS_FUZZ_SECONDS 60 CACHE STRING "How long the fuzz test fuzzes")
        js_add_test(NAME robust_fuzz_command_line TIMEOUT 400 COST ${JS_FUZZ_SECONDS}
            COMMAND ${CMAKE_COMMAND} -DCLANG=${JS_CLANGXX} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
                -DOUT=${CMAKE_BINARY_DIR}/fuzz -DSECONDS=${JS_FUZZ_SECONDS}
                -P ${PROJECT_SOURCE_DIR}/tests/fuzz/fuzz.cmake)
    else()
        message(STATUS "no clang++: no fuzz test")
    endif()
endif()
