// The headless backend's "display": the settings read when it opens, the
// fake screen's size, and the virtual clock.
#include "platform/w32/user.h"
#include "platform/backends/headless/internal.h"
#include "platform/system/kernel_control.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

// Turns the environment settings into the shared state headless_g and moves its virtual clock. A
// fixed calendar is put in place during static initialisation; the first HeadlessOpen reads the
// other settings, unless headless_Reset ran before it and the setters take their place. headless_g
// is defined ahead of the calendar's initialiser, so it is already constructed when that runs.
// Time goes forward through headless_AdvanceTo, which stops at the pictures due on the way;
// writing a later time straight into headless_g.now would delay them.
headless_State headless_g;

namespace {

// Kept outside headless_g, because headless_Reset replaces that whole object and must leave this
// flag set.
bool opened = false;

// The calendar's seconds at virtual time 0, when a setting fixes them.
std::uint64_t calendarStart = 0;
// Counts whole virtual seconds: a start of 1000 with the clock at 2500 ms gives 1002. The clock is
// read on each call, so a reset also takes the calendar back to its start.
std::uint64_t VirtualCalendar()
{
    return calendarStart + headless_g.now / 1000u;
}

// The program draws its first random numbers as it loads, before any
// backend opens, so a fixed calendar is put in place as the program starts
// rather than when this backend opens: for a program that is to run on it.
[[maybe_unused]] const bool calendarFixed = [] {
    const char* backend = std::getenv("JITTERSTRIKE_BACKEND");
    const char* clock = std::getenv("JITTERSTRIKE_HEADLESS_CLOCK");
    long long seconds = 0;
    // The null test on backend must come before the std::string, which cannot be built from a null
    // pointer. A clock that is unset, unreadable or negative leaves the calendar source as it was.
    if (backend == nullptr || std::string(backend) != "headless" || clock == nullptr ||
        !headless_ParseNumber(clock, &seconds) || seconds < 0) {
        return false;
    }
    calendarStart = static_cast<std::uint64_t>(seconds);
    kernel_SetCalendarSource(VirtualCalendar);
    return true;
}();

// Accepts the whole text or nothing: "800x600" gives 800 and 600, while anything left after the
// height is refused. A side of 0 passes. The outputs are written only on success, and the area is
// multiplied as long long so that it cannot overflow an int.
bool ParseSize(const std::string& text, int* width, int* height)
{
    int w = 0, h = 0;
    const char* p = text.c_str();
    if (!headless_ReadInt(&p, &w) || !headless_Expect(&p, 'x') || !headless_ReadInt(&p, &h) || *p != '\0' || w < 0 ||
        h < 0) {
        return false;
    }
    // A screen larger than any surface we can make is refused as well: its
    // windows could never get their pixels.
    if (w > gdi_kMaxSurfaceSide || h > gdi_kMaxSurfaceSide || static_cast<long long>(w) * h > gdi_kMaxSurfacePixels) {
        return false;
    }
    *width = w;
    *height = h;
    return true;
}

// Each entry stands alone: a bad one is reported and skipped, and the rest are still added. Null
// text counts as an empty list, and blank entries, such as after a final ';', are passed over
// silently.
void ParseNatives(const char* text)
{
    for (const std::string& item : headless_Split(text ? text : "", ";")) {
        if (headless_Words(item).empty()) {
            continue;
        }
        int width = 0, height = 0, x = 0, y = 0;
        const char* p = item.c_str();
        char* end = nullptr;
        // strtoull reports an overflow through errno but does not clear it on success, so an older
        // error would make a good ID look bad.
        errno = 0;
        const unsigned long long id = std::strtoull(p, &end, 10);
        bool read = end != p && errno == 0;
        p = end;
        read = read && headless_Expect(&p, ':') && headless_ReadInt(&p, &width) && headless_Expect(&p, 'x') &&
               headless_ReadInt(&p, &height);
        // A position, when there is one, is both coordinates.
        if (read && headless_ReadInt(&p, &x)) {
            // No separator is expected here, since the sign belongs to the number: "+10+20" reads
            // as 10 and then 20. An x without a y makes the entry bad.
            read = headless_ReadInt(&p, &y);
        }
        if (!read) {
            std::fprintf(stderr, "headless: cannot read native window \"%s\"\n", item.c_str());
            continue;
        }
        // The size becomes far edges: "7:320x240+10+20" adds window 7 with the rectangle 10, 20,
        // 330, 260.
        headless_AddNative(static_cast<std::uint32_t>(id), RECT{x, y, x + width, y + height});
    }
}

// Fills either the interval or the list, after clearing both. "*500" puts the first picture at
// 500, not at 0. In a list, unreadable or negative times are dropped without a message.
void ParseCaptureTimes(const char* text)
{
    headless_g.captureAt.clear();
    headless_g.captureEvery = 0;
    if (text == nullptr || *text == '\0') {
        return;
    }
    if (text[0] == '*') {
        long long every = 0;
        // An interval of 0 must be refused: nextCapture would never move on, and the loop in
        // headless_AdvanceTo would not end.
        if (headless_ParseNumber(text + 1, &every) && every > 0) {
            headless_g.captureEvery = static_cast<std::uint64_t>(every);
            headless_g.nextCapture = headless_g.captureEvery;
        }
        return;
    }
    for (const std::string& item : headless_Split(text, ",")) {
        long long at = 0;
        if (headless_ParseNumber(item, &at) && at >= 0) {
            headless_g.captureAt.push_back(static_cast<std::uint64_t>(at));
        }
    }
    // headless_AdvanceTo looks only at the front of the list, so a later time standing first would
    // hold back the earlier ones.
    std::sort(headless_g.captureAt.begin(), headless_g.captureAt.end());
}

} // namespace

// Moves the clock forward, taking the pictures that fall due on the way.
void headless_AdvanceTo(std::uint64_t time)
{
    if (time <= headless_g.now) {
        return;
    }
    // With an interval of 100, going from 0 to 250 takes pictures at 100 and 200, then leaves the
    // clock at 250 and nextCapture at 300.
    for (;;) {
        std::uint64_t due = UINT64_MAX;
        if (headless_g.captureEvery > 0) {
            due = headless_g.nextCapture;
        } else if (!headless_g.captureAt.empty()) {
            due = headless_g.captureAt.front();
        }
        if (due > time) {
            break;
        }
        // The clock stands at the picture's time while it is taken. A listed time may already lie
        // behind, such as 0, and the maximum keeps the clock from going back for it.
        headless_g.now = std::max(headless_g.now, due);
        headless_Capture(due);
        if (headless_g.captureEvery > 0) {
            headless_g.nextCapture += headless_g.captureEvery;
        } else {
            headless_g.captureAt.erase(headless_g.captureAt.begin());
        }
    }
    headless_g.now = time;
}

// Reads the settings once; later calls just return true. A setting that cannot be read leaves the
// default in place and does not make opening fail.
bool HeadlessOpen()
{
    if (opened) {
        return true;
    }
    opened = true;
    int width = 0, height = 0;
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
        headless_g.pending.clear();
    }
    // Comes after the screen and the monitors, because headless_SetScreen puts the pointer back in
    // the middle.
    if (const char* cursor = std::getenv("JITTERSTRIKE_HEADLESS_CURSOR")) {
        int x = 0, y = 0;
        const char* p = cursor;
        if (headless_ReadInt(&p, &x) && headless_Expect(&p, ',') && headless_ReadInt(&p, &y)) {
            headless_SetCursor(x, y);
        }
    }
    ParseNatives(std::getenv("JITTERSTRIKE_HEADLESS_NATIVE"));
    headless_AddInput(std::getenv("JITTERSTRIKE_HEADLESS_INPUT"));
    if (const char* end = std::getenv("JITTERSTRIKE_HEADLESS_END")) {
        long long ms = 0;
        if (headless_ParseNumber(end, &ms) && ms >= 0) {
            headless_g.end = static_cast<std::uint64_t>(ms);
        }
    }
    if (const char* dir = std::getenv("JITTERSTRIKE_HEADLESS_CAPTURE")) {
        headless_g.captureDir = dir;
        if (!headless_g.captureDir.empty()) {
            // The result is not looked at, as the folder may well exist already. mkdir makes only
            // the last folder of a path.
            mkdir(dir, 0777);
        }
    }
    ParseCaptureTimes(std::getenv("JITTERSTRIKE_HEADLESS_CAPTURE_AT"));
    if (const char* shared = std::getenv("JITTERSTRIKE_HEADLESS_SHARED")) {
        headless_g.sharedDir = shared;
    }
    return true;
}

void HeadlessClose()
{
    for (auto& [handle, window] : headless_g.windows) {
        headless_Unshare(window);
    }
}

void HeadlessScreenSize(int* width, int* height)
{
    *width = headless_g.screenWidth;
    *height = headless_g.screenHeight;
}

std::uint64_t HeadlessNow()
{
    return headless_g.now;
}

// Puts the state back to its defaults, except for what belongs to windows, lent memory and the
// claim that outlive the reset. Without the kept counts and descriptor, giving those back later
// would no longer add up.
void headless_Reset()
{
    // Tests that set the backend up themselves: the environment is not read.
    opened = true;
    const std::map<HWND, headless_Window> keep = std::move(headless_g.windows);
    const std::uint64_t order = headless_g.nextOrder;
    const int lent = headless_g.lentCount;
    const int claimFd = headless_g.claimFd;
    const int claimHolders = headless_g.claimHolders;
    headless_g = headless_State();
    headless_g.windows = keep;
    headless_g.nextOrder = order;
    headless_g.lentCount = lent;
    headless_g.claimFd = claimFd;
    headless_g.claimHolders = claimHolders;
}

// Negative sides become 0. The monitor list is replaced by a single one at the origin and the
// pointer is centred, but unlike headless_SetMonitors no display change is queued.
void headless_SetScreen(int width, int height)
{
    headless_g.screenWidth = std::max(width, 0);
    headless_g.screenHeight = std::max(height, 0);
    headless_g.monitors = {RECT{0, 0, headless_g.screenWidth, headless_g.screenHeight}};
    headless_g.cursor = POINT{headless_g.screenWidth / 2, headless_g.screenHeight / 2};
}

// Moves only the limit; a session that has already ended stays ended.
void headless_SetEnd(std::uint64_t ms)
{
    headless_g.end = ms;
}

std::uint64_t headless_Now()
{
    return headless_g.now;
}

// Runs no script entries: those passed over are handed out by the next HeadlessWaitEvent, with the
// clock where it now stands.
void headless_Advance(std::uint64_t ms)
{
    headless_AdvanceTo(headless_g.now + ms);
}
