// What the headless backend's files share. Only platform/backends/headless/*.cpp
// include this; everything else uses headless.h.
#pragma once

#include "platform/backends/headless/headless.h"
#include "platform/user/backend.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <new>
#include <string>
#include <vector>

// A window's or a lent bitmap's pixels. They stand for what a display server
// shares with us (an X11 shared-memory segment), which has no huge pages
// where shared memory has none, as on the machines the benchmarks run on:
// so these are kept on small pages too, also where the system would give
// huge ones to any large block, so that GDI drawing into lent memory here
// costs what it costs there.
class headless_PixelBuffer {
public:
    headless_PixelBuffer() = default;
    headless_PixelBuffer(const headless_PixelBuffer& other) { CopyFrom(other); }
    headless_PixelBuffer& operator=(const headless_PixelBuffer& other)
    {
        if (this != &other) {
            CopyFrom(other);
        }
        return *this;
    }
    ~headless_PixelBuffer() { Release(); }
    // count pixels of value; throws std::bad_alloc as a vector would (the
    // memory comes from operator new, as a vector's does).
    void assign(std::size_t count, std::uint32_t value)
    {
        Release();
        if (count == 0) {
            return;
        }
        // Nothing larger than the largest surface is made, as if the system
        // had no memory for it.
        if (count > static_cast<std::size_t>(gdi_kMaxSurfacePixels)) {
            throw std::bad_alloc();
        }
        const std::size_t bytes = count * 4;
        raw_ = ::operator new(bytes);
        bits_ = static_cast<std::uint32_t*>(raw_);
#if defined(MADV_NOHUGEPAGE)
        // A frame-sized block, on pages of its own: its whole pages, before
        // they are touched.
        const std::size_t page = 4096;
        const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(raw_) + page - 1) / page * page;
        const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(raw_) + bytes) / page * page;
        if (bytes >= (std::size_t(4) << 20) && end > first) {
            madvise(reinterpret_cast<void*>(first), end - first, MADV_NOHUGEPAGE); // a hint
        }
#endif
        count_ = count;
        std::fill(bits_, bits_ + count, value);
    }
    void swap(headless_PixelBuffer& other)
    {
        std::swap(raw_, other.raw_);
        std::swap(bits_, other.bits_);
        std::swap(count_, other.count_);
    }
    bool empty() const { return count_ == 0; }
    std::uint32_t* data() { return bits_; }
    const std::uint32_t& operator[](std::size_t i) const { return bits_[i]; }

private:
    void CopyFrom(const headless_PixelBuffer& other)
    {
        assign(other.count_, 0);
        if (count_ != 0) {
            std::memcpy(bits_, other.bits_, count_ * 4);
        }
    }
    void Release()
    {
        ::operator delete(raw_);
        raw_ = nullptr;
        bits_ = nullptr;
        count_ = 0;
    }
    void* raw_ = nullptr;
    std::uint32_t* bits_ = nullptr;
    std::size_t count_ = 0;
};

struct headless_Window {
    HWND parent;
    std::uint32_t parentNative;
    int x, y, width, height;
    bool visible;
    bool topmost;
    bool claims;   // a saver window: it holds the shared folder's claim
    std::uint64_t order;
    headless_PixelBuffer pixels;
    int presents;
    std::string sharedFile;
    std::string title;
    bool seen = true;
    // What the screen shows of the window, when kept (headless_KeepShown):
    // presentations from lent memory put only what they say changed where
    // the window still shows that memory's last presentation from the same
    // place, as a display server is given it.
    std::vector<std::uint32_t> shown;
    const void* shownFrom = nullptr;
    RECT shownArea{};
    int shownX = 0, shownY = 0;
};

// Memory lent to a bitmap, which the window can be presented from.
struct headless_Lent {
    headless_PixelBuffer pixels;
    int width, height;
};

struct headless_Native {
    RECT rect;
    bool gone;
};

enum class headless_Action { Event, WaitFile, CloseHost, Monitors };

struct headless_Entry {
    std::uint64_t time;
    headless_Action action;
    ws_Event event;
    std::string path;
};

struct headless_State {
    int screenWidth = 1024;
    int screenHeight = 768;
    POINT cursor = {512, 384};
    bool cursorVisible = true;
    bool cursorReadable = true;
    std::uint64_t now = 0;
    std::uint64_t end = 60000;
    bool ended = false;
    // Primary first, at the origin; never empty.
    std::vector<RECT> monitors = {RECT{0, 0, 1024, 768}};
    std::deque<headless_Entry> script;
    std::deque<ws_Event> pending; // made by the backend itself, due now
    std::map<HWND, headless_Window> windows;
    std::map<std::uint32_t, headless_Native> natives;
    std::uint64_t nextOrder = 0;
    std::vector<headless_MessageBox> boxes;
    std::string captureDir;
    std::vector<std::uint64_t> captureAt; // ascending
    std::uint64_t captureEvery = 0;
    std::uint64_t nextCapture = 0;
    bool lending = true;   // lends bitmaps memory the windows are presented from
    bool keepShown = false;
    int partialPresents = 0; // presentations from lent memory that put only what changed
    int lentCount = 0;     // lent and not given back
    int lentPresents = 0;  // presentations straight from lent memory
    std::string sharedDir;
    std::vector<std::uint32_t> hosts; // host windows made for a preview, oldest first
    // The shared folder's saver claim (a lock on a file in it), held while
    // a topmost top-level window of ours exists.
    int claimFd = -1;
    int claimHolders = 0;
};

extern headless_State headless_g;

// script.cpp: the text of the settings and of the input script.
std::vector<std::string> headless_Split(const std::string& text, const char* separators);
std::vector<std::string> headless_Words(const std::string& text);
bool headless_ParseNumber(const std::string& text, long long* out);
// Reads an int at *cursor as a scanf %d reads one (blanks, a sign, decimal
// digits) and moves past it; false for none, or for one that does not fit.
bool headless_ReadInt(const char** cursor, int* out);
// Moves past the character c at *cursor; false when another is there.
bool headless_Expect(const char** cursor, char c);

// input.cpp
ws_Event headless_MakeEvent(ws_Event::Kind kind);

// monitors.cpp
bool headless_ParseMonitors(const std::string& text, std::vector<RECT>* out);
RECT headless_Desk();

// display.cpp: the virtual clock.
void headless_AdvanceTo(std::uint64_t time);

// capture.cpp, png.cpp: pictures of the screen.
void headless_Capture(std::uint64_t at);
bool headless_WritePng(const std::string& path, const std::vector<std::uint32_t>& screen, int width, int height);

// windows.cpp: a window's entry in the shared folder goes away.
void headless_Unshare(headless_Window& window);

// The entries of the backend's table (backend.cpp).
bool HeadlessOpen();
void HeadlessClose();
void HeadlessScreenSize(int* width, int* height);
bool HeadlessCreateWindow(HWND window, HWND parent, std::uintptr_t parentNative, int x, int y, int width, int height,
                          bool topmost, const char* title);
void HeadlessDestroyWindow(HWND window);
void HeadlessShowWindow(HWND window, bool visible);
void HeadlessResizeWindow(HWND window, int width, int height);
bool HeadlessWindowPixels(HWND window, gdi_Pixels* out);
void HeadlessPresent(HWND window, const RECT* area);
bool HeadlessLendPixels(HWND window, int width, int height, gdi_Pixels* out, void** token);
void HeadlessGiveBackPixels(void* token);
void HeadlessAwaitPixels(void* token);
bool HeadlessPresentPixels(void* token, HWND window, int sourceX, int sourceY, const RECT* destination,
                           const RECT* changed, int changedCount);
bool HeadlessExchangePixels(void* token, HWND window, gdi_Pixels* out);
bool HeadlessWindowSeen(HWND window);
bool HeadlessNativeWindowRect(std::uintptr_t native, RECT* rect);
std::uint64_t HeadlessNow();
bool HeadlessWaitEvent(std::uint64_t deadline, ws_Event* out);
void HeadlessSetCursorVisible(bool visible);
bool HeadlessGetCursorPos(POINT* point);
bool HeadlessSetCursorPos(int x, int y);
int HeadlessMessageBox(HWND owner, const char* text, const char* caption);
std::uintptr_t HeadlessFindForeignTopLevel(const char* className, const char* title);
void HeadlessWindowClass(HWND window, const char* className);
int HeadlessMonitors(RECT* out, int capacity);
std::uintptr_t HeadlessCreateHostWindow(int width, int height, const char* title);
std::uintptr_t HeadlessRootWindow();
