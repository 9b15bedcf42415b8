// The X11 backend on a server of the test's own, with a second connection
// playing the other clients (a preview host, someone grabbing the keyboard)
// and xdotool typing through the server. GoogleTest comes before Xlib,
// whose None macro it would not survive.
#ifdef JS_HAVE_X11
#include "x11_fixture.h"

#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using backendtest::Handle;
using backendtest::OfKind;

// The tests call the backend through this table; x11_Display and x11_WindowOf reach behind it
// where a test needs the connection itself or the X id of a window.
const ws_Backend& B = ws_x11Backend;

std::vector<ws_Event> Drain(int quietMs = 300)
{
    return backendtest::Drain(B, quietMs);
}

// Tests act on the backend through B and look at the result through other, the second connection,
// so what they check is what the server holds and not what the backend believes.
class X11Backend : public X11Fixture {
protected:
    // The default screen is what the literal sizes and positions in the tests count on, such as
    // 1023, 767 for the last pixel. The extra strings go to the server, for instance to switch off
    // shared memory.
    void Start(const std::string& screen = "1024x768x24", const std::vector<std::string>& extra = {})
    {
        StartX(screen, extra);
    }

    // A plain window of the other client's, mapped.
    Window ForeignWindow(int x, int y, int width, int height)
    {
        Window w = XCreateSimpleWindow(other, DefaultRootWindow(other), x, y, static_cast<unsigned>(width),
                                       static_cast<unsigned>(height), 0, 0, 0);
        XMapWindow(other, w);
        // The id is handed to the backend, which speaks over another connection, so the server
        // must have made the window before this returns.
        XSync(other, False);
        return w;
    }

    // Probes who holds the keyboard by trying to take it: GrabSuccess means it was free,
    // AlreadyGrabbed that another client has it. The probe gives back what it took, so a test can
    // call it again.
    int GrabKeyboardFromOther()
    {
        XSync(x11_Display(), False); // our requests first
        const int result = XGrabKeyboard(other, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync,
                                         CurrentTime);
        // When the grab failed this does nothing, as the server ignores an ungrab from a client
        // that does not hold the keyboard.
        XUngrabKeyboard(other, CurrentTime);
        XSync(other, False);
        return result;
    }
};

TEST_F(X11Backend, SaverWindowCoversTheScreenAndHoldsTheInput)
{
    Start();
    int width = 0, height = 0;
    B.screenSize(&width, &height);
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 768);

    const HWND saver = Handle(0x10001);
    ASSERT_TRUE(B.createWindow(saver, nullptr, 0, 0, 0, width, height, true, "kjhkygk"));
    B.showWindow(saver, true);
    const Window xid = x11_WindowOf(saver);
    ASSERT_NE(xid, 0u);
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(other, xid, &attributes));
    // Override-redirect keeps a window manager from placing, framing or resizing the window.
    EXPECT_TRUE(attributes.override_redirect);
    EXPECT_EQ(attributes.map_state, IsViewable);
    EXPECT_EQ(attributes.x, 0);
    EXPECT_EQ(attributes.y, 0);
    EXPECT_EQ(attributes.width, 1024);
    EXPECT_EQ(attributes.height, 768);
    // The second client is refused only while someone else holds the grab, and here that can only
    // be the backend's connection.
    EXPECT_EQ(GrabKeyboardFromOther(), AlreadyGrabbed);
    EXPECT_EQ(XGrabPointer(other, DefaultRootWindow(other), False, 0, GrabModeAsync, GrabModeAsync, None, None,
                           CurrentTime),
              AlreadyGrabbed);

    // Hiding the window gives the input back.
    B.showWindow(saver, false);
    EXPECT_EQ(GrabKeyboardFromOther(), GrabSuccess);
    B.destroyWindow(saver);
    EXPECT_EQ(x11_WindowOf(saver), 0u);
}

TEST_F(X11Backend, OnlyThePrimaryMonitorIsCovered)
{
    Start();
    // A second, primary monitor to the right of a 400-pixel-wide first one.
    XRRMonitorInfo* monitor = XRRAllocateMonitor(other, 0);
    // Allocated with room for no outputs, the monitor is just a named rectangle on the root window
    // and needs no hardware behind it.
    ASSERT_NE(monitor, nullptr);
    monitor->name = XInternAtom(other, "JS-PRIMARY", False);
    monitor->primary = True;
    monitor->x = 400;
    monitor->y = 100;
    monitor->width = 600;
    monitor->height = 500;
    monitor->mwidth = 160;
    monitor->mheight = 130;
    XRRSetMonitor(other, DefaultRootWindow(other), monitor);
    XFree(monitor);
    XSync(other, False);
    // Opened again, the backend meets the new monitor from its start, so this test does not depend
    // on a change being told while it runs.
    B.close();
    ASSERT_TRUE(B.open());

    int width = 0, height = 0;
    B.screenSize(&width, &height);
    EXPECT_EQ(width, 600);
    EXPECT_EQ(height, 500);
    const HWND saver = Handle(0x10001);
    ASSERT_TRUE(B.createWindow(saver, nullptr, 0, 0, 0, width, height, true, "kjhkygk"));
    B.showWindow(saver, true);
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(other, x11_WindowOf(saver), &attributes));
    // Created at 0, 0 in the backend's coordinates, the window lies at the primary monitor's
    // corner on the root window, which spans both monitors.
    EXPECT_EQ(attributes.x, 400);
    EXPECT_EQ(attributes.y, 100);
    EXPECT_EQ(attributes.width, 600);
    EXPECT_EQ(attributes.height, 500);
    // Screen coordinates start at the primary monitor's corner, as on Windows.
    ASSERT_TRUE(B.setCursorPos(10, 20));
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    // The warp went out on our connection and the query goes out on the other; without this the
    // query could overtake it.
    XSync(x11_Display(), False);
    XQueryPointer(other, DefaultRootWindow(other), &root, &child, &rx, &ry, &wx, &wy, &mask);
    // The monitor's corner plus the asked position: 400 + 10 and 100 + 20. Read back through the
    // backend, the corner is taken off again.
    EXPECT_EQ(rx, 410);
    EXPECT_EQ(ry, 120);
    POINT point{};
    ASSERT_TRUE(B.getCursorPos(&point));
    EXPECT_EQ(point.x, 10);
    EXPECT_EQ(point.y, 20);
}

TEST_F(X11Backend, GrabHeldElsewhereIsTakenOnceFreeWhileTheSaverRuns)
{
    Start();
    const std::string display = server->display();
    // Forks a process that grabs the keyboard over a connection of its own, reports through the
    // pipe whether it got it, and keeps it for holdMs. The caller gets the process id and must
    // reap it.
    auto holdKeyboard = [&display](int holdMs) {
        int ready[2];
        EXPECT_EQ(pipe(ready), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            // The child opens its own connection because one inherited through fork would share
            // its socket with the parent and mix up the requests of both.
            Display* d = XOpenDisplay(display.c_str());
            const int result = d ? XGrabKeyboard(d, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync,
                                                 CurrentTime)
                                 : -1;
            if (d) {
                XSync(d, False);
            }
            const char c = result == GrabSuccess ? 'y' : 'n';
            (void)!write(ready[1], &c, 1);
            usleep(static_cast<useconds_t>(holdMs) * 1000u);
            // Leaving by _exit skips the exit handlers and buffered output copied from the test
            // process. The socket closes with the process, and the server then drops the grab.
            _exit(0);
        }
        char c = 0;
        // Blocks until the child has tried its grab, so the keyboard is surely held before the
        // saver is shown.
        EXPECT_EQ(read(ready[0], &c, 1), 1);
        EXPECT_EQ(c, 'y');
        close(ready[0]);
        close(ready[1]);
        return pid;
    };

    // Released after a while: the saver, waiting for events, gets it, and
    // the focus with it.
    pid_t holder = holdKeyboard(1500);
    const HWND saver = Handle(0x10001);
    ASSERT_TRUE(B.createWindow(saver, nullptr, 0, 0, 0, 1024, 768, true, "kjhkygk"));
    B.showWindow(saver, true);
    // With WNOHANG, 0 means the child is still running: showWindow came back before the 1500 ms
    // were over, with the keyboard still held elsewhere.
    EXPECT_EQ(waitpid(holder, nullptr, WNOHANG), 0) << "showing the window waited for the grab";
    // Once the holder is reaped its connection is closed, and the drain that follows gives the
    // backend its chance to take the keyboard.
    waitpid(holder, nullptr, 0);
    Drain(300);
    EXPECT_EQ(GrabKeyboardFromOther(), AlreadyGrabbed);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(other, &focus, &revert);
    EXPECT_EQ(focus, x11_WindowOf(saver));
    B.destroyWindow(saver);

    // Never released: the saver goes on without it instead of hanging.
    holder = holdKeyboard(60000);
    const HWND second = Handle(0x10002);
    ASSERT_TRUE(B.createWindow(second, nullptr, 0, 0, 0, 1024, 768, true, "kjhkygk"));
    B.showWindow(second, true);
    Drain(300);
    EXPECT_EQ(waitpid(holder, nullptr, WNOHANG), 0) << "the holder must still hold the keyboard";
    // Killed and reaped here, or the holder would outlive the test for the rest of its minute.
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
}

struct TypedKey {
    const char* name; // as xdotool names it
    int vk;
};

TEST_F(X11Backend, KeysArriveAsVirtualKeyPressAndRelease)
{
    Start();
    const HWND saver = Handle(0x10001);
    ASSERT_TRUE(B.createWindow(saver, nullptr, 0, 0, 0, 1024, 768, true, "kjhkygk"));
    B.showWindow(saver, true);
    Drain(100);

    // (xdotool types the right-hand modifiers together with the left ones,
    // so those are left to the table's own test.)
    const TypedKey keys[] = {
        {"a", 'A'}, {"z", 'Z'}, {"5", '5'}, {"Left", VK_LEFT}, {"Up", VK_UP}, {"Right", VK_RIGHT},
        {"Down", VK_DOWN}, {"Shift_L", VK_SHIFT}, {"Control_L", VK_CONTROL}, {"Escape", VK_ESCAPE}, {"Return", VK_RETURN}, {"space", VK_SPACE},
        {"Tab", VK_TAB}, {"F1", VK_F1}, {"F10", VK_F10}, {"KP_Add", VK_ADD}, {"KP_Enter", VK_RETURN},
        {"Delete", VK_DELETE}, {"semicolon", 0xBA},
    };
    // One xdotool call types the whole table in order, so the place of an event tells which key it
    // belongs to.
    std::string command = "xdotool key --delay 15";
    for (const TypedKey& k : keys) {
        command += std::string(" ") + k.name;
    }
    ASSERT_EQ(RunShell(command), 0);
    const std::vector<ws_Event> events = OfKind(Drain(), {ws_Event::KeyDown, ws_Event::KeyUp});
    // Each key gives a press and a release and nothing more: 19 keys make 38 events, key i at 2 *
    // i and 2 * i + 1. KP_Enter, at index 16, is events 32 and 33.
    ASSERT_EQ(events.size(), 2 * std::size(keys));
    for (std::size_t i = 0; i < std::size(keys); ++i) {
        const ws_Event& down = events[2 * i];
        const ws_Event& up = events[2 * i + 1];
        EXPECT_EQ(down.kind, ws_Event::KeyDown) << keys[i].name;
        EXPECT_EQ(up.kind, ws_Event::KeyUp) << keys[i].name;
        // Different X keys may share one code: Return and KP_Enter both arrive as VK_RETURN, and
        // Shift_L as plain VK_SHIFT.
        EXPECT_EQ(down.vk, keys[i].vk) << keys[i].name;
        EXPECT_EQ(up.vk, keys[i].vk) << keys[i].name;
        EXPECT_FALSE(down.repeat) << keys[i].name;
        EXPECT_FALSE(down.alt) << keys[i].name;
        EXPECT_EQ(down.window, saver);
    }

    // Alt with a key: every event while Alt is down carries alt.
    ASSERT_EQ(RunShell("xdotool keydown alt keydown a keyup a keyup alt key a"), 0);
    const std::vector<ws_Event> alt = OfKind(Drain(), {ws_Event::KeyDown, ws_Event::KeyUp});
    // Alt's own press and release carry the flag too; only the a typed afterwards is without it. X
    // reports the modifiers as they were just before an event, so the state sent with alt's press
    // does not yet show alt.
    const struct {
        ws_Event::Kind kind;
        int vk;
        bool alt;
    } expected[] = {
        {ws_Event::KeyDown, VK_MENU, true}, {ws_Event::KeyDown, 'A', true}, {ws_Event::KeyUp, 'A', true},
        {ws_Event::KeyUp, VK_MENU, true},   {ws_Event::KeyDown, 'A', false}, {ws_Event::KeyUp, 'A', false},
    };
    ASSERT_EQ(alt.size(), std::size(expected));
    for (std::size_t i = 0; i < alt.size(); ++i) {
        EXPECT_EQ(alt[i].kind, expected[i].kind) << i;
        EXPECT_EQ(alt[i].vk, expected[i].vk) << i;
        EXPECT_EQ(alt[i].alt, expected[i].alt) << i;
    }
}

TEST_F(X11Backend, HeldKeyRepeatsPressesWithoutReleases)
{
    Start();
    const HWND saver = Handle(0x10001);
    ASSERT_TRUE(B.createWindow(saver, nullptr, 0, 0, 0, 1024, 768, true, "kjhkygk"));
    B.showWindow(saver, true);
    Drain(100);
    // Long enough for the server's auto-repeat to start (660 ms by default).
    ASSERT_EQ(RunShell("xdotool keydown a sleep 1.3 keyup a"), 0);
    // By default X sends each auto-repeat as a release and a press. The backend must fold these,
    // so that only the last event, from the real keyup, is a release.
    const std::vector<ws_Event> events = OfKind(Drain(), {ws_Event::KeyDown, ws_Event::KeyUp});
    ASSERT_GE(events.size(), 4u) << "no auto-repeat seen";
    EXPECT_EQ(events.front().kind, ws_Event::KeyDown);
    EXPECT_FALSE(events.front().repeat);
    // Runs over everything between the first press and the final release; with the least allowed
    // four events that is 1 and 2.
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
        EXPECT_EQ(events[i].kind, ws_Event::KeyDown) << i;
        EXPECT_TRUE(events[i].repeat) << i;
        EXPECT_EQ(events[i].vk, 'A');
    }
    EXPECT_EQ(events.back().kind, ws_Event::KeyUp);
    EXPECT_EQ(events.back().vk, 'A');
}

TEST_F(X11Backend, LosingTheKeyboardReleasesHeldKeys)
{
    Start();
    const HWND window = Handle(0x10001);
    // A plain window rather than a topmost one, so the keyboard is not grabbed and the other
    // client can move the focus away.
    ASSERT_TRUE(B.createWindow(window, nullptr, 0, 10, 10, 300, 200, false, "plain"));
    B.showWindow(window, true);
    const Window xid = x11_WindowOf(window);
    // The server refuses to focus a window that is not yet viewable, so our create and map must be
    // done before the other client asks.
    XSync(x11_Display(), False);
    Drain(100);
    XSetInputFocus(other, xid, RevertToParent, CurrentTime);
    XSync(other, False);
    ASSERT_EQ(RunShell("xdotool keydown a"), 0);
    Drain();

    const Window elsewhere = ForeignWindow(400, 400, 50, 50);
    XSetInputFocus(other, elsewhere, RevertToParent, CurrentTime);
    XSync(other, False);
    const std::vector<ws_Event> lost = Drain();
    ASSERT_EQ(OfKind(lost, {ws_Event::FocusLost}).size(), 1u);
    EXPECT_EQ(OfKind(lost, {ws_Event::FocusLost})[0].window, window);
    // This release goes to the window that now has the focus and ours does not see it. Unless the
    // backend forgot the key when the focus left, the next press would pass for a repeat.
    ASSERT_EQ(RunShell("xdotool keyup a"), 0);

    // Back with the keyboard, the next press of the key is a first press.
    XSetInputFocus(other, xid, RevertToParent, CurrentTime);
    XSync(other, False);
    ASSERT_EQ(RunShell("xdotool key a"), 0);
    const std::vector<ws_Event> again = OfKind(Drain(), {ws_Event::KeyDown});
    ASSERT_EQ(again.size(), 1u);
    EXPECT_FALSE(again[0].repeat);
}

TEST_F(X11Backend, PointerMovesButtonsAndCursorPosition)
{
    Start();
    const HWND saver = Handle(0x10001);
    ASSERT_TRUE(B.createWindow(saver, nullptr, 0, 0, 0, 1024, 768, true, "kjhkygk"));
    B.setCursorVisible(false);
    B.showWindow(saver, true);
    Drain(100);

    ASSERT_EQ(RunShell("xdotool mousemove 100 200"), 0);
    // One jump of the pointer may give several moves, so only the last one's position is checked.
    std::vector<ws_Event> moves = OfKind(Drain(), {ws_Event::MouseMove});
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves.back().x, 100);
    EXPECT_EQ(moves.back().y, 200);
    POINT point{};
    ASSERT_TRUE(B.getCursorPos(&point));
    EXPECT_EQ(point.x, 100);
    EXPECT_EQ(point.y, 200);

    // Left, right, middle; the wheel gives nothing.
    ASSERT_EQ(RunShell("xdotool click 1 click 3 click 2 click 4 click 5"), 0);
    const std::vector<ws_Event> buttons = OfKind(Drain(), {ws_Event::ButtonDown, ws_Event::ButtonUp});
    // X numbers the buttons 1 left, 2 middle, 3 right, while the backend counts left 0, right 1,
    // middle 2; clicks 1, 3, 2 therefore come out in rising order.
    const int expected[] = {0, 1, 2};
    // Three clicks of two events each. Wheel steps are buttons 4 and 5 in X, and would make it ten
    // if they were let through.
    ASSERT_EQ(buttons.size(), 6u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(buttons[2 * i].kind, ws_Event::ButtonDown);
        EXPECT_EQ(buttons[2 * i + 1].kind, ws_Event::ButtonUp);
        EXPECT_EQ(buttons[2 * i].button, expected[i]);
        EXPECT_EQ(buttons[2 * i].x, 100);
        EXPECT_EQ(buttons[2 * i].y, 200);
    }

    ASSERT_TRUE(B.setCursorPos(300, 400));
    ASSERT_TRUE(B.getCursorPos(&point));
    EXPECT_EQ(point.x, 300);
    EXPECT_EQ(point.y, 400);
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(other, DefaultRootWindow(other), &root, &child, &rx, &ry, &wx, &wy, &mask);
    EXPECT_EQ(rx, 300);
    EXPECT_EQ(ry, 400);
}

// While every move of the pointer reaches us (the saver's grab, or the
// pointer inside one of our windows) its position comes from the events
// and reading it asks the server nothing; out of our windows without a
// grab the server is asked, as nothing tells us where the pointer went.
TEST_F(X11Backend, CursorPositionComesFromEventsWithoutAskingTheServer)
{
    Start();
    Display* d = x11_Display();
    struct Spot {
        int x, y;
    };
    // Reads the position; how many requests that cost.
    auto read = [&](POINT* point) {
        // NextRequest is the serial number Xlib will give the next request, so the difference
        // counts what the call sent. Asking for it sends nothing itself.
        const unsigned long before = NextRequest(d);
        EXPECT_TRUE(B.getCursorPos(point));
        return NextRequest(d) - before;
    };
    const HWND saver = Handle(0x10001);
    ASSERT_TRUE(B.createWindow(saver, nullptr, 0, 0, 0, 1024, 768, true, "kjhkygk"));
    B.showWindow(saver, true);
    Drain(100);
    POINT point{};
    for (const Spot spot : {Spot{100, 200}, Spot{5, 6}, Spot{1023, 767}, Spot{512, 384}}) {
        SCOPED_TRACE(spot.x);
        ASSERT_EQ(RunShell("xdotool mousemove " + std::to_string(spot.x) + " " + std::to_string(spot.y)), 0);
        // The backend learns of the move by taking its event, so the events must be drained before
        // the position is read.
        Drain(150);
        EXPECT_EQ(read(&point), 0u);
        EXPECT_EQ(point.x, spot.x);
        EXPECT_EQ(point.y, spot.y);
        for (int i = 0; i < 50; ++i) {
            EXPECT_EQ(read(&point), 0u);
        }
    }
    // A warp of ours is where the pointer is at once, kept on the screen,
    // and the events that were on their way before it do not undo it.
    ASSERT_EQ(RunShell("xdotool mousemove 40 50 click 1"), 0);
    // The move to 40, 50 and the click are still waiting to be taken here, so the backend warps
    // with older events in its queue.
    ASSERT_TRUE(B.setCursorPos(300, 400));
    EXPECT_EQ(read(&point), 0u);
    EXPECT_EQ(point.x, 300);
    EXPECT_EQ(point.y, 400);
    ws_Event e{};
    ASSERT_TRUE(B.waitEvent(B.now() + 300, &e));
    // The old move is still delivered with its own place, 40, but the position read afterwards
    // must stay at the warp's 300, 400.
    EXPECT_EQ(e.kind, ws_Event::MouseMove);
    EXPECT_EQ(e.x, 40);
    EXPECT_EQ(read(&point), 0u);
    EXPECT_EQ(point.x, 300);
    EXPECT_EQ(point.y, 400);
    Drain(150);
    EXPECT_EQ(read(&point), 0u);
    EXPECT_EQ(point.x, 300);
    EXPECT_EQ(point.y, 400);
    ASSERT_TRUE(B.setCursorPos(5000, -20));
    Drain(150);
    EXPECT_EQ(read(&point), 0u);
    // Each axis is clamped by itself to the 1024x768 screen: 5000 becomes 1023 and -20 becomes 0.
    EXPECT_EQ(point.x, 1023);
    EXPECT_EQ(point.y, 0);
    // The saver's grab goes with it, and the rest of the test runs without one.
    B.destroyWindow(saver);
    Drain(100);

    // No grab: a plain window tells where the pointer is while it is inside.
    const HWND plain = Handle(0x10002);
    ASSERT_TRUE(B.createWindow(plain, nullptr, 0, 100, 100, 200, 200, false, "plain"));
    B.showWindow(plain, true);
    Drain(100);
    ASSERT_EQ(RunShell("xdotool mousemove 150 160"), 0);
    Drain(150);
    // The pointer has just come in from outside, so what this read costs is left open. Only after
    // the next move, made wholly inside, must reading be free.
    read(&point);
    ASSERT_EQ(RunShell("xdotool mousemove 170 180"), 0);
    Drain(150);
    EXPECT_EQ(read(&point), 0u);
    EXPECT_EQ(point.x, 170);
    EXPECT_EQ(point.y, 180);
    // Left: every read asks, and finds the pointer wherever it went.
    for (const Spot spot : {Spot{600, 610}, Spot{700, 10}}) {
        ASSERT_EQ(RunShell("xdotool mousemove " + std::to_string(spot.x) + " " + std::to_string(spot.y)), 0);
        Drain(150);
        // The plain window covers 100 to 299 on both axes, so both spots lie outside it and the
        // position has to come from the server.
        EXPECT_GT(read(&point), 0u);
        EXPECT_EQ(point.x, spot.x);
        EXPECT_EQ(point.y, spot.y);
    }
}

// What the server shows of a window, as 0x00RRGGBB.
std::uint32_t ShownPixel(Display* d, Window w, int x, int y)
{
    // Requests of two connections have no order between them.
    XSync(x11_Display(), False);
    XImage* image = XGetImage(d, w, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) {
        return 0xDEADBEEF;
    }
    const unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    Visual* v = DefaultVisual(d, DefaultScreen(d));
    // Widens one channel to 0..255, rounded to nearest. For a mask of 0xF800 the shift is 11 and
    // levels is 31, so a stored 16 gives (16 * 255 + 15) / 31 = 132; with eight bits a value comes
    // out unchanged. The mask must have a bit set, or the search for the shift would not end.
    auto channel = [pixel](unsigned long mask) {
        int shift = 0;
        while (!((mask >> shift) & 1u)) {
            ++shift;
        }
        const unsigned long levels = mask >> shift;
        return static_cast<std::uint32_t>((((pixel & mask) >> shift) * 255u + levels / 2) / levels);
    };
    return channel(v->red_mask) << 16 | channel(v->green_mask) << 8 | channel(v->blue_mask);
}

// Red follows x and the frame, green y, blue both, so a shifted or skewed picture shows up. At 10,
// 5 red is 70 in frame 0 and 120 in frame 1, a gap far beyond the widest tolerance used.
std::uint32_t Pattern(int x, int y, int frame)
{
    return static_cast<std::uint32_t>(((x * 7 + frame * 50) & 0xFF) << 16 | ((y * 5) & 0xFF) << 8 | ((x + y) & 0xFF));
}

// Compares channel by channel, so a difference in one cannot carry into the next; the top byte is
// ignored. 120 against 123 passes with tolerance 8 and fails with 0.
bool Near(std::uint32_t a, std::uint32_t b, int tolerance)
{
    for (int shift : {0, 8, 16}) {
        const int ca = static_cast<int>((a >> shift) & 0xFF);
        const int cb = static_cast<int>((b >> shift) & 0xFF);
        if (ca - cb > tolerance || cb - ca > tolerance) {
            return false;
        }
    }
    return true;
}

struct ServerCase {
    const char* what;
    const char* screen;
    std::vector<std::string> extra;
    int tolerance; // colour steps lost to the server's depth
};

// Shared memory, plain XPutImage, and a 16-bit visual that needs converting.
TEST_F(X11Backend, PresentedPixelsReachTheScreenOnEveryKindOfServer)
{
    const ServerCase cases[] = {
        {"shared memory", "640x480x24", {}, 0},
        {"no shared memory", "640x480x24", {"-extension", "MIT-SHM"}, 0},
        {"16-bit visual", "640x480x16", {}, 8},
    };
    for (const ServerCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a server started in its own way, so the fixture is taken down and
        // started again within the one test. The pointer to the old connection is cleared before
        // Start sets up the next.
        TearDown();
        other = nullptr;
        Start(c.screen, c.extra);
        // Makes sure the server is of the intended kind: shared memory must be missing exactly in
        // the case that switches it off, or that case would not test the plain put.
        EXPECT_EQ(XShmQueryExtension(other) == True, c.extra.empty());
        const HWND window = Handle(0x10001);
        const int width = 61, height = 37; // odd sizes catch pitch mistakes
        ASSERT_TRUE(B.createWindow(window, nullptr, 0, 5, 5, width, height, false, "pixels"));
        B.showWindow(window, true);
        Drain(100);

        gdi_Pixels pixels{};
        ASSERT_TRUE(B.windowPixels(window, &pixels));
        ASSERT_EQ(pixels.width, width);
        ASSERT_EQ(pixels.height, height);
        ASSERT_GE(pixels.pitch, width * 4);
        ASSERT_EQ(pixels.pitch % 4, 0);
        // Captures pixels by reference, so after each windowPixels call it draws into the buffer
        // just handed out. x1 and y1 are not drawn.
        auto fill = [&](int frame, int x0, int y0, int x1, int y1) {
            for (int y = y0; y < y1; ++y) {
                for (int x = x0; x < x1; ++x) {
                    // The pitch is in bytes and may be more than width * 4, so a row starts at y
                    // times a quarter of it, not at y * width.
                    pixels.bits[y * (pixels.pitch / 4) + x] = Pattern(x, y, frame);
                }
            }
        };
        fill(0, 0, 0, width, height);
        B.present(window, nullptr);
        const Window xid = x11_WindowOf(window);
        // Corners, edge middles and a point inside: a wrong pitch or a cut-off last row or column
        // shows at one of these nine.
        for (int y : {0, 17, height - 1}) {
            for (int x : {0, 30, width - 1}) {
                EXPECT_TRUE(Near(ShownPixel(other, xid, x, y), Pattern(x, y, 0), c.tolerance))
                    << x << "," << y << " shows " << std::hex << ShownPixel(other, xid, x, y);
            }
        }

        // A second frame drawn everywhere but presented only in part.
        ASSERT_TRUE(B.windowPixels(window, &pixels));
        fill(1, 0, 0, width, height);
        // Right and bottom are exclusive, so this covers x 10 to 19 and y 5 to 14.
        const RECT area{10, 5, 20, 15};
        B.present(window, &area);
        EXPECT_TRUE(Near(ShownPixel(other, xid, 10, 5), Pattern(10, 5, 1), c.tolerance));
        EXPECT_TRUE(Near(ShownPixel(other, xid, 19, 14), Pattern(19, 14, 1), c.tolerance));
        // One pixel outside the area on either side the screen must still show frame 0, though the
        // buffer already holds frame 1 there.
        EXPECT_TRUE(Near(ShownPixel(other, xid, 20, 14), Pattern(20, 14, 0), c.tolerance));
        EXPECT_TRUE(Near(ShownPixel(other, xid, 9, 5), Pattern(9, 5, 0), c.tolerance));

        // Resized, the buffer follows and still reaches the screen.
        B.resizeWindow(window, 80, 20);
        // The size has changed, so the buffer is asked for again instead of drawing through the
        // earlier pointer and pitch.
        ASSERT_TRUE(B.windowPixels(window, &pixels));
        ASSERT_EQ(pixels.width, 80);
        ASSERT_EQ(pixels.height, 20);
        fill(2, 0, 0, 80, 20);
        B.present(window, nullptr);
        EXPECT_TRUE(Near(ShownPixel(other, xid, 79, 19), Pattern(79, 19, 2), c.tolerance));
        B.destroyWindow(window);
    }
}

TEST_F(X11Backend, PreviewLivesInsideAForeignWindowAndFollowsIt)
{
    Start();
    const Window pane = ForeignWindow(30, 40, 200, 150);
    RECT rect{};
    ASSERT_TRUE(B.nativeWindowRect(pane, &rect));
    EXPECT_EQ(rect.left, 30);
    EXPECT_EQ(rect.top, 40);
    // The rectangle holds edges, not a size: 30 + 200 and 40 + 150.
    EXPECT_EQ(rect.right, 230);
    EXPECT_EQ(rect.bottom, 190);

    const HWND preview = Handle(0x10001);
    ASSERT_TRUE(B.createWindow(preview, nullptr, pane, 0, 0, 200, 150, false, "kjhkygk"));
    B.showWindow(preview, true);
    const Window xid = x11_WindowOf(preview);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    // The tree is asked for the parent alone, but Xlib also allocates the list of children, which
    // the caller must free when there is one.
    ASSERT_TRUE(XQueryTree(other, xid, &root, &parent, &children, &count));
    if (children) {
        XFree(children);
    }
    EXPECT_EQ(parent, pane);
    Drain(100);

    XResizeWindow(other, pane, 320, 240);
    XSync(other, False);
    std::vector<ws_Event> resized = OfKind(Drain(), {ws_Event::NativeResized});
    // The event names both sides: the foreign window that changed and our window inside it.
    ASSERT_EQ(resized.size(), 1u);
    EXPECT_EQ(resized[0].native, pane);
    EXPECT_EQ(resized[0].window, preview);
    EXPECT_EQ(resized[0].width, 320);
    EXPECT_EQ(resized[0].height, 240);
    // Moving without resizing is no resize.
    XMoveWindow(other, pane, 50, 50);
    XSync(other, False);
    // X reports moves and resizes with the same kind of event, so the backend has to compare sizes
    // to tell them apart.
    EXPECT_TRUE(OfKind(Drain(), {ws_Event::NativeResized}).empty());

    XDestroyWindow(other, pane);
    XSync(other, False);
    std::vector<ws_Event> gone = OfKind(Drain(), {ws_Event::NativeGone});
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0].native, pane);
    EXPECT_EQ(x11_WindowOf(preview), 0u) << "the server destroyed our child with its parent";
    // Cleaning up a window the server already destroyed is harmless.
    B.showWindow(preview, false);
    B.destroyWindow(preview);
    EXPECT_FALSE(B.nativeWindowRect(pane, &rect));
}

TEST_F(X11Backend, IdsThatAreNotWindowsAreRefused)
{
    Start();
    // An id that was once a real window, unlike the made-up numbers tried beside it.
    const Window stale = ForeignWindow(0, 0, 10, 10);
    XDestroyWindow(other, stale);
    XSync(other, False);
    RECT rect{};
    for (std::uintptr_t id : {std::uintptr_t{0}, std::uintptr_t{stale}, std::uintptr_t{0x1FFFFFFF},
                              std::uintptr_t{0xFFFFFFFFu}, std::uintptr_t{1234}}) {
        // Xlib's default handler ends the process on an error such as a bad window id, so a
        // refusal that comes back as false shows that the backend deals with the error itself.
        EXPECT_FALSE(B.nativeWindowRect(id, &rect)) << id;
        if (id != 0) { // 0 is no parent at all
            EXPECT_FALSE(B.createWindow(Handle(0x10001), nullptr, id, 0, 0, 10, 10, false, "kjhkygk")) << id;
        }
    }
    // The connection survived every refused request.
    int width = 0, height = 0;
    B.screenSize(&width, &height);
    EXPECT_TRUE(B.createWindow(Handle(0x10002), nullptr, 0, 0, 0, 10, 10, false, "alive"));
}

TEST_F(X11Backend, OtherInstancesAreFoundByClassAndTitle)
{
    Start();
    const HWND mine = Handle(0x10001);
    ASSERT_TRUE(B.createWindow(mine, nullptr, 0, 0, 0, 100, 100, true, "kjhkygk"));
    // Gives our own window the very class and title searched for below, so that it would be found
    // if the backend did not leave it out.
    B.windowClass(mine, "MERIDOVALE");
    // Our own windows are the window system's business, not foreign ones.
    EXPECT_EQ(B.findForeignTopLevel("MERIDOVALE", "kjhkygk"), 0u);

    // Another process's saver window, as the other client makes it.
    const Window theirs = ForeignWindow(0, 0, 100, 100);
    XClassHint hint{};
    // XClassHint takes pointers to writable characters, hence arrays and not string literals.
    char name[] = "jitterstrike";
    char className[] = "MERIDOVALE";
    hint.res_name = name;
    hint.res_class = className;
    XSetClassHint(other, theirs, &hint);
    XStoreName(other, theirs, "kjhkygk");
    XSync(other, False);
    // Two windows now match, and the answer must be the other client's. The two searches after it
    // change one of class and title at a time, as both have to fit.
    EXPECT_EQ(B.findForeignTopLevel("MERIDOVALE", "kjhkygk"), theirs);
    EXPECT_EQ(B.findForeignTopLevel("MERIDOVALE", "other"), 0u);
    EXPECT_EQ(B.findForeignTopLevel("OTHER", "kjhkygk"), 0u);
}

} // namespace
#endif
