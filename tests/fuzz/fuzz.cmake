# Builds the command-line fuzzer with clang (libFuzzer, ASan, UBSan) into
# OUT and runs it for SECONDS, starting from the seeds beside this file.
# Run with cmake -P: -DCLANG=... -DSOURCE_DIR=... -DOUT=... -DSECONDS=...
# A crash, a sanitizer report or a failed check ends the run with an error;
# the input that caused it is left in OUT.
foreach(var CLANG SOURCE_DIR OUT SECONDS)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "fuzz.cmake needs -D${var}=...")
    endif()
endforeach()

file(MAKE_DIRECTORY ${OUT}/corpus)
set(fuzzer ${OUT}/command_line_fuzzer)
execute_process(
    COMMAND ${CLANG} -std=c++20 -O1 -g -fno-omit-frame-pointer
        -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all
        -I${SOURCE_DIR}
        ${SOURCE_DIR}/tests/fuzz/command_line_fuzzer.cc ${SOURCE_DIR}/host/command_line.cpp
        -o ${fuzzer}
    RESULT_VARIABLE built)
if(NOT built EQUAL 0)
    message(FATAL_ERROR "the fuzzer did not build (${built})")
endif()

execute_process(
    COMMAND ${fuzzer} -max_total_time=${SECONDS} -max_len=4096 -print_final_stats=1
        -artifact_prefix=${OUT}/ ${OUT}/corpus ${SOURCE_DIR}/tests/fuzz/seeds
    RESULT_VARIABLE ran
    ERROR_VARIABLE log)
string(REGEX MATCH "stat::number_of_executed_units: *[0-9]+" executed "${log}")
message("${executed}")
if(NOT ran EQUAL 0)
    message("${log}")
    message(FATAL_ERROR "the fuzzer found a fault (exit ${ran}); the input is in ${OUT}")
endif()
