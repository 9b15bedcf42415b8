// The message box on a server of the test's own. A child process plays the
// user: it finds the box by its title, reads the box's properties back and
// closes it one way or another, while the test waits inside the box.
#ifdef JS_HAVE_X11
#include <gtest/gtest.h>

#include "platform/win32.h"
#include "platform/user/backend.h"
#include "platform/backends/x11/internal.h"
#include "ext_records.h"
#include "xvfb.h"

#include <X11/Xatom.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

const char kCaption[] = "設定";
const char kText[] = "そんなものないよ!!";

std::string Property(Display* d, Window w, const char* name)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string value;
    if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 4096, False, AnyPropertyType, &type, &format,
                           &count, &after, &data) == Success && data) {
        // Xlib hands 32-bit items over as longs.
        const std::size_t itemSize = format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
        value.assign(reinterpret_cast<char*>(data), count * itemSize);
        XFree(data);
    }
    return value;
}

Window FindByTitle(Display* d, Window under, const std::string& title)
{
    if (Property(d, under, "_NET_WM_NAME") == title) {
        return under;
    }
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(d, under, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !found; ++i) {
            found = FindByTitle(d, children[i], title);
        }
        if (children) {
            XFree(children);
        }
    }
    return found;
}

// What the user saw, and whether the action alone closed the box.
struct Seen {
    std::string title, wmName, text, type;
    int width = 0, height = 0;
    bool closedByAction = false;
};

// The user, in a child process with a connection of its own. Writes what it
// saw to fd, one field a line.
[[noreturn]] void PlayUser(const std::string& display, const std::string& action, int fd)
{
    auto emit = [fd](const std::string& line) { (void)!write(fd, (line + "\n").data(), line.size() + 1); };
    Display* d = XOpenDisplay(display.c_str());
    Window box = 0;
    for (int i = 0; d && i < 500 && !box; ++i) {
        box = FindByTitle(d, DefaultRootWindow(d), kCaption);
        if (!box) {
            usleep(20000);
        }
    }
    if (!box) {
        // The box is somewhere without our title: every top-level window on
        // this server is the test's, and destroying them lets the test go on
        // and fail instead of waiting inside the box for ever.
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (d && XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
            for (unsigned i = 0; i < count; ++i) {
                XDestroyWindow(d, children[i]);
            }
            if (children) {
                XFree(children);
            }
            XSync(d, False);
        }
        _exit(1);
    }
    XWindowAttributes attributes{};
    XGetWindowAttributes(d, box, &attributes);
    for (int i = 0; i < 250 && attributes.map_state != IsViewable; ++i) {
        usleep(20000);
        XGetWindowAttributes(d, box, &attributes);
    }
    emit(Property(d, box, "_NET_WM_NAME"));
    XTextProperty wmName{};
    char** names = nullptr;
    int nameCount = 0;
    if (XGetWMName(d, box, &wmName) && Xutf8TextPropertyToTextList(d, &wmName, &names, &nameCount) == Success &&
        nameCount == 1) {
        emit(names[0]);
    } else {
        emit("");
    }
    if (names) {
        XFreeStringList(names);
    }
    if (wmName.value) {
        XFree(wmName.value);
    }
    emit(Property(d, box, "_JITTERSTRIKE_TEXT"));
    const std::string typeValue = Property(d, box, "_NET_WM_WINDOW_TYPE");
    Atom type = 0;
    if (typeValue.size() >= sizeof(long)) {
        long item = 0;
        std::memcpy(&item, typeValue.data(), sizeof item);
        type = static_cast<Atom>(item);
    }
    char* typeName = type ? XGetAtomName(d, type) : nullptr;
    emit(typeName ? typeName : "");
    if (typeName) {
        XFree(typeName);
    }
    emit(std::to_string(attributes.width) + " " + std::to_string(attributes.height));

    const std::string id = std::to_string(box);
    std::string command;
    if (action == "click") {
        int x = 0, y = 0;
        Window child = 0;
        // The OK button sits centred at the bottom, 20 pixels in.
        XTranslateCoordinates(d, box, DefaultRootWindow(d), attributes.width / 2, attributes.height - 20 - 14, &x,
                              &y, &child);
        command = "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1";
    } else {
        command = "xdotool windowfocus --sync " + id + " key " + action;
    }
    RunShell(command);
    bool closed = false;
    for (int i = 0; i < 100 && !closed; ++i) {
        usleep(20000);
        closed = FindByTitle(d, DefaultRootWindow(d), kCaption) == 0;
    }
    emit(closed ? "closed" : "open");
    if (!closed) {
        XDestroyWindow(d, box); // so the test does not hang
    }
    XCloseDisplay(d);
    _exit(0);
}

Seen ShowBoxAndClose(const std::string& display, const std::string& action, int* result)
{
    int fds[2];
    Seen seen;
    if (pipe(fds) != 0) {
        return seen;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        PlayUser(display, action, fds[1]);
    }
    close(fds[1]);
    *result = ws_x11Backend.messageBox(nullptr, kText, kCaption);
    std::string all;
    char buffer[256];
    ssize_t n = 0;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) {
        all.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    std::string lines[6];
    std::size_t start = 0;
    for (std::string& line : lines) {
        const std::size_t end = all.find('\n', start);
        if (end == std::string::npos) {
            break;
        }
        line = all.substr(start, end - start);
        start = end + 1;
    }
    seen.title = lines[0];
    seen.wmName = lines[1];
    seen.text = lines[2];
    seen.type = lines[3];
    std::sscanf(lines[4].c_str(), "%d %d", &seen.width, &seen.height);
    seen.closedByAction = lines[5] == "closed";
    return seen;
}

TEST(X11MessageBox, ShowsCaptionAndTextAndClosesWithEachWayOut)
{
    for (const char* action : {"Return", "Escape", "space", "click"}) {
        SCOPED_TRACE(action);
        Xvfb server;
        ASSERT_TRUE(server.running());
        ASSERT_TRUE(ws_x11Backend.open());
        int result = 0;
        const Seen seen = ShowBoxAndClose(server.display(), action, &result);
        EXPECT_EQ(result, IDOK);
        EXPECT_EQ(seen.title, kCaption);
        EXPECT_EQ(seen.wmName, kCaption);
        EXPECT_EQ(seen.text, kText);
        EXPECT_EQ(seen.type, "_NET_WM_WINDOW_TYPE_DIALOG");
        EXPECT_GT(seen.width, 100);
        EXPECT_LT(seen.width, 600);
        EXPECT_GT(seen.height, 60);
        EXPECT_TRUE(seen.closedByAction);
        ws_x11Backend.close();
    }
}

TEST(X11MessageBox, OtherKeysLeaveItOpen)
{
    Xvfb server;
    ASSERT_TRUE(server.running());
    ASSERT_TRUE(ws_x11Backend.open());
    int result = 0;
    // The user types a letter and a digit; the box stays until destroyed.
    const Seen seen = ShowBoxAndClose(server.display(), "a 5 Tab", &result);
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(seen.text, kText);
    EXPECT_FALSE(seen.closedByAction);
    ws_x11Backend.close();
}

// Closing a connection runs the libraries' clean-ups newest first. Xft's
// frees the box's cached font through Render, so Render's record must be the
// older one and still there; otherwise Render registers the dying connection
// again and the next connection opened at the same address inherits that
// dead record, and its first box hangs or aborts. Two rounds: the second
// one runs on a connection opened after a box was closed with the first.
TEST(X11MessageBox, EachConnectionKeepsItsOwnRenderRecordUntilXftHasCleanedUp)
{
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Xvfb server;
        ASSERT_TRUE(server.running());
        ASSERT_TRUE(ws_x11Backend.open());
        int result = 0;
        const Seen seen = ShowBoxAndClose(server.display(), "Return", &result);
        EXPECT_TRUE(seen.closedByAction);
        const ExtensionRecords records = RecordsOf(x11_Display());
        EXPECT_GE(records.xft, 0);
        EXPECT_GE(records.render, 0);
        EXPECT_GT(records.render, records.xft);
        ws_x11Backend.close();
    }
}

} // namespace
#endif
