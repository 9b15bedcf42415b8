// The headless backend (settings and script in headless.h).
#include "platform/backends/headless.h"

#include "platform/user/backend.h"
#include "platform/user/window_system.h"
#include "platform/w32/user.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <new>
#include <thread>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-function"
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

// A window's or a lent bitmap's pixels. A frame-sized buffer lies on huge
// pages where the system has them, as GDI's own bitmaps do: GDI draws into
// these directly when they are lent, and a line down a tall frame would
// otherwise miss the TLB on every row.
class PixelBuffer {
public:
    PixelBuffer() = default;
    PixelBuffer(const PixelBuffer& other) { CopyFrom(other); }
    // Declaring the copies leaves the class without implicit moves, so std::move on a buffer, or
    // on a Window holding one, still allocates and copies the pixels and may throw. swap is the
    // way to hand pixels over without copying.
    PixelBuffer& operator=(const PixelBuffer& other)
    {
        // CopyFrom releases the target first, so copying a buffer onto itself without this test
        // would leave it filled with zeros.
        if (this != &other) {
            CopyFrom(other);
        }
        return *this;
    }
    ~PixelBuffer() { Release(); }
    // count pixels of value; throws std::bad_alloc as a vector would (the
    // memory comes from operator new, as a vector's does).
    void assign(std::size_t count, std::uint32_t value)
    {
        // The old block goes before the new one is asked for, so both need not fit in memory at
        // once. If the allocation below throws, the buffer is left empty rather than with its old
        // pixels.
        Release();
        if (count == 0) {
            return;
        }
        const std::size_t huge = std::size_t(2) << 20;
        // The byte count may grow by less than one huge page in rounding and by one more for
        // alignment. This bound keeps the multiplication and both additions within size_t.
        if (count > (SIZE_MAX - 2 * huge) / 4) {
            throw std::bad_alloc();
        }
        const std::size_t bytes = count * 4;
        // The limit is 4 MiB. A 1024x768 window needs 3,145,728 bytes and takes the plain branch;
        // 1920x1080 needs 8,294,400, which rounds up to four pages of 2 MiB, 8,388,608 bytes.
        if (bytes >= 2 * huge) {
            // Whole huge pages inside a block with room to align them.
            const std::size_t rounded = (bytes + huge - 1) / huge * huge;
            raw_ = ::operator new(rounded + huge);
            // Rounds the block's address up to the next multiple of 2 MiB: 0x200010 becomes
            // 0x400000. The shift is less than one huge page, which is the extra room asked for
            // above, so the rounded size still fits behind it.
            const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(raw_) + huge - 1) / huge * huge;
            bits_ = reinterpret_cast<std::uint32_t*>(start);
            madvise(bits_, rounded, MADV_HUGEPAGE); // a hint; without it the pages are small
        } else {
            raw_ = ::operator new(bytes);
            bits_ = static_cast<std::uint32_t*>(raw_);
        }
        // Set after the allocation has succeeded, so a count other than 0 means that bits_ points
        // at that many pixels.
        count_ = count;
        std::fill(bits_, bits_ + count, value);
    }
    // Exchanges the blocks themselves, without copying or allocating. An address taken from data()
    // earlier stays valid but now belongs to the other buffer; HeadlessExchangePixels is built on
    // this.
    void swap(PixelBuffer& other)
    {
        std::swap(raw_, other.raw_);
        std::swap(bits_, other.bits_);
        std::swap(count_, other.count_);
    }
    bool empty() const { return count_ == 0; }
    // Null for an empty buffer. The address holds until the next assign, swap or destruction
    // changes the owner or frees the block.
    std::uint32_t* data() { return bits_; }
    const std::uint32_t& operator[](std::size_t i) const { return bits_[i]; }

private:
    // assign gives this buffer a block of its own with its own alignment, and the zeros it writes
    // are then overwritten. The test skips memcpy for an empty source, whose pointer is null.
    void CopyFrom(const PixelBuffer& other)
    {
        assign(other.count_, 0);
        if (count_ != 0) {
            std::memcpy(bits_, other.bits_, count_ * 4);
        }
    }
    // May be called on an empty buffer, since deleting null does nothing. Clearing the members
    // keeps a second call from freeing the block twice.
    void Release()
    {
        ::operator delete(raw_);
        raw_ = nullptr;
        bits_ = nullptr;
        count_ = 0;
    }
    // The address operator new returned, which is the one that must be deleted. In a large buffer
    // bits_ may lie further on, at the aligned start.
    void* raw_ = nullptr;
    std::uint32_t* bits_ = nullptr;
    // Counted in pixels, not bytes.
    std::size_t count_ = 0;
};

// What the backend knows of one window, stored in state.windows under its HWND. Drawing goes into
// pixels, while shown is a separate copy of what has been presented and is kept on request.
struct Window {
    HWND parent;
    // The foreign window this one sits in, or 0. Origin looks at it only where parent is null.
    std::uint32_t parentNative;
    // The position is relative to the parent, to the native window or to the screen, and Origin
    // adds these up. Width and height are clamped to 0 or more when they are set, and pixels is
    // indexed with width as its row length.
    int x, y, width, height;
    bool visible;
    bool topmost;
    bool claims;   // a saver window: it holds the shared folder's claim
    // Taken from state.nextOrder at creation. Among windows of equal topmost flag and depth, the
    // higher one is painted later and so lies above.
    std::uint64_t order;
    PixelBuffer pixels;
    int presents;
    // Path of the file that announces this window in the shared folder, empty while there is none.
    // Unshare deletes it.
    std::string sharedFile;
    std::string title;
    bool seen = true;
    // What the screen shows of the window, when kept (headless_KeepShown):
    // presentations from lent memory put only what they say changed where
    // the window still shows that memory's last presentation from the same
    // place, as a display server is given it.
    std::vector<std::uint32_t> shown;
    // The token of the lent memory shown last, or null after an ordinary present or once that
    // memory is given back. It is compared, not read through.
    const void* shownFrom = nullptr;
    RECT shownArea{};
    int shownX = 0, shownY = 0;
};

// Memory lent to a bitmap, which the window can be presented from.
struct Lent {
    PixelBuffer pixels;
    int width, height;
};

// A window that is not ours: one declared in the settings, a host made for a preview, or the fake
// root.
struct Native {
    RECT rect;
    // A closed window keeps its entry with this set, so that rectangle queries fail and closehost
    // passes over it.
    bool gone;
};

enum class Action { Event, WaitFile, CloseHost, Monitors };

// One scripted step. The event counts for Action::Event; path holds the file for WaitFile and the
// monitor list for Monitors; CloseHost needs neither and picks its window when it runs.
struct Entry {
    std::uint64_t time;
    Action action;
    ws_Event event;
    std::string path;
};

// The whole fake session. Time in it is simulated milliseconds that move in AdvanceTo, so a run
// does not depend on how fast the machine is, apart from waits for files.
struct State {
    int screenWidth = 1024;
    int screenHeight = 768;
    POINT cursor = {512, 384};
    bool cursorVisible = true;
    bool cursorReadable = true;
    std::uint64_t now = 0;
    std::uint64_t end = 60000;
    // Set once CloseAll was scripted or the end time was reached. From then on HeadlessWaitEvent
    // reads no more of the script.
    bool ended = false;
    // Primary first, at the origin; never empty.
    std::vector<RECT> monitors = {RECT{0, 0, 1024, 768}};
    // Kept sorted by time by ParseScript, since HeadlessWaitEvent looks at the front entry alone.
    std::deque<Entry> script;
    std::deque<ws_Event> pending; // made by the backend itself, due now
    std::map<HWND, Window> windows;
    std::map<std::uint32_t, Native> natives;
    std::uint64_t nextOrder = 0;
    std::vector<headless_MessageBox> boxes;
    std::string captureDir;
    std::vector<std::uint64_t> captureAt; // ascending
    // When this is not 0, pictures are taken at this interval and captureAt is not consulted.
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
    // How many saver windows share the one lock. The file is closed, and the lock with it, when
    // the count returns to 0.
    int claimHolders = 0;
};

// Native ids of the backend's own windows: their low 16 bits are 0, which
// no handle of ours has.
constexpr std::uint32_t kRootNative = 0x00010000;
// Host n gets this plus n times 0x10000, so the third one is 0x00040000.
constexpr std::uint32_t kFirstHostNative = 0x00020000;

State state;
// Makes HeadlessOpen read the environment once. headless_Reset sets it as well, which keeps the
// environment out of such tests.
bool opened = false;

// Keeps empty parts: "a,,b" gives "a", "" and "b", and an empty text gives one empty part. Callers
// that don't want them skip them on their own.
std::vector<std::string> Split(const std::string& text, const char* separators)
{
    std::vector<std::string> parts;
    std::string current;
    for (char c : text) {
        if (std::strchr(separators, c) != nullptr) {
            parts.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    parts.push_back(current);
    return parts;
}

std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> words;
    // The carriage return counts as a blank, so script lines ending in CR LF read the same as
    // others.
    for (const std::string& word : Split(text, " \t\r")) {
        if (!word.empty()) {
            words.push_back(word);
        }
    }
    return words;
}

// The whole text must be a number, and out is left alone when it is not. Base 0 takes C notation:
// "0x1F" is 31 and "010" is 8.
bool ParseNumber(const std::string& text, long long* out)
{
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    // strtoll reports overflow through errno but does not clear it on success, so a value left by
    // an earlier call would be taken for a failure.
    errno = 0;
    const long long value = std::strtoll(text.c_str(), &end, 0);
    if (errno != 0 || end == nullptr || *end != '\0') {
        return false;
    }
    *out = value;
    return true;
}

int ButtonCode(const std::string& name)
{
    if (name == "left") return 0;
    if (name == "right") return 1;
    if (name == "middle") return 2;
    return -1;
}

ws_Event MakeEvent(ws_Event::Kind kind)
{
    ws_Event event = {};
    event.kind = kind;
    return event;
}

// "WxH+X+Y" entries separated by ';' or ','; the first is the primary, and
// every position is taken relative to it, so the primary lies at the origin.
bool ParseMonitors(const std::string& text, std::vector<RECT>* out)
{
    std::vector<RECT> rects;
    for (const std::string& item : Split(text, ";,")) {
        // Blank items are passed over, so a trailing separator does no harm; the list that
        // ParseEntry puts together ends in one.
        if (Words(item).empty()) {
            continue;
        }
        int width = 0, height = 0, x = 0, y = 0;
        char extra = 0;
        // Exactly four conversions must succeed: three or fewer mean a missing part, five mean
        // something behind the position. The signs belong to the numbers, so "+1024-200" reads as
        // 1024 and -200. The limits keep x + width and y + height far from overflow.
        if (std::sscanf(item.c_str(), " %dx%d%d%d %c", &width, &height, &x, &y, &extra) != 4 || width <= 0 ||
            height <= 0 || width > 65535 || height > 65535 || x < -65535 || x > 65535 || y < -65535 || y > 65535) {
            return false;
        }
        rects.push_back(RECT{x, y, x + width, y + height});
    }
    if (rects.empty()) {
        return false;
    }
    // "800x600+100+50;640x480+900+50" gives dx 100 and dy 50. The rectangles become
    // (0,0)-(800,600) and (800,0)-(1440,480).
    const LONG dx = rects[0].left, dy = rects[0].top;
    for (RECT& rect : rects) {
        rect = RECT{rect.left - dx, rect.top - dy, rect.right - dx, rect.bottom - dy};
    }
    // ParseEntry passes null to check a list without storing it.
    if (out != nullptr) {
        *out = std::move(rects);
    }
    return true;
}

// Every monitor inside one box: the desktop a picture shows.
RECT Desk()
{
    // Relies on state.monitors holding at least one entry. Left and top can be negative, when a
    // monitor lies left of or above the primary.
    RECT box = state.monitors[0];
    for (const RECT& rect : state.monitors) {
        box.left = std::min(box.left, rect.left);
        box.top = std::min(box.top, rect.top);
        box.right = std::max(box.right, rect.right);
        box.bottom = std::max(box.bottom, rect.bottom);
    }
    return box;
}

// Takes rectangles as ParseMonitors makes them, with the primary first and at the origin; that is
// why its right and bottom can serve as the screen's width and height.
void ApplyMonitors(std::vector<RECT> rects)
{
    state.monitors = std::move(rects);
    state.screenWidth = state.monitors[0].right;
    state.screenHeight = state.monitors[0].bottom;
    const RECT desk = Desk();
    // The right edge is exclusive, so on a desk from 0 to 1024 the last column is 1023. The inner
    // max keeps the upper bound from falling below the lower one, which std::clamp does not allow.
    state.cursor.x = std::clamp<LONG>(state.cursor.x, desk.left, std::max(desk.right - 1, desk.left));
    state.cursor.y = std::clamp<LONG>(state.cursor.y, desk.top, std::max(desk.bottom - 1, desk.top));
}

// Reads one entry, "<ms> <verb> <arguments>", and appends it to the script; ParseScript sorts
// afterwards. A blank entry is accepted and adds nothing, and a refused one has added nothing
// either.
bool ParseEntry(const std::string& line)
{
    const std::vector<std::string> words = Words(line);
    if (words.empty()) {
        return true;
    }
    long long time = 0;
    if (words.size() < 2 || !ParseNumber(words[0], &time) || time < 0) {
        return false;
    }
    const std::string& verb = words[1];
    auto add = [&](const ws_Event& event) {
        state.script.push_back(Entry{static_cast<std::uint64_t>(time), Action::Event, event, std::string()});
    };
    auto number = [&](std::size_t index, long long* out) { return index < words.size() && ParseNumber(words[index], out); };
    if (verb == "down" || verb == "up" || verb == "press" || verb == "repeat") {
        const int vk = words.size() == 3 ? headless_KeyCode(words[2]) : -1;
        if (vk < 0) {
            return false;
        }
        ws_Event event = MakeEvent(verb == "up" ? ws_Event::KeyUp : ws_Event::KeyDown);
        event.vk = vk;
        event.repeat = verb == "repeat";
        add(event);
        // A press becomes two entries with the same time. The stable sort in ParseScript keeps the
        // key down ahead of the key up.
        if (verb == "press") {
            event.kind = ws_Event::KeyUp;
            add(event);
        }
        return true;
    }
    if (verb == "move") {
        long long x = 0, y = 0;
        if (words.size() != 4 || !number(2, &x) || !number(3, &y)) {
            return false;
        }
        // The point is stored as written and clamped when the entry runs, against the monitors
        // there are by then.
        ws_Event event = MakeEvent(ws_Event::MouseMove);
        event.x = static_cast<int>(x);
        event.y = static_cast<int>(y);
        add(event);
        return true;
    }
    if (verb == "bdown" || verb == "bup" || verb == "click") {
        const int button = words.size() == 3 ? ButtonCode(words[2]) : -1;
        if (button < 0) {
            return false;
        }
        // Buttons act where the pointer is when their time comes.
        ws_Event event = MakeEvent(verb == "bup" ? ws_Event::ButtonUp : ws_Event::ButtonDown);
        event.button = button;
        // A placeholder. HeadlessWaitEvent writes the pointer's position over both coordinates
        // before the event goes out.
        event.x = -1;
        add(event);
        if (verb == "click") {
            event.kind = ws_Event::ButtonUp;
            add(event);
        }
        return true;
    }
    if (verb == "gone" || verb == "resize") {
        long long id = 0, width = 0, height = 0;
        // "gone" takes an id alone, "resize" an id, a width and a height. The word count is
        // compared exactly, so surplus arguments are refused too.
        if (!number(2, &id) || (verb == "gone" ? words.size() != 3 : (words.size() != 5 || !number(3, &width) || !number(4, &height)))) {
            return false;
        }
        ws_Event event = MakeEvent(verb == "gone" ? ws_Event::NativeGone : ws_Event::NativeResized);
        event.native = static_cast<std::uint32_t>(id);
        event.width = static_cast<int>(width);
        event.height = static_cast<int>(height);
        add(event);
        return true;
    }
    if ((verb == "focuslost" || verb == "closeall") && words.size() == 2) {
        add(MakeEvent(verb == "focuslost" ? ws_Event::FocusLost : ws_Event::CloseAll));
        return true;
    }
    if (verb == "closehost" && words.size() == 2) {
        state.script.push_back(Entry{static_cast<std::uint64_t>(time), Action::CloseHost, ws_Event{}, std::string()});
        return true;
    }
    if (verb == "monitors" && words.size() >= 3) {
        std::string list;
        // Words has split the list at its blanks, so it is put together again with commas.
        // ParseScript cuts entries at ';', so a list inside a script is separated by blanks or
        // commas.
        for (std::size_t i = 2; i < words.size(); ++i) {
            list += words[i] + ",";
        }
        // Checked while reading, so that a bad list is reported with its entry; when the entry
        // runs, the result of headless_SetMonitors is not looked at.
        if (!ParseMonitors(list, nullptr)) {
            return false;
        }
        state.script.push_back(Entry{static_cast<std::uint64_t>(time), Action::Monitors, ws_Event{}, list});
        return true;
    }
    // The path is a single word, so it cannot contain blanks, nor the ';' that ends an entry.
    if (verb == "waitfile" && words.size() == 3) {
        state.script.push_back(Entry{static_cast<std::uint64_t>(time), Action::WaitFile, ws_Event{}, words[2]});
        return true;
    }
    return false;
}

// Adds to what is already there and sorts the whole script again, so several calls merge by time.
// An unreadable entry is reported and left out, the others are kept, and the result is false.
bool ParseScript(const char* script)
{
    bool ok = true;
    for (const std::string& line : Split(script ? script : "", ";\n")) {
        if (!ParseEntry(line)) {
            std::fprintf(stderr, "headless: cannot read input entry \"%s\"\n", line.c_str());
            ok = false;
        }
    }
    // Entries run in time order; those at the same time in script order.
    std::stable_sort(state.script.begin(), state.script.end(),
                     [](const Entry& a, const Entry& b) { return a.time < b.time; });
    return ok;
}

bool ParseSize(const std::string& text, int* width, int* height)
{
    int w = 0, h = 0;
    char extra = 0;
    // The trailing %c catches anything after the height, so "1024x768" converts two items and is
    // accepted while "1024x768+0" converts three and is refused. A size of 0 is allowed.
    if (std::sscanf(text.c_str(), "%dx%d%c", &w, &h, &extra) != 2 || w < 0 || h < 0) {
        return false;
    }
    *width = w;
    *height = h;
    return true;
}

void ParseNatives(const char* text)
{
    for (const std::string& item : Split(text ? text : "", ";")) {
        if (Words(item).empty()) {
            continue;
        }
        unsigned long long id = 0;
        int width = 0, height = 0, x = 0, y = 0;
        const int read = std::sscanf(item.c_str(), " %llu:%dx%d%d%d", &id, &width, &height, &x, &y);
        // Either the size alone, which puts the window at the origin, or size and position
        // together. "7:640x480+10+20" gives window 7 the rectangle (10,20)-(650,500). Four values
        // mean that half a position was given.
        if (read != 3 && read != 5) {
            std::fprintf(stderr, "headless: cannot read native window \"%s\"\n", item.c_str());
            continue;
        }
        headless_AddNative(static_cast<std::uint32_t>(id), RECT{x, y, x + width, y + height});
    }
}

void ParseCaptureTimes(const char* text)
{
    state.captureAt.clear();
    state.captureEvery = 0;
    if (text == nullptr || *text == '\0') {
        return;
    }
    // "*500" asks for pictures at 500, 1000, 1500 ms and so on; there is none at 0. An interval
    // that cannot be read leaves pictures off.
    if (text[0] == '*') {
        long long every = 0;
        if (ParseNumber(text + 1, &every) && every > 0) {
            state.captureEvery = static_cast<std::uint64_t>(every);
            state.nextCapture = state.captureEvery;
        }
        return;
    }
    for (const std::string& item : Split(text, ",")) {
        long long at = 0;
        if (ParseNumber(item, &at) && at >= 0) {
            state.captureAt.push_back(static_cast<std::uint64_t>(at));
        }
    }
    // AdvanceTo takes the times from the front, so they must ascend whatever order they were
    // written in.
    std::sort(state.captureAt.begin(), state.captureAt.end());
}

// The window's top left on the screen, found by walking up the parents. A child at (10,20) in a
// top-level window at (100,50) lies at (110,70). A parent that is no longer known adds nothing.
POINT Origin(const Window& window)
{
    POINT origin = {window.x, window.y};
    if (window.parent != nullptr) {
        auto parent = state.windows.find(window.parent);
        if (parent != state.windows.end()) {
            const POINT base = Origin(parent->second);
            origin.x += base.x;
            origin.y += base.y;
        }
    } else if (window.parentNative != 0) {
        auto native = state.natives.find(window.parentNative);
        if (native != state.natives.end()) {
            origin.x += native->second.rect.left;
            origin.y += native->second.rect.top;
        }
    }
    return origin;
}

// A window shows when it and its ancestors are visible. One whose parent has been destroyed counts
// as hidden.
bool Showing(const Window& window)
{
    if (!window.visible) {
        return false;
    }
    if (window.parent != nullptr) {
        auto parent = state.windows.find(window.parent);
        return parent != state.windows.end() && Showing(parent->second);
    }
    return true;
}

// The number of known ancestors, 0 for a top-level window. CaptureScreen sorts by it so that
// children are painted after their parents.
int Depth(const Window& window)
{
    auto parent = state.windows.find(window.parent);
    return window.parent != nullptr && parent != state.windows.end() ? 1 + Depth(parent->second) : 0;
}

// Paints the part of rect that lies on the desk. The picture's first pixel is the desk's top left,
// so screen coordinates are shifted by it, which also takes care of negative ones.
void Fill(std::vector<std::uint32_t>& screen, const RECT& desk, RECT rect, std::uint32_t colour)
{
    const std::size_t width = static_cast<std::size_t>(desk.right - desk.left);
    for (LONG y = std::max(rect.top, desk.top); y < std::min(rect.bottom, desk.bottom); ++y) {
        for (LONG x = std::max(rect.left, desk.left); x < std::min(rect.right, desk.right); ++x) {
            screen[static_cast<std::size_t>(y - desk.top) * width + static_cast<std::size_t>(x - desk.left)] = colour;
        }
    }
}

// What a monitor shows where no window is, so that a picture tells an
// uncovered monitor from a black window.
constexpr std::uint32_t kDesktopColour = 0x3A6EA5;

// The screen as a person would see it: foreign windows grey, ours above
// them, topmost ones above all, children above their parents.
void CaptureScreen(std::uint64_t at)
{
    const RECT desk = Desk();
    const int deskWidth = desk.right - desk.left;
    const int deskHeight = desk.bottom - desk.top;
    if (state.captureDir.empty() || deskWidth <= 0 || deskHeight <= 0) {
        return;
    }
    // Starts black, which remains visible where the desk's box has gaps between monitors.
    std::vector<std::uint32_t> screen(static_cast<std::size_t>(deskWidth) * static_cast<std::size_t>(deskHeight), 0);
    for (const RECT& monitor : state.monitors) {
        Fill(screen, desk, monitor, kDesktopColour);
    }
    for (const auto& [id, native] : state.natives) {
        if (!native.gone) {
            Fill(screen, desk, native.rect, 0x808080);
        }
    }
    std::vector<const Window*> order;
    for (const auto& [handle, window] : state.windows) {
        if (Showing(window)) {
            // What it shows straight from a bitmap goes into its own pixels.
            gdi_UpdateWindowPixels(handle);
            order.push_back(&window);
        }
    }
    // Sorted from bottom to top, since later windows overwrite earlier ones. The topmost flag is
    // the window's own and outranks depth; creation order settles the rest.
    std::sort(order.begin(), order.end(), [](const Window* a, const Window* b) {
        if (a->topmost != b->topmost) return !a->topmost;
        if (Depth(*a) != Depth(*b)) return Depth(*a) < Depth(*b);
        return a->order < b->order;
    });
    for (const Window* window : order) {
        const POINT origin = Origin(*window);
        for (int y = 0; y < window->height; ++y) {
            // Shifts from screen to picture rows. With a monitor above the primary and desk.top at
            // -600, a window row at -600 is row 0 of the picture.
            const int sy = origin.y + y - desk.top;
            if (sy < 0 || sy >= deskHeight) continue;
            for (int x = 0; x < window->width; ++x) {
                const int sx = origin.x + x - desk.left;
                if (sx < 0 || sx >= deskWidth) continue;
                screen[static_cast<std::size_t>(sy) * static_cast<std::size_t>(deskWidth) + static_cast<std::size_t>(sx)] =
                    window->pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(window->width) + static_cast<std::size_t>(x)];
            }
        }
    }
    // Pixels hold red in bits 16 to 23, then green, then blue, and the picture wants them as three
    // bytes in that order: 0x3A6EA5 is written as 3A, 6E, A5.
    std::vector<unsigned char> rgb(screen.size() * 3);
    for (std::size_t i = 0; i < screen.size(); ++i) {
        rgb[i * 3 + 0] = static_cast<unsigned char>(screen[i] >> 16);
        rgb[i * 3 + 1] = static_cast<unsigned char>(screen[i] >> 8);
        rgb[i * 3 + 2] = static_cast<unsigned char>(screen[i]);
    }
    char name[64];
    // The time is padded to six digits, so names sort in time order up to 999999 ms; 1500 ms gives
    // screen-001500.png.
    std::snprintf(name, sizeof name, "/screen-%06llu.png", static_cast<unsigned long long>(at));
    const std::string path = state.captureDir + name;
    if (!stbi_write_png(path.c_str(), deskWidth, deskHeight, 3, rgb.data(), deskWidth * 3)) {
        std::fprintf(stderr, "headless: cannot write %s\n", path.c_str());
    }
}

// A picture that does not fit in memory is left out.
void Capture(std::uint64_t at)
{
    try {
        CaptureScreen(at);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "headless: no memory for the picture at %llu ms\n", static_cast<unsigned long long>(at));
    }
}

// Moves the clock forward, taking the pictures that fall due on the way.
void AdvanceTo(std::uint64_t time)
{
    // The clock does not run backwards. A picture asked for at 0 ms is therefore taken on the
    // first real step forward.
    if (time <= state.now) {
        return;
    }
    for (;;) {
        // Stands for "no picture due". Callers must pass a time below it, or the loop would not
        // stop at this mark.
        std::uint64_t due = UINT64_MAX;
        if (state.captureEvery > 0) {
            due = state.nextCapture;
        } else if (!state.captureAt.empty()) {
            due = state.captureAt.front();
        }
        if (due > time) {
            break;
        }
        // The clock is put at the picture's own time while it is taken. The max covers pictures
        // whose time had already passed when they were asked for.
        state.now = std::max(state.now, due);
        Capture(due);
        if (state.captureEvery > 0) {
            // With an interval of 500, a step from 0 to 1200 takes pictures at 500 and 1000,
            // leaves 1500 as the next one and ends with the clock at 1200.
            state.nextCapture += state.captureEvery;
        } else {
            state.captureAt.erase(state.captureAt.begin());
        }
    }
    state.now = time;
}

void WaitForFile(const std::string& path)
{
    struct stat info;
    // A stop signal ends the wait, so the session can close at once.
    for (int i = 0; i < 6000 && stat(path.c_str(), &info) != 0 && !ws_StopPending(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool SameText(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The casts matter: tolower is undefined for negative values, which a plain char above 127
        // can have.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

void Unshare(Window& window)
{
    // Clearing the path makes a second call do nothing, so a window can be destroyed after
    // HeadlessClose has already removed its file.
    if (!window.sharedFile.empty()) {
        unlink(window.sharedFile.c_str());
        window.sharedFile.clear();
    }
}

// --- the backend table -----------------------------------------------------

bool HeadlessOpen()
{
    if (opened) {
        return true;
    }
    opened = true;
    int width = 0, height = 0;
    // The order of the next settings matters: the screen size replaces the monitors and centres
    // the pointer, the monitors clamp it, and an explicit pointer position comes last so that
    // neither overrides it.
    if (const char* screen = std::getenv("JITTERSTRIKE_HEADLESS_SCREEN")) {
        if (ParseSize(screen, &width, &height)) {
            headless_SetScreen(width, height);
        } else {
            std::fprintf(stderr, "headless: cannot read screen size \"%s\"\n", screen);
        }
    }
    if (const char* monitors = std::getenv("JITTERSTRIKE_HEADLESS_MONITORS")) {
        if (!headless_SetMonitors(monitors)) {
            std::fprintf(stderr, "headless: cannot read monitors \"%s\"\n", monitors);
        }
        // Nothing has asked about them yet: no change to tell.
        state.pending.clear();
    }
    if (const char* cursor = std::getenv("JITTERSTRIKE_HEADLESS_CURSOR")) {
        int x = 0, y = 0;
        if (std::sscanf(cursor, "%d,%d", &x, &y) == 2) {
            headless_SetCursor(x, y);
        }
    }
    ParseNatives(std::getenv("JITTERSTRIKE_HEADLESS_NATIVE"));
    headless_AddInput(std::getenv("JITTERSTRIKE_HEADLESS_INPUT"));
    if (const char* end = std::getenv("JITTERSTRIKE_HEADLESS_END")) {
        long long ms = 0;
        if (ParseNumber(end, &ms) && ms >= 0) {
            state.end = static_cast<std::uint64_t>(ms);
        }
    }
    if (const char* dir = std::getenv("JITTERSTRIKE_HEADLESS_CAPTURE")) {
        state.captureDir = dir;
        if (!state.captureDir.empty()) {
            // The result is not looked at, because the folder may exist already. Parent folders
            // are not made; a picture that cannot be written is reported by CaptureScreen.
            mkdir(dir, 0777);
        }
    }
    ParseCaptureTimes(std::getenv("JITTERSTRIKE_HEADLESS_CAPTURE_AT"));
    if (const char* shared = std::getenv("JITTERSTRIKE_HEADLESS_SHARED")) {
        state.sharedDir = shared;
    }
    return true;
}

void HeadlessClose()
{
    // Takes back the announcements in the shared folder. The window records stay, and opened stays
    // set, so opening again does not read the environment a second time.
    for (auto& [handle, window] : state.windows) {
        Unshare(window);
    }
}

void HeadlessScreenSize(int* width, int* height)
{
    *width = state.screenWidth;
    *height = state.screenHeight;
}

// Only one process may run a saver over one shared folder, as on one
// display; the lock goes with the process, however it ends.
bool TakeSaverClaim()
{
    // Without a shared folder there is nobody to exclude; the count stays 0 and DropSaverClaim has
    // nothing to undo.
    if (state.sharedDir.empty()) {
        return true;
    }
    // Further saver windows of this process are counted, not locked again. flock belongs to the
    // open file, so a second open here would collide with our own lock and be refused.
    if (state.claimHolders > 0) {
        ++state.claimHolders;
        return true;
    }
    const std::string path = state.sharedDir + "/saver.claim";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return true; // a folder we cannot write to holds no claim either
    }
    // LOCK_NB makes this fail at once when another process holds the lock, where it would
    // otherwise wait for that process to end.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    state.claimFd = fd;
    state.claimHolders = 1;
    return true;
}

void DropSaverClaim()
{
    if (state.claimHolders > 0 && --state.claimHolders == 0 && state.claimFd >= 0) {
        close(state.claimFd);
        state.claimFd = -1;
    }
}

bool HeadlessCreateWindow(HWND window, HWND parent, std::uintptr_t parentNative, int x, int y, int width, int height,
                  bool topmost, const char* title)
{
    // A topmost window without a parent of either kind. A preview inside a native window takes no
    // claim and can run beside a saver.
    const bool saver = topmost && parent == nullptr && parentNative == 0;
    // The claim comes before the window is made, so a refusal leaves nothing to clean up. If
    // memory runs out later, it is handed back.
    if (saver && !TakeSaverClaim()) {
        return false;
    }
    Window made = {};
    made.title = title ? title : "";
    made.parent = parent;
    made.parentNative = static_cast<std::uint32_t>(parentNative);
    made.x = x;
    made.y = y;
    made.width = std::max(width, 0);
    made.height = std::max(height, 0);
    made.topmost = topmost;
    made.claims = saver;
    made.order = state.nextOrder++;
    // Without memory for the pixels the window cannot be made, as on Windows.
    try {
        made.pixels.assign(static_cast<std::size_t>(made.width) * static_cast<std::size_t>(made.height), 0);
        state.windows[window] = std::move(made);
    } catch (const std::bad_alloc&) {
        if (saver) {
            DropSaverClaim();
        }
        return false;
    }
    return true;
}

// Children are not destroyed along with the window. Their records remain, but Showing treats them
// as hidden once the parent is missing.
void HeadlessDestroyWindow(HWND window)
{
    auto it = state.windows.find(window);
    if (it != state.windows.end()) {
        Unshare(it->second);
        if (it->second.claims) {
            DropSaverClaim();
        }
        state.windows.erase(it);
    }
}

void HeadlessShowWindow(HWND window, bool visible)
{
    auto it = state.windows.find(window);
    if (it != state.windows.end()) {
        it->second.visible = visible;
    }
}

// The new pixels start as zeros and the old content is not carried over. Addresses obtained from
// HeadlessWindowPixels before the call are no longer valid.
void HeadlessResizeWindow(HWND window, int width, int height)
{
    auto it = state.windows.find(window);
    if (it == state.windows.end()) {
        return;
    }
    Window& record = it->second;
    record.width = std::max(width, 0);
    record.height = std::max(height, 0);
    try {
        record.pixels.assign(static_cast<std::size_t>(record.width) * static_cast<std::size_t>(record.height), 0);
    } catch (const std::bad_alloc&) {
        // No memory for the new size: the window has no pixels to draw into.
        record.pixels = PixelBuffer();
        record.width = 0;
        record.height = 0;
    }
}

bool HeadlessWindowPixels(HWND window, gdi_Pixels* out)
{
    auto it = state.windows.find(window);
    if (it == state.windows.end()) {
        return false;
    }
    Window& record = it->second;
    // A window without area, or one that lost its pixels in a failed resize, still answers true
    // but with null bits and zero sizes where the sizes are 0, so callers must look at bits.
    out->bits = record.pixels.empty() ? nullptr : record.pixels.data();
    out->width = record.width;
    out->height = record.height;
    out->pitch = record.width * 4;
    return true;
}

// Copies [left, right) x [top, bottom) of from (at fromX, fromY in the
// window) into what the screen shows of the window.
void Show(Window& w, const std::uint32_t* from, int fromWidth, int fromHeight, int fromX, int fromY, long left,
          long top, long right, long bottom)
{
    // Clips to the window and to the source at once, so the loops stay inside both arrays; w.shown
    // must already have the window's size. With fromX 5, window column 7 is read from source
    // column 2.
    left = std::max<long>({left, 0, fromX});
    top = std::max<long>({top, 0, fromY});
    right = std::min<long>({right, w.width, long(fromX) + fromWidth});
    bottom = std::min<long>({bottom, w.height, long(fromY) + fromHeight});
    for (long y = top; y < bottom; ++y) {
        for (long x = left; x < right; ++x) {
            w.shown[std::size_t(y) * std::size_t(w.width) + std::size_t(x)] =
                from[std::size_t(y - fromY) * std::size_t(fromWidth) + std::size_t(x - fromX)];
        }
    }
}

void HeadlessPresent(HWND window, const RECT* area)
{
    auto it = state.windows.find(window);
    if (it != state.windows.end()) {
        ++it->second.presents;
        Window& w = it->second;
        if (state.keepShown && !w.pixels.empty()) {
            w.shown.resize(std::size_t(w.width) * std::size_t(w.height));
            const RECT all = {0, 0, w.width, w.height};
            // A null area means the whole window.
            const RECT& r = area != nullptr ? *area : all;
            Show(w, w.pixels.data(), w.width, w.height, 0, 0, r.left, r.top, r.right, r.bottom);
            // The screen now shows the window's own pixels, so the next presentation from lent
            // memory must put everything, not just its changes.
            w.shownFrom = nullptr;
        }
    }
}

bool HeadlessLendPixels(HWND, int width, int height, gdi_Pixels* out, void** token)
{
    // A refusal leaves out and token untouched. headless_SetLending can switch lending off to have
    // the caller's other way of drawing exercised.
    if (!state.lending || width <= 0 || height <= 0) {
        return false;
    }
    Lent* lent = new (std::nothrow) Lent{};
    if (lent == nullptr) {
        return false;
    }
    try {
        lent->pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    } catch (const std::bad_alloc&) {
        delete lent;
        return false;
    }
    lent->width = width;
    lent->height = height;
    *out = gdi_Pixels{lent->pixels.data(), width, height, width * 4};
    *token = lent;
    // Paired with HeadlessGiveBackPixels, which takes the token once and frees the memory. The
    // count is what headless_LentCount returns.
    ++state.lentCount;
    return true;
}

void HeadlessGiveBackPixels(void* token)
{
    if (token != nullptr) {
        --state.lentCount;
    }
    // Its address may come again, with other pixels.
    for (auto& entry : state.windows) {
        if (entry.second.shownFrom == token) {
            entry.second.shownFrom = nullptr;
        }
    }
    delete static_cast<Lent*>(token);
}

// Nothing reads lent memory behind our back here.
void HeadlessAwaitPixels(void*) {}

bool HeadlessPresentPixels(void* token, HWND window, int sourceX, int sourceY, const RECT* destination,
                           const RECT* changed, int changedCount)
{
    // Fails before anything is counted when there is no token or the window is unknown.
    auto it = state.windows.find(window);
    if (token == nullptr || it == state.windows.end()) {
        return false;
    }
    ++it->second.presents;
    ++state.lentPresents;
    Window& w = it->second;
    if (!state.keepShown) {
        return true;
    }
    Lent& lent = *static_cast<Lent*>(token);
    w.shown.resize(std::size_t(w.width) * std::size_t(w.height));
    // Changes alone are enough only if the window still shows this memory, at the same destination
    // and from the same source point. Otherwise the parts called unchanged would be stale.
    const bool same = w.shownFrom == token && std::memcmp(&w.shownArea, destination, sizeof(RECT)) == 0 &&
                      w.shownX == sourceX && w.shownY == sourceY;
    // The memory's pixel (sourceX, sourceY) lands on the destination's top left.
    const int fromX = destination->left - sourceX, fromY = destination->top - sourceY;
    // Takes window coordinates and keeps to the destination; Show then clips to the window and the
    // memory.
    auto put = [&](long left, long top, long right, long bottom) {
        Show(w, lent.pixels.data(), lent.width, lent.height, fromX, fromY, std::max<long>(left, destination->left),
             std::max<long>(top, destination->top), std::min<long>(right, destination->right),
             std::min<long>(bottom, destination->bottom));
    };
    if (same && changed != nullptr) {
        for (int i = 0; i < changedCount; ++i) {
            // The changed rectangles are in the lent memory's coordinates and are moved into the
            // window's. With the destination at 100 and sourceX 20, fromX is 80, so a change
            // starting at column 30 lands on window column 110.
            put(changed[i].left + fromX, changed[i].top + fromY, changed[i].right + fromX, changed[i].bottom + fromY);
        }
        // Counted even when changedCount is 0, that is, when nothing had to be put.
        ++state.partialPresents;
    } else {
        put(destination->left, destination->top, destination->right, destination->bottom);
    }
    w.shownFrom = token;
    w.shownArea = *destination;
    w.shownX = sourceX;
    w.shownY = sourceY;
    return true;
}

bool HeadlessExchangePixels(void* token, HWND window, gdi_Pixels* out)
{
    Lent* lent = static_cast<Lent*>(token);
    auto it = state.windows.find(window);
    // The two blocks trade places without their sizes, so both must have the same width and
    // height. Lent memory has an area, so a window without one is refused here.
    if (lent == nullptr || it == state.windows.end() || it->second.width != lent->width ||
        it->second.height != lent->height) {
        return false;
    }
    // The window takes over the lent pixels without a copy, and the token now stands for the
    // window's former ones. out is filled again because the token's address for drawing has
    // changed.
    lent->pixels.swap(it->second.pixels);
    *out = gdi_Pixels{lent->pixels.data(), lent->width, lent->height, lent->width * 4};
    return true;
}

bool HeadlessWindowSeen(HWND window)
{
    auto it = state.windows.find(window);
    // An unknown window counts as seen.
    return it == state.windows.end() || it->second.seen;
}

bool HeadlessNativeWindowRect(std::uintptr_t native, RECT* rect)
{
    auto it = state.natives.find(static_cast<std::uint32_t>(native));
    if (it == state.natives.end() || it->second.gone) {
        return false;
    }
    *rect = it->second.rect;
    return true;
}

std::uint64_t HeadlessNow()
{
    return state.now;
}

// Returns true with an event, or false once the simulated clock has reached the deadline. It
// doesn't sleep: it jumps to the next scripted entry, the deadline or the end, whichever comes
// first, and AdvanceTo takes the pictures on the way. A waitfile entry is the exception and waits
// in real time.
bool HeadlessWaitEvent(std::uint64_t deadline, ws_Event* out)
{
    for (;;) {
        // Events the backend made itself go first and leave the clock alone. They are delivered
        // even after the session has ended.
        if (!state.pending.empty()) {
            *out = state.pending.front();
            state.pending.pop_front();
            return true;
        }
        if (state.ended) {
            // The session is over; a wait without limit still ends.
            if (deadline == UINT64_MAX) {
                *out = MakeEvent(ws_Event::CloseAll);
                return true;
            }
            // With a finite deadline the clock still runs after the end, so callers that wait for
            // timers keep making progress.
            AdvanceTo(deadline);
            return false;
        }
        // A deadline that has passed still lets through what is due: at 1000 ms with a deadline of
        // 500, an entry for 900 runs, and the clock stays at 1000. Entries later than the end time
        // are not run.
        const std::uint64_t limit = std::max(deadline, state.now);
        if (!state.script.empty() && state.script.front().time <= limit && state.script.front().time <= state.end) {
            Entry entry = state.script.front();
            state.script.pop_front();
            AdvanceTo(entry.time);
            if (entry.action == Action::WaitFile) {
                WaitForFile(entry.path);
                // Not an event for the caller, so the loop looks again, with the same deadline.
                continue;
            }
            if (entry.action == Action::Monitors) {
                headless_SetMonitors(entry.path.c_str());
                // headless_SetMonitors has queued DisplayChanged, which the next turn of the loop
                // returns from pending.
                continue;
            }
            ws_Event event = entry.event;
            if (entry.action == Action::CloseHost) {
                // The close button of the newest host window that is still there.
                auto open = std::find_if(state.hosts.rbegin(), state.hosts.rend(), [](std::uint32_t id) {
                    auto native = state.natives.find(id);
                    return native != state.natives.end() && !native->second.gone;
                });
                if (open == state.hosts.rend()) {
                    // No host window is left open, so the entry is dropped and the loop goes on.
                    continue;
                }
                // From here on it is treated like a scripted "gone" for that window, and the
                // NativeGone branch below marks the record.
                event = MakeEvent(ws_Event::NativeGone);
                event.native = *open;
                ws_Trace("host window %#lx closed", static_cast<unsigned long>(*open));
            }
            if (event.kind == ws_Event::MouseMove) {
                const RECT desk = Desk();
                state.cursor.x = std::clamp<LONG>(event.x, desk.left, std::max(desk.right - 1, desk.left));
                state.cursor.y = std::clamp<LONG>(event.y, desk.top, std::max(desk.bottom - 1, desk.top));
                event.x = state.cursor.x;
                event.y = state.cursor.y;
            } else if (event.kind == ws_Event::ButtonDown || event.kind == ws_Event::ButtonUp) {
                event.x = state.cursor.x;
                event.y = state.cursor.y;
            } else if (event.kind == ws_Event::NativeGone) {
                auto native = state.natives.find(static_cast<std::uint32_t>(event.native));
                if (native != state.natives.end()) {
                    // Marked before the event is returned, so a caller that asks for the rectangle
                    // while handling it is already told that the window is gone.
                    native->second.gone = true;
                }
            } else if (event.kind == ws_Event::NativeResized) {
                auto native = state.natives.find(static_cast<std::uint32_t>(event.native));
                if (native != state.natives.end()) {
                    // The top left corner stays where it is and the opposite one moves.
                    native->second.rect.right = native->second.rect.left + event.width;
                    native->second.rect.bottom = native->second.rect.top + event.height;
                }
            } else if (event.kind == ws_Event::CloseAll) {
                state.ended = true;
            }
            *out = event;
            return true;
        }
        // Nothing scripted comes before the deadline.
        if (deadline >= state.end || (deadline == UINT64_MAX && state.script.empty())) {
            // Goes as far as the end time and no further. The outer max matters when
            // headless_Advance has already taken the clock past it.
            AdvanceTo(std::max(state.now, std::min(deadline, state.end)));
            state.ended = true;
            *out = MakeEvent(ws_Event::CloseAll);
            return true;
        }
        // The wait timed out. Entries after the deadline stay in the script for a later call.
        AdvanceTo(deadline);
        return false;
    }
}

void HeadlessSetCursorVisible(bool visible)
{
    state.cursorVisible = visible;
}

bool HeadlessGetCursorPos(POINT* point)
{
    if (!state.cursorReadable) {
        return false;
    }
    *point = state.cursor;
    return true;
}

bool HeadlessSetCursorPos(int x, int y)
{
    const POINT before = state.cursor;
    const RECT desk = Desk();
    state.cursor.x = std::clamp<LONG>(x, desk.left, std::max(desk.right - 1, desk.left));
    state.cursor.y = std::clamp<LONG>(y, desk.top, std::max(desk.bottom - 1, desk.top));
    // Compared after clamping, so pushing against the edge tells nothing: on a desk 1024 wide,
    // asking for x 5000 with the pointer at 1023 in the same row queues no event.
    if (state.cursor.x != before.x || state.cursor.y != before.y) {
        // Windows reports a moved pointer with a move message, as for the mouse.
        ws_Event event = MakeEvent(ws_Event::MouseMove);
        event.x = state.cursor.x;
        event.y = state.cursor.y;
        state.pending.push_back(event);
    }
    return true;
}

int HeadlessMessageBox(HWND owner, const char* text, const char* caption)
{
    // Nothing is shown and nothing blocks. The text is kept for headless_MessageBoxes, and the
    // answer is OK at once.
    state.boxes.push_back(headless_MessageBox{owner, text ? text : "", caption ? caption : ""});
    return IDOK;
}

// Looks for another process's window through the files that HeadlessWindowClass leaves in the
// shared folder, named by process id and window handle. Returns 0 when there is none; className
// and title must not be null.
std::uintptr_t HeadlessFindForeignTopLevel(const char* className, const char* title)
{
    if (state.sharedDir.empty()) {
        return 0;
    }
    DIR* dir = opendir(state.sharedDir.c_str());
    if (dir == nullptr) {
        return 0;
    }
    std::uintptr_t found = 0;
    const long self = static_cast<long>(getpid());
    while (dirent* entry = readdir(dir)) {
        long pid = 0;
        unsigned long window = 0;
        // Skips names of another form, such as the claim file, our own windows, and files left by
        // processes that have ended. Signal 0 sends nothing; kill then only tells whether the
        // process could be signalled.
        if (std::sscanf(entry->d_name, "%ld-%lx", &pid, &window) != 2 || pid == self || kill(static_cast<pid_t>(pid), 0) != 0) {
            continue;
        }
        const std::string path = state.sharedDir + "/" + entry->d_name;
        std::FILE* file = std::fopen(path.c_str(), "r");
        if (file == nullptr) {
            continue;
        }
        char lines[2][256] = {{0}, {0}};
        for (auto& line : lines) {
            if (std::fgets(line, sizeof line, file) != nullptr) {
                line[std::strcspn(line, "\n")] = '\0';
            }
        }
        std::fclose(file);
        // Class names are compared without regard to case, as Windows does, and titles exactly.
        if (SameText(lines[0], className) && std::strcmp(lines[1], title) == 0) {
            // 0 means "not found" to the caller, so a handle of 0 in the name is reported as 1.
            found = static_cast<std::uintptr_t>(window != 0 ? window : 1);
            break;
        }
    }
    closedir(dir);
    return found;
}

int HeadlessMonitors(RECT* out, int capacity)
{
    const int count = static_cast<int>(state.monitors.size());
    for (int i = 0; i < count && i < capacity; ++i) {
        out[i] = state.monitors[static_cast<std::size_t>(i)];
    }
    // The full number, even when it is more than capacity, so a caller can tell that its array was
    // too small.
    return count;
}

void HeadlessWindowClass(HWND window, const char* className)
{
    auto it = state.windows.find(window);
    // Only top-level windows are announced, and only with a shared folder; children and previews
    // inside a native window are not.
    if (state.sharedDir.empty() || it == state.windows.end() || it->second.parent != nullptr || it->second.parentNative != 0) {
        return;
    }
    char name[64];
    // Must match the pattern HeadlessFindForeignTopLevel reads: process 1234 with handle 0x10003
    // becomes "1234-10003".
    std::snprintf(name, sizeof name, "/%ld-%lx", static_cast<long>(getpid()),
                  static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(window)));
    const std::string path = state.sharedDir + name;
    // Written under another name first, so a reader never sees half a file.
    const std::string partial = path + ".part";
    std::FILE* file = std::fopen(partial.c_str(), "w");
    if (file == nullptr) {
        return;
    }
    // Class on the first line and title on the second, the order in which the reader takes them.
    std::fprintf(file, "%s\n%s\n", className, it->second.title.c_str());
    std::fclose(file);
    it->second.sharedFile = path;
    (void)rename(partial.c_str(), path.c_str());
}

// A native window in the fake screen at its top left, as a window
// manager would place it; the script's closehost is its close button.
std::uintptr_t HeadlessCreateHostWindow(int width, int height, const char*)
{
    // The limit keeps the ids within 32 bits: the last one possible is 0x7F010000.
    if (width <= 0 || height <= 0 || state.hosts.size() >= 0x7F00) {
        return 0;
    }
    // Closed hosts stay in state.hosts, so its size keeps growing and the id of a closed host is
    // not handed out again.
    const std::uint32_t id = kFirstHostNative + static_cast<std::uint32_t>(state.hosts.size()) * 0x10000u;
    headless_AddNative(id, RECT{0, 0, width, height});
    state.hosts.push_back(id);
    ws_Trace("host window %#lx %dx%d", static_cast<unsigned long>(id), width, height);
    return id;
}

// The fake screen as a window, made when first asked for.
std::uintptr_t HeadlessRootWindow()
{
    if (state.natives.find(kRootNative) == state.natives.end()) {
        // Stored like a foreign window, so Origin and the rectangle query work on it, and pictures
        // taken from then on paint its area grey beneath our windows.
        headless_AddNative(kRootNative, RECT{0, 0, state.screenWidth, state.screenHeight});
    }
    return kRootNative;
}

} // namespace

// Filled by position, so the entries must follow the order of the fields in ws_Backend; a function
// added there needs its place here.
const ws_Backend ws_headlessBackend = {
    "headless",
    HeadlessOpen,
    HeadlessClose,
    HeadlessScreenSize,
    HeadlessCreateWindow,
    HeadlessDestroyWindow,
    HeadlessShowWindow,
    HeadlessResizeWindow,
    HeadlessWindowPixels,
    HeadlessPresent,
    HeadlessNativeWindowRect,
    HeadlessNow,
    HeadlessWaitEvent,
    HeadlessSetCursorVisible,
    HeadlessGetCursorPos,
    HeadlessSetCursorPos,
    HeadlessMessageBox,
    HeadlessFindForeignTopLevel,
    HeadlessWindowClass,
    HeadlessMonitors,
    HeadlessCreateHostWindow,
    HeadlessRootWindow,
    nullptr, // windowNoActivate: the window system keeps the keyboard; there is nothing to grab here
    HeadlessLendPixels,
    HeadlessGiveBackPixels,
    HeadlessAwaitPixels,
    HeadlessPresentPixels,
    HeadlessExchangePixels,
    HeadlessWindowSeen,
};

void headless_Reset()
{
    // Tests that set the backend up themselves: the environment is not read.
    opened = true;
    // What outlives a reset is set aside first: windows that still exist, their stacking order,
    // the count of memory still lent, and the claim, whose lock could not be released later if its
    // descriptor were forgotten.
    const std::map<HWND, Window> keep = std::move(state.windows);
    const std::uint64_t order = state.nextOrder;
    const int lent = state.lentCount;
    const int claimFd = state.claimFd;
    const int claimHolders = state.claimHolders;
    state = State();
    // keep is const, so this copies the windows with their pixels. Pixel addresses obtained before
    // the reset must be asked for again.
    state.windows = keep;
    state.nextOrder = order;
    state.lentCount = lent;
    state.claimFd = claimFd;
    state.claimHolders = claimHolders;
}

void headless_SetScreen(int width, int height)
{
    state.screenWidth = std::max(width, 0);
    state.screenHeight = std::max(height, 0);
    // Replaces the whole monitor list with one monitor. Unlike headless_SetMonitors, this queues
    // no DisplayChanged.
    state.monitors = {RECT{0, 0, state.screenWidth, state.screenHeight}};
    state.cursor = POINT{state.screenWidth / 2, state.screenHeight / 2};
}

bool headless_SetMonitors(const char* list)
{
    std::vector<RECT> rects;
    // A list that is missing or unreadable changes nothing.
    if (list == nullptr || !ParseMonitors(list, &rects)) {
        return false;
    }
    ApplyMonitors(std::move(rects));
    state.pending.push_back(MakeEvent(ws_Event::DisplayChanged));
    return true;
}

void headless_SetCursor(int x, int y)
{
    // Neither clamped nor reported with a move event, unlike HeadlessSetCursorPos.
    state.cursor = POINT{x, y};
}

bool headless_AddInput(const char* script)
{
    return ParseScript(script);
}

void headless_AddNative(std::uint32_t id, RECT rect)
{
    // An id used before is replaced, and a window that was gone exists again.
    state.natives[id] = Native{rect, false};
}

void headless_SetEnd(std::uint64_t ms)
{
    state.end = ms;
}

std::uint64_t headless_Now()
{
    return state.now;
}

void headless_Advance(std::uint64_t ms)
{
    // Moves the clock and takes the pictures due, but runs no script entries. Those passed over
    // come out of the next HeadlessWaitEvent, one by one, with the clock already here.
    AdvanceTo(state.now + ms);
}

void headless_SetCursorReadable(bool readable)
{
    state.cursorReadable = readable;
}

bool headless_CursorVisible()
{
    return state.cursorVisible;
}

bool headless_WindowPixels(HWND window, gdi_Pixels* out)
{
    // The window may be showing straight from a bitmap, so its own pixels are brought up to date
    // before they are handed out.
    gdi_UpdateWindowPixels(window);
    return HeadlessWindowPixels(window, out);
}

void headless_SetLending(bool lending)
{
    // Affects later requests; memory already lent stays lent.
    state.lending = lending;
}

void headless_KeepShown(bool keep)
{
    state.keepShown = keep;
    // The count starts afresh, so a test sees the partial presentations made since this call.
    state.partialPresents = 0;
}

bool headless_ShownPixels(HWND window, std::vector<std::uint32_t>* out, int* partial)
{
    auto it = state.windows.find(window);
    // There is nothing to compare unless headless_KeepShown is on. A window not presented since
    // then may yield an empty picture, and the partial count covers all windows together.
    if (it == state.windows.end() || !state.keepShown) {
        return false;
    }
    *out = it->second.shown;
    *partial = state.partialPresents;
    return true;
}

int headless_LentCount()
{
    return state.lentCount;
}

int headless_LentPresentCount()
{
    return state.lentPresents;
}

void headless_SetSeen(HWND window, bool seen)
{
    auto it = state.windows.find(window);
    if (it != state.windows.end()) {
        it->second.seen = seen;
    }
}

int headless_PresentCount(HWND window)
{
    auto it = state.windows.find(window);
    return it == state.windows.end() ? 0 : it->second.presents;
}

const std::vector<headless_MessageBox>& headless_MessageBoxes()
{
    // A reference to the live list: later message boxes appear in it, and headless_Reset empties
    // it.
    return state.boxes;
}

// Turns a name, in upper or lower case, into a virtual key code, or -1. Single letters and digits
// are tried first, then the named keys, the function keys and last a plain number, so "5" is the
// key 5 (code 53) and not code 5.
int headless_KeyCode(const std::string& rawName)
{
    std::string name;
    for (char c : rawName) {
        name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    if (name.size() == 1 && (std::isupper(static_cast<unsigned char>(name[0])) || std::isdigit(static_cast<unsigned char>(name[0])))) {
        // The virtual key codes of letters and digits equal their upper case ASCII codes.
        return name[0];
    }
    static const struct {
        const char* name;
        int vk;
    } names[] = {
        {"ESCAPE", VK_ESCAPE}, {"ESC", VK_ESCAPE}, {"RETURN", VK_RETURN}, {"ENTER", VK_RETURN},
        {"SPACE", VK_SPACE}, {"TAB", VK_TAB}, {"BACK", VK_BACK}, {"LEFT", VK_LEFT}, {"UP", VK_UP},
        {"RIGHT", VK_RIGHT}, {"DOWN", VK_DOWN}, {"SHIFT", VK_SHIFT}, {"CTRL", VK_CONTROL},
        {"CONTROL", VK_CONTROL}, {"ALT", VK_MENU}, {"MENU", VK_MENU}, {"HOME", VK_HOME}, {"END", VK_END},
        {"INSERT", VK_INSERT}, {"DELETE", VK_DELETE}, {"PRIOR", VK_PRIOR}, {"NEXT", VK_NEXT},
    };
    for (const auto& entry : names) {
        if (name == entry.name) {
            return entry.vk;
        }
    }
    if (name.size() >= 2 && name[0] == 'F' && std::isdigit(static_cast<unsigned char>(name[1]))) {
        long long n = 0;
        // "F5" gives VK_F1 + 4. "F13" is out of range and is no number either, so it ends as -1.
        if (ParseNumber(name.substr(1), &n) && n >= 1 && n <= 12) {
            return VK_F1 + static_cast<int>(n) - 1;
        }
    }
    long long code = 0;
    // Any other key can be given by its code in C notation: "0x1B" is 27, the code of Escape. 0
    // and codes above 255 are refused.
    if (ParseNumber(rawName, &code) && code > 0 && code < 256) {
        return static_cast<int>(code);
    }
    return -1;
}
