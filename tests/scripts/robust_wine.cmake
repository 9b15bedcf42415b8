# Hostile arguments for the .scr under Wine (Windows build tree only).
if(WIN32 AND EXISTS ${PROJECT_SOURCE_DIR}/tools/wine-probe/CMakeLists.txt)
    js_add_test(NAME robust_wine_arguments DISPLAY WAITS TIMEOUT 300
        COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/robust_wine_args.sh $<TARGET_FILE:jitterstrike> $<TARGET_FILE:wine-probe>)
endif()

# The robust unit tests set the password value in the prefix for a moment,
# as the password tests do; the test lives in the parent directory's scope.
if(WIN32)
    cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR}/tests CALL
        set_property TEST robust APPEND PROPERTY RESOURCE_LOCK wine_password_setting)
endif()
