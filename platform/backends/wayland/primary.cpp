// Which output is the primary one, where the compositor says: KDE by its
// output order (the first is the primary; 5.27 on) or its older
// primary-output protocol, mutter over D-Bus (the primary logical monitor
// of org.gnome.Mutter.DisplayConfig). Elsewhere the first output announced
// with a mode is taken (outputs.cpp).
#include "platform/backends/wayland/internal.h"
#include "platform/user/window_system.h"

#ifdef JS_HAVE_SDBUS
#include <systemd/sd-bus.h>
#endif

#include <algorithm>
#include <string>

namespace {

void OnPrimaryOutput(void*, kde_primary_output_v1*, const char* name)
{
    way_g.primaryName = name ? name : "";
    way_g.outputsChanged = true;
    ws_Trace("wayland primary %s (kde)", way_g.primaryName.c_str());
}
const kde_primary_output_v1_listener kPrimaryListener = {OnPrimaryOutput};

// A list of names, most important first, closed by done.
std::string orderFirst;
bool orderOpen = false;

void OnOrderOutput(void*, kde_output_order_v1*, const char* name)
{
    if (!orderOpen) {
        orderOpen = true;
        orderFirst = name ? name : "";
    }
}

void OnOrderDone(void*, kde_output_order_v1*)
{
    orderOpen = false;
    if (orderFirst != way_g.primaryName) {
        way_g.primaryName = orderFirst;
        way_g.outputsChanged = true;
        ws_Trace("wayland primary %s (kde order)", way_g.primaryName.c_str());
    }
}
const kde_output_order_v1_listener kOrderListener = {OnOrderOutput, OnOrderDone};

#ifdef JS_HAVE_SDBUS
// The connector of the primary logical monitor in a GetCurrentState reply,
// or "" when none is marked.
std::string PrimaryConnector(sd_bus_message* reply)
{
    std::string found;
    std::uint32_t serial = 0;
    if (sd_bus_message_read(reply, "u", &serial) < 0 || sd_bus_message_skip(reply, "a((ssss)a(siiddada{sv})a{sv})") < 0 ||
        sd_bus_message_enter_container(reply, 'a', "(iiduba(ssss)a{sv})") < 0) {
        return found;
    }
    while (sd_bus_message_enter_container(reply, 'r', "iiduba(ssss)a{sv}") > 0) {
        std::int32_t x = 0, y = 0;
        double scale = 1;
        std::uint32_t transform = 0;
        int primary = 0;
        if (sd_bus_message_read(reply, "iidub", &x, &y, &scale, &transform, &primary) < 0 ||
            sd_bus_message_enter_container(reply, 'a', "(ssss)") < 0) {
            return found;
        }
        while (sd_bus_message_enter_container(reply, 'r', "ssss") > 0) {
            const char* connector = nullptr;
            const char* vendor = nullptr;
            const char* product = nullptr;
            const char* serialText = nullptr;
            if (sd_bus_message_read(reply, "ssss", &connector, &vendor, &product, &serialText) < 0) {
                return found;
            }
            // A mirrored logical monitor: its first monitor stands for it.
            if (primary && found.empty() && connector) {
                found = connector;
            }
            sd_bus_message_exit_container(reply);
        }
        sd_bus_message_exit_container(reply);
        if (sd_bus_message_skip(reply, "a{sv}") < 0 || sd_bus_message_exit_container(reply) < 0) {
            return found;
        }
    }
    return found;
}
#endif

} // namespace

void way_BindPrimaryOutput(std::uint32_t name, std::uint32_t version)
{
    way_g.primaryOutput = static_cast<kde_primary_output_v1*>(
        wl_registry_bind(way_g.registry, name, &kde_primary_output_v1_interface, std::min(version, 2u)));
    kde_primary_output_v1_add_listener(way_g.primaryOutput, &kPrimaryListener, nullptr);
}

void way_BindOutputOrder(std::uint32_t name)
{
    orderOpen = false;
    orderFirst.clear();
    way_g.outputOrder = static_cast<kde_output_order_v1*>(
        wl_registry_bind(way_g.registry, name, &kde_output_order_v1_interface, 1));
    kde_output_order_v1_add_listener(way_g.outputOrder, &kOrderListener, nullptr);
}

void way_DestroyPrimaryOutput()
{
    if (way_g.outputOrder) {
        kde_output_order_v1_destroy(way_g.outputOrder);
        way_g.outputOrder = nullptr;
    }
    if (!way_g.primaryOutput) {
        return;
    }
    if (kde_primary_output_v1_get_version(way_g.primaryOutput) >= 2) {
        kde_primary_output_v1_destroy(way_g.primaryOutput);
    } else {
        wl_proxy_destroy(reinterpret_cast<wl_proxy*>(way_g.primaryOutput));
    }
    way_g.primaryOutput = nullptr;
}

void way_AskMutterPrimary()
{
#ifdef JS_HAVE_SDBUS
    // The session's bus (DBUS_SESSION_BUS_ADDRESS, else the runtime
    // folder's): without one this fails at once.
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) {
        return;
    }
    sd_bus_set_method_call_timeout(bus, 2000000);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    if (sd_bus_call_method(bus, "org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
                           "org.gnome.Mutter.DisplayConfig", "GetCurrentState", &error, &reply, "") >= 0) {
        const std::string connector = PrimaryConnector(reply);
        if (!connector.empty()) {
            way_g.primaryName = connector;
            ws_Trace("wayland primary %s (mutter)", connector.c_str());
        }
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
#endif
}
