# The session bus for --idle (GNOME's idle time, inhibitions that players
# ask for): built when libsystemd's sd-bus is on the machine. Without it,
# or without a session bus at run time, the watcher has neither.
find_package(PkgConfig QUIET)
file(GLOB JS_DBUS_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/platform/backends/dbus/*.cpp)
set(JS_HAVE_SYSTEMD OFF)
if(PKG_CONFIG_FOUND AND JS_DBUS_SOURCES)
    pkg_check_modules(JS_SYSTEMD IMPORTED_TARGET libsystemd)
    if(JS_SYSTEMD_FOUND)
        set(JS_HAVE_SYSTEMD ON)
        target_sources(js_platform PRIVATE ${JS_DBUS_SOURCES})
        target_compile_definitions(js_platform PRIVATE JS_HAVE_SYSTEMD=1)
        find_package(Threads REQUIRED)
        target_link_libraries(js_platform PUBLIC PkgConfig::JS_SYSTEMD Threads::Threads)
    endif()
endif()
if(NOT JS_HAVE_SYSTEMD)
    message(STATUS "without libsystemd: --idle has no session-bus source or inhibitions")
endif()
