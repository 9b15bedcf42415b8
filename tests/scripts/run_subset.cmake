# What scripts/run installs and builds: the program alone, from the
# packages of `scripts/setup run` (tests/scripts/run_subset.sh). Once, in
# the linux preset's tree.
if(NOT WIN32 AND NOT JS_SANITIZE)
    find_program(JS_DPKG dpkg)
    find_program(JS_APT_CACHE apt-cache)
    if(JS_DPKG AND JS_APT_CACHE)
        js_add_test(NAME run_subset
            COMMAND ${PROJECT_SOURCE_DIR}/tests/scripts/run_subset.sh ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR}/run-subset
            TIMEOUT 600 COST 90)
    endif()
endif()
