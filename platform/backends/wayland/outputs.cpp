// The Wayland backend's outputs: their modes and scales from wl_output, their
// layout from xdg-output, and the monitor list the window system sees.
#include "platform/w32/user.h"
#include "platform/backends/wayland/internal.h"

#include <algorithm>

namespace {

// Keeps one record for each wl_output and turns the records into a screen layout in pixels.
// Listener callbacks fill in mode, scale, transform, connector and logical layout as events
// arrive; the geometry functions compute from those fields on each call, so a rectangle holds only
// until an event changes them or the primary. way_Primary anchors the layout, its top left being
// the origin. Outputs without a current mode are passed over when choosing the primary, finding a
// point or listing monitors. Records sit behind unique_ptr because listeners and windows keep raw
// pointers to them.
way_Output* OutputOf(void* data)
{
    return static_cast<way_Output*>(data);
}

bool Rotated(const way_Output& o)
{
    // 90 and 270 degrees, plain or flipped, swap width and height.
    return (o.transform & 1) != 0;
}

void OnGeometry(void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t, std::int32_t,
                const char*, const char*, std::int32_t transform)
{
    way_Output* o = OutputOf(data);
    o->x = x;
    o->y = y;
    o->transform = transform;
}

void OnMode(void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height, std::int32_t)
{
    // A compositor may announce modes that are not in use; those must not overwrite the current
    // one.
    if (flags & WL_OUTPUT_MODE_CURRENT) {
        way_Output* o = OutputOf(data);
        o->modeWidth = width;
        o->modeHeight = height;
    }
}

void OnDone(void* data, wl_output*)
{
    OutputOf(data)->done = true;
    way_g.outputsChanged = true;
}

void OnScale(void* data, wl_output*, std::int32_t factor)
{
    // At least 1, since the logical size is found by dividing by it.
    OutputOf(data)->scale = std::max(factor, 1);
}

void OnName(void* data, wl_output*, const char* name)
{
    // Fills only an empty connector, while OnXdgName always overwrites, so xdg-output's name wins
    // whichever comes first.
    if (OutputOf(data)->connector.empty()) {
        OutputOf(data)->connector = name ? name : "";
    }
}

void OnDescription(void*, wl_output*, const char*) {}

// The slots follow the protocol's event order. Name and description arrive from version 4, the
// highest way_BindOutput asks for, so a higher cap there would need any newer events handled here.
const wl_output_listener kOutputListener = {OnGeometry, OnMode, OnDone, OnScale, OnName, OnDescription};

void OnLogicalPosition(void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y)
{
    way_Output* o = OutputOf(data);
    o->logicalX = x;
    o->logicalY = y;
    // Position and size arrive as separate events and either sets this, so the size getters also
    // check for a positive size.
    o->haveLogical = true;
}

void OnLogicalSize(void* data, zxdg_output_v1*, std::int32_t width, std::int32_t height)
{
    way_Output* o = OutputOf(data);
    o->logicalWidth = width;
    o->logicalHeight = height;
    o->haveLogical = true;
}

void OnXdgDone(void*, zxdg_output_v1*)
{
    way_g.outputsChanged = true;
}

void OnXdgName(void* data, zxdg_output_v1*, const char* name)
{
    OutputOf(data)->connector = name ? name : "";
}

void OnXdgDescription(void*, zxdg_output_v1*, const char*) {}

const zxdg_output_v1_listener kXdgOutputListener = {OnLogicalPosition, OnLogicalSize, OnXdgDone, OnXdgName,
                                                    OnXdgDescription};

// Runs both when an output is bound and when the manager appears, as the globals can come in
// either order. The xdgOutput check keeps the second call from making another.
void BindXdg(way_Output& o)
{
    if (way_g.outputManager && !o.xdgOutput) {
        o.xdgOutput = zxdg_output_manager_v1_get_xdg_output(way_g.outputManager, o.output);
        zxdg_output_v1_add_listener(o.xdgOutput, &kXdgOutputListener, &o);
    }
}

// Leaves the pointers in the record as they are, so callers drop the record right afterwards.
void Destroy(way_Output& o)
{
    if (o.xdgOutput) {
        zxdg_output_v1_destroy(o.xdgOutput);
    }
    if (o.output) {
        // The release request exists only from version 3; older outputs can only have their proxy
        // destroyed on our side.
        if (wl_output_get_version(o.output) >= 3) {
            wl_output_release(o.output);
        } else {
            wl_output_destroy(o.output);
        }
    }
}

bool Usable(const way_Output& o)
{
    return o.modeWidth > 0 && o.modeHeight > 0;
}

} // namespace

int way_PixelWidth(const way_Output& o)
{
    // A 1920x1080 mode with transform 1 or 3 is 1080 wide and 1920 high; with 0 or 2 it stays as
    // it is.
    return Rotated(o) ? o.modeHeight : o.modeWidth;
}

int way_PixelHeight(const way_Output& o)
{
    return Rotated(o) ? o.modeWidth : o.modeHeight;
}

int way_LogicalX(const way_Output& o)
{
    return o.haveLogical ? o.logicalX : o.x;
}

int way_LogicalY(const way_Output& o)
{
    return o.haveLogical ? o.logicalY : o.y;
}

int way_LogicalWidth(const way_Output& o)
{
    // Before a logical size arrives, the pixel size divided by the integer scale stands in: 3840
    // at scale 2 gives 1920.
    if (o.haveLogical && o.logicalWidth > 0) {
        return o.logicalWidth;
    }
    return way_PixelWidth(o) / std::max(o.scale, 1);
}

int way_LogicalHeight(const way_Output& o)
{
    if (o.haveLogical && o.logicalHeight > 0) {
        return o.logicalHeight;
    }
    return way_PixelHeight(o) / std::max(o.scale, 1);
}

way_Output* way_Primary()
{
    // A named output that is absent or has no mode yet falls through to the second loop. Null
    // means that no output has a mode.
    for (auto& o : way_g.outputs) {
        if (!way_g.primaryName.empty() && o->connector == way_g.primaryName && Usable(*o)) {
            return o.get();
        }
    }
    for (auto& o : way_g.outputs) {
        if (Usable(*o)) {
            return o.get();
        }
    }
    return nullptr;
}

RECT way_ScreenRect(const way_Output& o)
{
    const way_Output* primary = way_Primary();
    RECT r{0, 0, way_PixelWidth(o), way_PixelHeight(o)};
    if (primary && primary != &o) {
        // Logical offsets from the primary, in the primary's pixels.
        const int lw = std::max(way_LogicalWidth(*primary), 1);
        const int lh = std::max(way_LogicalHeight(*primary), 1);
        // For a primary 3840 pixels wide and 1920 logical, an output at logical 1920 to its right
        // starts at 1920 * 3840 / 1920 = 3840. Outputs to the left or above get negative
        // coordinates.
        const long dx = static_cast<long>(way_LogicalX(o) - way_LogicalX(*primary)) * way_PixelWidth(*primary) / lw;
        const long dy = static_cast<long>(way_LogicalY(o) - way_LogicalY(*primary)) * way_PixelHeight(*primary) / lh;
        r.left = static_cast<LONG>(dx);
        r.top = static_cast<LONG>(dy);
        r.right = r.left + way_PixelWidth(o);
        r.bottom = r.top + way_PixelHeight(o);
    }
    return r;
}

way_Output* way_OutputAt(int x, int y)
{
    for (auto& o : way_g.outputs) {
        if (!Usable(*o)) {
            continue;
        }
        const RECT r = way_ScreenRect(*o);
        // Right and bottom edges are exclusive, so a point on a shared edge belongs to the output
        // that starts there. Where rectangles overlap, the earlier output wins.
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) {
            return o.get();
        }
    }
    return way_Primary();
}

void way_BindOutput(std::uint32_t name, std::uint32_t version)
{
    auto o = std::make_unique<way_Output>();
    o->name = name;
    o->output = static_cast<wl_output*>(
        wl_registry_bind(way_g.registry, name, &wl_output_interface, std::min(version, 4u)));
    // The listener keeps the record's address, which stays the same when the unique_ptr moves into
    // the vector.
    wl_output_add_listener(o->output, &kOutputListener, o.get());
    BindXdg(*o);
    way_g.outputs.push_back(std::move(o));
}

void way_BindXdgOutputs()
{
    for (auto& o : way_g.outputs) {
        BindXdg(*o);
    }
}

void way_ForgetOutput(std::uint32_t name)
{
    auto it = std::find_if(way_g.outputs.begin(), way_g.outputs.end(),
                           [name](const std::unique_ptr<way_Output>& o) { return o->name == name; });
    // A name that belongs to no output changes nothing.
    if (it == way_g.outputs.end()) {
        return;
    }
    // Windows covering this output must let go of it before erase frees the record.
    for (auto& w : way_g.windows) {
        if (w->output == it->get()) {
            w->output = nullptr;
        }
    }
    Destroy(**it);
    way_g.outputs.erase(it);
    way_g.outputsChanged = true;
}

void way_DestroyOutputs()
{
    for (auto& o : way_g.outputs) {
        Destroy(*o);
    }
    way_g.outputs.clear();
}

// Gives 0 by 0 while no output has a mode.
void WayScreenSize(int* width, int* height)
{
    const way_Output* primary = way_Primary();
    *width = primary ? way_PixelWidth(*primary) : 0;
    *height = primary ? way_PixelHeight(*primary) : 0;
}

// Puts the primary first and returns how many monitors there are, not how many were written: three
// outputs with capacity 2 fill two entries and return 3. A null out just counts.
int WayMonitors(RECT* out, int capacity)
{
    int count = 0;
    const way_Output* primary = way_Primary();
    if (primary) {
        if (out && capacity > 0) {
            out[0] = way_ScreenRect(*primary);
        }
        count = 1;
    }
    for (auto& o : way_g.outputs) {
        if (o.get() == primary || !Usable(*o)) {
            continue;
        }
        if (out && count < capacity) {
            out[count] = way_ScreenRect(*o);
        }
        ++count;
    }
    return count;
}
