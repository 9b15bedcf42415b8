# x11-present-bench: the cost of presenting a frame over X11 (a benchmark
# that prints figures, never a test).
if(NOT WIN32 AND X11_FOUND AND JS_X11_SOURCES)
    find_package(benchmark QUIET)
    if(benchmark_FOUND)
        add_executable(x11-present-bench ${PROJECT_SOURCE_DIR}/tests/x11/bench/present_bench.cpp
                                         ${PROJECT_SOURCE_DIR}/tests/x11/xvfb.cpp)
        js_target_options(x11-present-bench)
        target_compile_definitions(x11-present-bench PRIVATE JS_HAVE_X11=1)
        target_include_directories(x11-present-bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/x11)
        target_link_libraries(x11-present-bench PRIVATE js_platform benchmark::benchmark)
    endif()
endif()
