# The installable forms, tested as a user gets them. The plain Linux tree
# makes the Debian package in the build tree and tests it unpacked; the
# Windows tree makes the installer and runs it under Wine in a prefix of
# its own, so installing into the system folder touches no other test.
set(JS_PACKAGE_OUT ${CMAKE_BINARY_DIR}/package)

if(NOT WIN32 AND NOT JS_SANITIZE AND TARGET jitterstrike)
    find_program(JS_DPKG_DEB dpkg-deb)
    find_program(JS_DPKG_SHLIBDEPS dpkg-shlibdeps)
    find_program(JS_PYTHON3 python3)
    if(JS_DPKG_DEB AND JS_DPKG_SHLIBDEPS AND JS_PYTHON3)
        execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE js_deb_arch OUTPUT_STRIP_TRAILING_WHITESPACE)
        set(js_deb ${JS_PACKAGE_OUT}/jitterstrike_${PROJECT_VERSION}_${js_deb_arch}.deb)
        add_test(NAME package_deb_build
            COMMAND ${PROJECT_SOURCE_DIR}/scripts/package deb --tree ${CMAKE_BINARY_DIR} --out ${JS_PACKAGE_OUT})
        set_tests_properties(package_deb_build PROPERTIES FIXTURES_SETUP package_deb TIMEOUT 120)
        set(cases contents metadata clean lintian manual licence data headless)
        find_program(JS_XVFB Xvfb)
        find_program(JS_XDOTOOL xdotool)
        if(X11_FOUND AND JS_X11_SOURCES AND JS_XVFB AND JS_XDOTOOL)
            list(APPEND cases x11-saver x11-configure)
        endif()
        foreach(case ${cases})
            js_add_test(NAME package_deb_${case} TIMEOUT 120
                COMMAND ${JS_PYTHON3} ${PROJECT_SOURCE_DIR}/tests/package/deb_test.py ${case} ${js_deb}
                        ${PROJECT_VERSION} ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR})
            set_tests_properties(package_deb_${case} PROPERTIES FIXTURES_REQUIRED package_deb)
        endforeach()
    else()
        message(STATUS "package tests need dpkg-deb, dpkg-shlibdeps and python3")
    endif()
endif()

if(WIN32 AND EXISTS ${PROJECT_SOURCE_DIR}/tools/wine-probe/CMakeLists.txt)
    find_program(JS_MAKENSIS makensis)
    if(JS_MAKENSIS)
        set(js_installer_env ${CMAKE_BINARY_DIR}/installer-env)
        add_test(NAME package_installer_build
            COMMAND ${PROJECT_SOURCE_DIR}/scripts/package installer --tree ${CMAKE_BINARY_DIR} --out ${JS_PACKAGE_OUT})
        set_tests_properties(package_installer_build PROPERTIES FIXTURES_SETUP package_installer TIMEOUT 120)
        add_test(NAME installer_env_start COMMAND ${PROJECT_SOURCE_DIR}/scripts/testenv start ${js_installer_env} wine)
        add_test(NAME installer_env_stop COMMAND ${PROJECT_SOURCE_DIR}/scripts/testenv stop ${js_installer_env})
        set_tests_properties(installer_env_start PROPERTIES FIXTURES_SETUP installer_env TIMEOUT 180)
        set_tests_properties(installer_env_stop PROPERTIES FIXTURES_CLEANUP installer_env)
        add_test(NAME package_installer
            COMMAND sh ${PROJECT_SOURCE_DIR}/tests/package/installer_test.sh ${JS_PACKAGE_OUT}/jitterstrike-setup.exe
                $<TARGET_FILE:jitterstrike> $<TARGET_FILE:wine-probe> ${PROJECT_VERSION})
        set_tests_properties(package_installer PROPERTIES
            ENVIRONMENT "JS_TESTENV=${js_installer_env}"
            FIXTURES_REQUIRED "package_installer;installer_env"
            TIMEOUT 300)
    else()
        message(STATUS "no makensis: no installer tests")
    endif()
endif()
