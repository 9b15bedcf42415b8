# What `cmake --install` lays out for the Linux build, under the usual
# paths of a prefix (scripts/package makes the Debian package from it):
#   bin/jitterstrike, bin/jitterstrike-render
#   libexec/xscreensaver/jitterstrike     -> ../../bin/jitterstrike, where the
#                                            X screen-saver daemon looks
#   share/xscreensaver/config/jitterstrike.xml
#   share/applications/screensavers/jitterstrike.desktop
#   share/icons/hicolor/32x32/apps/jitterstrike.png
#   share/man/man6/jitterstrike.6, share/man/man1/jitterstrike-render.1
#   share/doc/jitterstrike/copyright (the package adds its changelog)
#   share/doc/jitterstrike/examples/jitterstrike-idle.desktop
include(GNUInstallDirs)
set(JS_LINUX_RESOURCES ${PROJECT_SOURCE_DIR}/resources/linux)
set(JS_GENERATED ${PROJECT_BINARY_DIR}/resources)

install(TARGETS jitterstrike RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET jitterstrike-render)
    install(TARGETS jitterstrike-render RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# One program, two names: a link rather than a copy, relative so that the
# tree can be moved (and unpacked anywhere) as a whole. The prefix is the
# one of the install run (--prefix), so the link is made then.
string(CONFIGURE [[
    set(js_bin "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/@CMAKE_INSTALL_BINDIR@")
    set(js_hacks "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/@CMAKE_INSTALL_LIBEXECDIR@/xscreensaver")
    file(MAKE_DIRECTORY "${js_hacks}")
    file(RELATIVE_PATH js_target "${js_hacks}" "${js_bin}/jitterstrike")
    message(STATUS "Installing: ${js_hacks}/jitterstrike -> ${js_target}")
    file(REMOVE "${js_hacks}/jitterstrike")
    file(CREATE_LINK "${js_target}" "${js_hacks}/jitterstrike" SYMBOLIC)
]] js_link_code @ONLY)
install(CODE "${js_link_code}")

install(FILES ${JS_LINUX_RESOURCES}/jitterstrike.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/xscreensaver/config)
install(FILES ${JS_LINUX_RESOURCES}/jitterstrike.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications/screensavers)
install(FILES ${JS_LINUX_RESOURCES}/jitterstrike-idle.desktop DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES ${JS_LINUX_RESOURCES}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The manual pages carry the version.
configure_file(${JS_LINUX_RESOURCES}/jitterstrike.6.in ${JS_GENERATED}/jitterstrike.6 @ONLY)
configure_file(${JS_LINUX_RESOURCES}/jitterstrike-render.1.in ${JS_GENERATED}/jitterstrike-render.1 @ONLY)
install(FILES ${JS_GENERATED}/jitterstrike.6 DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
if(TARGET jitterstrike-render)
    install(FILES ${JS_GENERATED}/jitterstrike-render.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# The icon: the same picture as the Windows icon, drawn by the same script.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
add_custom_command(OUTPUT ${JS_GENERATED}/jitterstrike.png
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/resources/make_icon.py --png ${JS_GENERATED}/jitterstrike.png
    DEPENDS ${PROJECT_SOURCE_DIR}/resources/make_icon.py
    COMMENT "Drawing the icon")
add_custom_target(js_icon ALL DEPENDS ${JS_GENERATED}/jitterstrike.png)
install(FILES ${JS_GENERATED}/jitterstrike.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps)
