# The real .scr under Wine in Xvfb (Windows build tree only). The tests of
# an environment share its screen, so they take it in turn (js_add_test);
# those that change the prefix's password setting also lock it against the
# unit tests that read it.
if(WIN32 AND EXISTS ${PROJECT_SOURCE_DIR}/tools/wine-probe/CMakeLists.txt
   AND EXISTS ${PROJECT_SOURCE_DIR}/tools/wine-password-cpl/CMakeLists.txt)
    foreach(case screen single configure preview change resources)
        js_add_test(NAME wine_saver_${case} DISPLAY WAITS TIMEOUT 180
            COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/wine_saver.sh ${case}
                $<TARGET_FILE:jitterstrike> $<TARGET_FILE:wine-probe>)
    endforeach()
    foreach(case refuse-accept off no-provider nt)
        js_add_test(NAME wine_password_${case} DISPLAY WAITS TIMEOUT 180
            COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/wine_password.sh ${case}
                $<TARGET_FILE:jitterstrike> $<TARGET_FILE:wine-probe> $<TARGET_FILE:wine-password-cpl>)
        set_property(TEST wine_password_${case} APPEND PROPERTY RESOURCE_LOCK wine_password_setting)
    endforeach()
    # The unit tests of the password area set the same value in the prefix
    # for a moment; that test lives in the parent directory's scope.
    cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR}/tests CALL
        set_property TEST password APPEND PROPERTY RESOURCE_LOCK wine_password_setting)
endif()
