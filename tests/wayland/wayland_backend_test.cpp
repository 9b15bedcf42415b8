// The Wayland backend on a sway of the test's own: outputs as monitors,
// host windows that follow the compositor's sizes and its close, keys from
// a virtual keyboard that comes and goes with each wtype call, our own key
// repeat, and buffers drawn only when the compositor is ready for them.
#ifdef JS_HAVE_WAYLAND
#include "tests/support/backend_fixture.h"

#include "platform/backends/wayland/internal.h"
#include "sway.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using backendtest::Handle;
using backendtest::OfKind;

const ws_Backend& B = ws_waylandBackend;

std::vector<ws_Event> Drain(int quietMs = 300)
{
    return backendtest::Drain(B, quietMs);
}

// Runs a command while the backend takes its events (a virtual keyboard
// must be bound while it exists), then drains what is left.
// meanwhile runs after afterMs, if given.
std::vector<ws_Event> WhileRunning(const std::string& command, const std::string& meanwhile = "", int afterMs = 0)
{
    const int pid = StartShell(command);
    const std::uint64_t at = B.now() + static_cast<std::uint64_t>(afterMs);
    bool done = meanwhile.empty();
    std::vector<ws_Event> events;
    ws_Event e{};
    while (!ShellDone(pid)) {
        if (!done && B.now() >= at) {
            done = true;
            EXPECT_EQ(RunShell(meanwhile), 0);
        }
        if (B.waitEvent(B.now() + 20, &e)) {
            events.push_back(e);
        }
    }
    for (const ws_Event& more : Drain(300)) {
        events.push_back(more);
    }
    return events;
}

class WaylandBackend : public backendtest::BackendFixture<Sway> {
protected:
    WaylandBackend() : BackendFixture(B) {}
    void Start()
    {
        ASSERT_NO_FATAL_FAILURE(StartServer());
        Drain(100);
    }
    // The saver's window, full screen and showing.
    HWND Saver()
    {
        int width = 0, height = 0;
        B.screenSize(&width, &height);
        const HWND saver = Handle(0x10001);
        EXPECT_TRUE(B.createWindow(saver, nullptr, 0, 0, 0, width, height, true, "kjhkygk"));
        B.showWindow(saver, true);
        Drain(200);
        // A surface is shown, and gets the keyboard, once it has a picture.
        Draw(saver, 0x000000u);
        Drain(200);
        return saver;
    }
    // One frame of one colour over the whole window.
    static void Draw(HWND window, std::uint32_t colour)
    {
        gdi_Pixels pixels{};
        ASSERT_TRUE(B.windowPixels(window, &pixels));
        for (int y = 0; y < pixels.height; ++y) {
            std::fill(pixels.bits + y * pixels.pitch / 4, pixels.bits + y * pixels.pitch / 4 + pixels.width, colour);
        }
        RECT all{0, 0, pixels.width, pixels.height};
        B.present(window, &all);
    }
};

TEST_F(WaylandBackend, OutputsAreTheMonitorsAndChangesAreTold)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_EQ(RunShell("swaymsg -q create_output && swaymsg -q output HEADLESS-1 position 0 0 && "
                       "swaymsg -q output HEADLESS-2 resolution 800x600 position 1280 0"), 0);
    const std::vector<ws_Event> events = Drain(500);
    EXPECT_FALSE(OfKind(events, ws_Event::DisplayChanged).empty());
    int width = 0, height = 0;
    B.screenSize(&width, &height);
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 720);
    RECT monitors[4] = {};
    ASSERT_EQ(B.monitors(monitors, 4), 2);
    EXPECT_EQ(monitors[0].left, 0);
    EXPECT_EQ(monitors[0].right, 1280);
    EXPECT_EQ(monitors[0].bottom, 720);
    EXPECT_EQ(monitors[1].left, 1280);
    EXPECT_EQ(monitors[1].top, 0);
    EXPECT_EQ(monitors[1].right, 2080);
    EXPECT_EQ(monitors[1].bottom, 600);
    // Fewer slots than monitors: the count is still the whole.
    EXPECT_EQ(B.monitors(monitors, 1), 2);
}

// The host covers the other outputs with topmost windows of its own: each
// goes full screen on the output under its centre, and the backend adds no
// surface of its own beside them.
TEST_F(WaylandBackend, TopmostWindowsGoFullScreenOnTheOutputUnderTheirCentre)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_EQ(RunShell("swaymsg -q create_output && swaymsg -q output HEADLESS-2 resolution 800x600 position 1280 0"), 0);
    Drain(300);
    const HWND saver = Saver();
    ASSERT_EQ(way_Find(saver)->kind, way_Kind::Fullscreen);
    ASSERT_NE(way_Find(saver)->output, nullptr);
    EXPECT_EQ(way_Find(saver)->output->connector, "HEADLESS-1");
    const HWND cover = Handle(0x10002);
    ASSERT_TRUE(B.createWindow(cover, nullptr, 0, 1280, 0, 800, 600, true, ""));
    B.windowNoActivate(cover);
    B.showWindow(cover, true);
    Drain(200);
    Draw(cover, 0x000000u);
    Drain(200);
    ASSERT_EQ(way_Find(cover)->kind, way_Kind::Fullscreen);
    ASSERT_NE(way_Find(cover)->output, nullptr);
    EXPECT_EQ(way_Find(cover)->output->connector, "HEADLESS-2");
    // Both on sway's overlay layer, above any window.
    EXPECT_NE(way_Find(saver)->surface.layerSurface, nullptr);
    EXPECT_NE(way_Find(cover)->surface.layerSurface, nullptr);
    EXPECT_TRUE(way_Find(cover)->surface.configured);
    // Neither holds off the compositor's idle actions.
    EXPECT_NE(RunShell("swaymsg -t get_tree | grep -q '\"inhibit_idle\": true'"), 0);
    B.destroyWindow(cover);
    B.destroyWindow(saver);
}

TEST_F(WaylandBackend, HostWindowFollowsTheCompositorAndItsClose)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_FALSE(B.nativeWindowRect(1234, nullptr));
    EXPECT_FALSE(B.createWindow(Handle(0x20001), nullptr, 1234, 0, 0, 320, 240, false, "kjhkygk"));
    const std::uintptr_t host = B.createHostWindow(640, 480, "jitterstrike");
    ASSERT_NE(host, 0u);
    RECT rect{};
    ASSERT_TRUE(B.nativeWindowRect(host, &rect));
    EXPECT_EQ(rect.right - rect.left, 640);
    const HWND child = Handle(0x20002);
    ASSERT_TRUE(B.createWindow(child, nullptr, host, 0, 0, 640, 480, false, "kjhkygk"));
    B.showWindow(child, true);
    Drain(200);
    Draw(child, 0x336699u);
    // sway tiles it over the whole output: the child hears the new size.
    std::vector<ws_Event> events = Drain(500);
    std::vector<ws_Event> resized = OfKind(events, ws_Event::NativeResized);
    ASSERT_FALSE(resized.empty());
    EXPECT_EQ(resized.back().native, host);
    EXPECT_EQ(resized.back().window, child);
    EXPECT_GT(resized.back().width, 640);
    ASSERT_TRUE(B.nativeWindowRect(host, &rect));
    EXPECT_EQ(rect.right, resized.back().width);
    B.resizeWindow(child, resized.back().width, resized.back().height);
    gdi_Pixels pixels{};
    ASSERT_TRUE(B.windowPixels(child, &pixels));
    EXPECT_EQ(pixels.width, resized.back().width);

    ASSERT_EQ(RunShell("swaymsg -q '[title=\"jitterstrike\"]' kill"), 0);
    events = Drain(500);
    const std::vector<ws_Event> gone = OfKind(events, ws_Event::NativeGone);
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0].native, host);
    B.destroyWindow(child);
    EXPECT_FALSE(B.nativeWindowRect(host, &rect));
}

TEST_F(WaylandBackend, KeysComeThroughEachNewKeyboardAndRepeatAtTheCompositorsRate)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const HWND saver = Saver();
    // Two calls, two keyboards, each with its own keymap.
    for (int round = 0; round < 2; ++round) {
        const std::vector<ws_Event> events = WhileRunning("wtype -s 100 -k Escape");
        const std::vector<ws_Event> downs = OfKind(events, ws_Event::KeyDown);
        const std::vector<ws_Event> ups = OfKind(events, ws_Event::KeyUp);
        ASSERT_EQ(downs.size(), 1u) << "round " << round;
        EXPECT_EQ(downs[0].vk, VK_ESCAPE);
        EXPECT_EQ(downs[0].window, saver);
        ASSERT_EQ(ups.size(), 1u);
        EXPECT_EQ(ups[0].vk, VK_ESCAPE);
        EXPECT_EQ(way_g.seat.keyboard, nullptr) << "the keyboard that went was kept";
    }
    // sway repeats at 25 a second after 600 ms.
    const std::vector<ws_Event> held = OfKind(WhileRunning("wtype -s 100 -P Left -s 1000 -p Left"), ws_Event::KeyDown);
    ASSERT_GE(held.size(), 5u);
    EXPECT_FALSE(held[0].repeat);
    for (std::size_t i = 1; i < held.size(); ++i) {
        EXPECT_TRUE(held[i].repeat);
        EXPECT_EQ(held[i].vk, VK_LEFT);
    }
    EXPECT_LE(held.size(), 14u);
    // A key still held when the keyboard leaves (another workspace comes)
    // is let go, and repeats no more.
    const std::vector<ws_Event> events =
        WhileRunning("wtype -s 100 -P a -s 1500 -p a", "swaymsg -q workspace 2", 400);
    ASSERT_EQ(OfKind(events, ws_Event::KeyDown).size(), 1u);
    EXPECT_EQ(OfKind(events, ws_Event::KeyDown)[0].vk, 'A');
    EXPECT_EQ(OfKind(events, ws_Event::FocusLost).size(), 1u);
    EXPECT_TRUE(OfKind(events, ws_Event::KeyUp).empty());
    B.destroyWindow(saver);
}

// What a buffer holds at (x, y).
std::uint32_t At(const way_Surface& s, const way_Buffer& b, int x, int y)
{
    return b.bits[static_cast<std::size_t>(y) * static_cast<std::size_t>(s.stride / 4) + static_cast<std::size_t>(x)];
}

const way_Buffer* Holding(const way_Surface& s, std::uint64_t frame)
{
    for (const way_Buffer& b : s.buffers) {
        if (b.content == frame) {
            return &b;
        }
    }
    return nullptr;
}

TEST_F(WaylandBackend, FramesWaitForTheCompositorAndBuffersAreKeptWhole)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const HWND saver = Saver();
    way_Surface& s = way_Find(saver)->surface;
    ASSERT_TRUE(s.configured);
    const std::uint64_t first = s.frames;
    // Frame after frame, each changing only a little square of its own:
    // a buffer the compositor still holds is never drawn into, and the one
    // drawn into is first brought up to date with only what changed since
    // its own frame.
    for (int frame = 0; frame < 12; ++frame) {
        gdi_Pixels pixels{};
        ASSERT_TRUE(B.windowPixels(saver, &pixels)) << "frame " << frame;
        const way_Buffer* drawn = nullptr;
        for (const way_Buffer& b : s.buffers) {
            if (b.bits == pixels.bits) {
                drawn = &b;
            }
        }
        ASSERT_NE(drawn, nullptr);
        EXPECT_FALSE(drawn->busy) << "a buffer the compositor holds was drawn into";
        const std::uint64_t copiedBefore = s.copiedPixels;
        const int x0 = 10 * frame;
        for (int y = 0; y < 10; ++y) {
            std::fill(pixels.bits + y * pixels.pitch / 4 + x0, pixels.bits + y * pixels.pitch / 4 + x0 + 10,
                      0x00FF00u + static_cast<unsigned>(frame));
        }
        RECT square{x0, 0, x0 + 10, 10};
        B.present(saver, &square);
        // The commit goes when the program waits; until the compositor
        // has shown it, the next frame is not drawn.
        ws_Event e{};
        B.waitEvent(B.now(), &e);
        EXPECT_NE(s.frame, nullptr);
        EXPECT_FALSE(B.windowPixels(saver, &pixels));
        EXPECT_LE(s.copiedPixels - copiedBefore, 100u * 3u) << "more was copied than the squares that changed";
        const way_Buffer* latest = Holding(s, s.frames);
        ASSERT_NE(latest, nullptr);
        for (int f = 0; f <= frame; ++f) {
            EXPECT_EQ(At(s, *latest, 10 * f + 5, 5), 0x00FF00u + static_cast<unsigned>(f)) << "frame " << frame;
        }
        EXPECT_EQ(At(s, *latest, 10 * frame + 5, 15), 0u);
        Drain(60);
    }
    EXPECT_EQ(s.frames - first, 12u);
    B.destroyWindow(saver);
}

TEST_F(WaylandBackend, ProtocolErrorIsReportedAndEndsEverything)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const HWND saver = Handle(0x30001);
    ASSERT_TRUE(B.createWindow(saver, nullptr, 0, 0, 0, 320, 240, false, "kjhkygk"));
    B.showWindow(saver, true);
    way_Surface& s = way_Find(saver)->surface;
    ASSERT_FALSE(s.configured);
    // A buffer before the first configure is a protocol error.
    wl_surface_attach(s.surface, s.buffers[0].buffer, 0, 0);
    wl_surface_commit(s.surface);
    testing::internal::CaptureStderr();
    const std::vector<ws_Event> events = Drain(500);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("protocol error"), std::string::npos) << said;
    EXPECT_NE(said.find("xdg_surface"), std::string::npos) << said;
    ASSERT_EQ(OfKind(events, ws_Event::CloseAll).size(), 1u);
    EXPECT_TRUE(way_g.gone);
    // Nothing more is sent, and nothing fails for it.
    gdi_Pixels pixels{};
    B.windowPixels(saver, &pixels);
    B.present(saver, nullptr);
    B.showWindow(saver, false);
    B.destroyWindow(saver);
    EXPECT_TRUE(Drain(50).empty());
}

} // namespace
#endif
