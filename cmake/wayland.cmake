# The Wayland backend: built when the client library, xkbcommon, fontconfig,
# FreeType, wayland-scanner and the protocol files are all on the machine.
# The protocol code is generated here from the XML the packages ship (and
# the one the tree holds).
find_package(PkgConfig QUIET)
find_program(JS_WAYLAND_SCANNER wayland-scanner)
find_package(PlasmaWaylandProtocols QUIET)
set(JS_HAVE_WAYLAND OFF)
file(GLOB JS_WAYLAND_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/platform/backends/wayland/*.cpp)
if(PKG_CONFIG_FOUND AND JS_WAYLAND_SCANNER AND JS_WAYLAND_SOURCES)
    pkg_check_modules(JS_WAYLAND_LIBS IMPORTED_TARGET wayland-client xkbcommon fontconfig freetype2)
    pkg_get_variable(JS_WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
    if(NOT PLASMA_WAYLAND_PROTOCOLS_DIR)
        set(PLASMA_WAYLAND_PROTOCOLS_DIR /usr/share/plasma-wayland-protocols)
    endif()
    set(protocols
        ${JS_WAYLAND_PROTOCOLS_DIR}/stable/xdg-shell/xdg-shell.xml
        ${JS_WAYLAND_PROTOCOLS_DIR}/stable/viewporter/viewporter.xml
        ${JS_WAYLAND_PROTOCOLS_DIR}/unstable/xdg-output/xdg-output-unstable-v1.xml
        ${JS_WAYLAND_PROTOCOLS_DIR}/unstable/xdg-decoration/xdg-decoration-unstable-v1.xml
        ${JS_WAYLAND_PROTOCOLS_DIR}/staging/ext-idle-notify/ext-idle-notify-v1.xml
        ${JS_WAYLAND_PROTOCOLS_DIR}/staging/xdg-activation/xdg-activation-v1.xml
        # No package ships this one: its interfaces are written in the tree.
        ${PROJECT_SOURCE_DIR}/platform/backends/wayland/protocols/wlr-layer-shell-unstable-v1.xml
        ${PLASMA_WAYLAND_PROTOCOLS_DIR}/idle.xml
        ${PLASMA_WAYLAND_PROTOCOLS_DIR}/kde-primary-output-v1.xml
        ${PLASMA_WAYLAND_PROTOCOLS_DIR}/kde-output-order-v1.xml)
    set(all_found ${JS_WAYLAND_LIBS_FOUND})
    foreach(xml ${protocols})
        if(NOT EXISTS ${xml})
            message(STATUS "wayland: ${xml} is missing")
            set(all_found OFF)
        endif()
    endforeach()
    if(all_found)
        set(out ${CMAKE_BINARY_DIR}/wayland-protocols)
        file(MAKE_DIRECTORY ${out})
        set(generated)
        foreach(xml ${protocols})
            get_filename_component(name ${xml} NAME_WE)
            add_custom_command(OUTPUT ${out}/${name}-client.h ${out}/${name}-protocol.c
                COMMAND ${JS_WAYLAND_SCANNER} client-header ${xml} ${out}/${name}-client.h
                COMMAND ${JS_WAYLAND_SCANNER} private-code ${xml} ${out}/${name}-protocol.c
                DEPENDS ${xml} VERBATIM)
            list(APPEND generated ${out}/${name}-protocol.c ${out}/${name}-client.h)
        endforeach()
        # Generated code is not ours: it gets no warnings of ours.
        add_library(js_wayland_protocols OBJECT ${generated})
        target_link_libraries(js_wayland_protocols PUBLIC PkgConfig::JS_WAYLAND_LIBS)
        target_sources(js_platform PRIVATE ${JS_WAYLAND_SOURCES} $<TARGET_OBJECTS:js_wayland_protocols>)
        add_dependencies(js_platform js_wayland_protocols)
        target_include_directories(js_platform PRIVATE ${out})
        target_compile_definitions(js_platform PRIVATE JS_HAVE_WAYLAND=1)
        target_link_libraries(js_platform PUBLIC PkgConfig::JS_WAYLAND_LIBS)
        set(JS_WAYLAND_PROTOCOL_INCLUDE ${out})
        set(JS_HAVE_WAYLAND ON)
        # Title bars where the compositor draws none (GNOME), and the
        # compositor's primary monitor over D-Bus; the backend works
        # without either.
        pkg_check_modules(JS_LIBDECOR IMPORTED_TARGET libdecor-0)
        if(JS_LIBDECOR_FOUND)
            target_compile_definitions(js_platform PRIVATE JS_HAVE_LIBDECOR=1)
            target_link_libraries(js_platform PUBLIC PkgConfig::JS_LIBDECOR)
        else()
            message(STATUS "wayland: no libdecor-0 (libdecor-0-dev): the settings box has no title bar where the compositor draws none")
        endif()
        pkg_check_modules(JS_SYSTEMD IMPORTED_TARGET libsystemd)
        if(JS_SYSTEMD_FOUND)
            target_compile_definitions(js_platform PRIVATE JS_HAVE_SDBUS=1)
            target_link_libraries(js_platform PUBLIC PkgConfig::JS_SYSTEMD)
        else()
            message(STATUS "wayland: no libsystemd (libsystemd-dev): mutter's primary monitor is not known")
        endif()
    endif()
endif()
if(NOT JS_HAVE_WAYLAND)
    message(STATUS "wayland backend not built (needs libwayland-dev, wayland-protocols, plasma-wayland-protocols, libxkbcommon-dev, fontconfig, FreeType)")
endif()
