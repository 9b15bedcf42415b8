# Cross-build identity: the render tool of the Windows build (under Wine)
# and of the Linux build, with the same arguments, must leave the same
# scene state and the same pixels. Included by the test list of the
# Windows tree; run with -P as the test itself.
if(NOT CMAKE_SCRIPT_MODE_FILE)
    if(WIN32 AND EXISTS ${PROJECT_SOURCE_DIR}/tools/render/CMakeLists.txt)
        get_filename_component(js_linux_tree_default ${CMAKE_BINARY_DIR}/../linux ABSOLUTE)
        set(JS_LINUX_TREE ${js_linux_tree_default} CACHE PATH "The Linux build tree the cross-build test compares with")
        js_add_test(NAME cross_build_identity TIMEOUT 600
            COMMAND ${CMAKE_COMMAND}
                -DWINE_RUN=${PROJECT_SOURCE_DIR}/scripts/wine-run
                -DWINDOWS_TOOL=$<TARGET_FILE:jitterstrike-render>
                -DLINUX_TOOL=${JS_LINUX_TREE}/tools/render/jitterstrike-render
                -DOUT=${CMAKE_BINARY_DIR}/cross-build
                -P ${CMAKE_CURRENT_LIST_FILE})
        set_tests_properties(cross_build_identity PROPERTIES SKIP_REGULAR_EXPRESSION "SKIP: no Linux render tool")
    endif()
    return()
endif()

if(NOT EXISTS ${LINUX_TOOL})
    # cmake -P cannot choose its exit code before 3.29: the test is marked
    # skipped by this line of output instead.
    message("SKIP: no Linux render tool at ${LINUX_TOOL}; build the linux preset first (scripts/test does)")
    return()
endif()

file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
# Movement, firing, speed modes and a few hundred frames, so enemies spawn,
# are hit and retire.
set(args --width 320 --height 240 --frames 400 --clock 1234567890
    --keys "0-60:RIGHT+A,61-200:CTRL+UP,150-260:A+LEFT,261-330:SHIFT+DOWN+A,331-399:A")

execute_process(COMMAND ${LINUX_TOOL} ${args} --out linux.png
    WORKING_DIRECTORY ${OUT} RESULT_VARIABLE linux_result)
execute_process(COMMAND ${WINE_RUN} ${WINDOWS_TOOL} ${args} --out windows.png
    WORKING_DIRECTORY ${OUT} RESULT_VARIABLE windows_result)
if(NOT linux_result EQUAL 0 OR NOT windows_result EQUAL 0)
    message(FATAL_ERROR "render tool failed: linux ${linux_result}, windows ${windows_result}")
endif()

file(READ ${OUT}/linux.txt linux_state)
file(READ ${OUT}/windows.txt windows_state)
if(NOT linux_state STREQUAL windows_state)
    execute_process(COMMAND diff ${OUT}/linux.txt ${OUT}/windows.txt)
    message(FATAL_ERROR "the scene states differ (${OUT}/linux.txt, ${OUT}/windows.txt)")
endif()
string(REGEX MATCH "enemyCount [0-9]+" enemies "${linux_state}")
string(REGEX MATCH "shotCount [0-9]+" shots "${linux_state}")
message("scene states identical (${enemies}, ${shots})")

execute_process(COMMAND ${LINUX_TOOL} --compare ${OUT}/linux.png ${OUT}/windows.png ${OUT}/differences.png
    OUTPUT_VARIABLE compared RESULT_VARIABLE compare_result)
string(STRIP "${compared}" compared)
message("pixels: ${compared} (mask: ${OUT}/differences.png)")
if(NOT compare_result EQUAL 0)
    message(FATAL_ERROR "the pictures differ (${OUT}/linux.png, ${OUT}/windows.png)")
endif()
