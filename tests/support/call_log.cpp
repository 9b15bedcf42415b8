// The recorder behind call_log.h. Each wrapped function has two names the
// linker makes up: __wrap_X, which the code's calls of X now reach, and
// __real_X, which is the original X. On Windows the code calls the GDI and
// USER functions through their import slots (__imp_X), so there it is the
// slots that are wrapped, and the recorder provides a slot of its own. The
// list of wrapped functions is repeated in tests/CMakeLists.txt, which
// hands it to the linker.
#include "tests/support/call_log.h"

#include "scene/random.h"

#include <cstdio>
#include <map>
#include <set>

// name, result, mangled name of our own platform's C++ function, parameters, arguments
#define JS_WRAPPED_PLATFORM(X)                                                                                        \
    X(CreatePen, HPEN, _Z9CreatePeniij, (int style, int width, COLORREF colour), (style, width, colour))               \
    X(CreateSolidBrush, HBRUSH, _Z16CreateSolidBrushj, (COLORREF colour), (colour))                                    \
    X(SelectObject, HGDIOBJ, _Z12SelectObjectP5HDC__Pv, (HDC dc, HGDIOBJ object), (dc, object))                      \
    X(DeleteObject, BOOL, _Z12DeleteObjectPv, (HGDIOBJ object), (object))                                              \
    X(CreateCompatibleDC, HDC, _Z18CreateCompatibleDCP5HDC__, (HDC reference), (reference))                            \
    X(DeleteDC, BOOL, _Z8DeleteDCP5HDC__, (HDC dc), (dc))                                                              \
    X(CreateCompatibleBitmap, HBITMAP, _Z22CreateCompatibleBitmapP5HDC__ii, (HDC dc, int width, int height),         \
      (dc, width, height))                                                                                             \
    X(CreateDIBSection, HBITMAP, _Z16CreateDIBSectionP5HDC__PK10BITMAPINFOjPPvS4_j,                                   \
      (HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset),                         \
      (dc, info, usage, bits, section, offset))                                                                        \
    X(Rectangle, BOOL, _Z9RectangleP5HDC__iiii, (HDC dc, int left, int top, int right, int bottom),                  \
      (dc, left, top, right, bottom))                                                                                  \
    X(Ellipse, BOOL, _Z7EllipseP5HDC__iiii, (HDC dc, int left, int top, int right, int bottom),                      \
      (dc, left, top, right, bottom))                                                                                  \
    X(MoveToEx, BOOL, _Z8MoveToExP5HDC__iiP5POINT, (HDC dc, int x, int y, LPPOINT previous), (dc, x, y, previous))   \
    X(LineTo, BOOL, _Z6LineToP5HDC__ii, (HDC dc, int x, int y), (dc, x, y))                                            \
    X(SetStretchBltMode, int, _Z17SetStretchBltModeP5HDC__i, (HDC dc, int mode), (dc, mode))                         \
    X(StretchBlt, BOOL, _Z10StretchBltP5HDC__iiiiS0_iiiij,                                                            \
      (HDC to, int toX, int toY, int toW, int toH, HDC from, int fromX, int fromY, int fromW, int fromH, DWORD rop),    \
      (to, toX, toY, toW, toH, from, fromX, fromY, fromW, fromH, rop))                                                 \
    X(BitBlt, BOOL, _Z6BitBltP5HDC__iiiiS0_iij,                                                                       \
      (HDC to, int toX, int toY, int width, int height, HDC from, int fromX, int fromY, DWORD rop),                    \
      (to, toX, toY, width, height, from, fromX, fromY, rop))                                                          \
    X(GetKeyState, SHORT, _Z11GetKeyStatei, (int key), (key))                                                          \
    X(InvalidateRect, BOOL, _Z14InvalidateRectP6HWND__PK4RECTi, (HWND window, const RECT* rect, BOOL erase),         \
      (window, rect, erase))                                                                                           \
    X(GetVersionExA, BOOL, _Z13GetVersionExAP14OSVERSIONINFOA, (LPOSVERSIONINFOA info), (info))                       \
    X(GetStartupInfoA, void, _Z15GetStartupInfoAP12STARTUPINFOA, (LPSTARTUPINFOA info), (info))

#ifdef _WIN32
// The slot __real___imp_X holds the address of the platform's X. A wrapper has to call through it,
// since a plain call of X would go through the wrapped slot and land in the wrapper again without
// end. The mangled name goes unused here.
#define JS_REAL(name, result, mangled, params, args)                                                                   \
    extern "C" {                                                                                                       \
    extern result(WINAPI* __real___imp_##name) params;                                                                 \
    }                                                                                                                  \
    static result Real##name params { return __real___imp_##name args; }
// The replacement slot, a variable the linker puts in place of __imp_X. It starts out holding the
// wrapper's address, so calls are caught without any setting up at run time.
#define JS_EXPORT(name, result, mangled, params, args)                                                                 \
    extern "C" {                                                                                                       \
    result(WINAPI* __wrap___imp_##name) params = Wrap##name;                                                           \
    }
#else
// --wrap matches symbols, and a C++ function's symbol is its mangled name, so that is pasted in
// and declared extern "C" to stop it being mangled again: CreatePen gives __real__Z9CreatePeniij.
// The name encodes the parameter types (iij is int, int, unsigned), so a changed parameter needs a
// changed entry in the list.
#define JS_REAL(name, result, mangled, params, args)                                                                   \
    extern "C" result __real_##mangled params;                                                                         \
    static result Real##name params { return __real_##mangled args; }
// The wrappers have internal linkage, so the linker can't reach them by name. This exported
// function carries the name it looks for and passes the arguments on.
#define JS_EXPORT(name, result, mangled, params, args)                                                                 \
    extern "C" result __wrap_##mangled params;                                                                         \
    extern "C" result __wrap_##mangled params { return Wrap##name args; }
#endif

// This has to come before the wrappers, which call the RealX functions it defines.
JS_WRAPPED_PLATFORM(JS_REAL)

// RandomBelow is the system's own function, the same C++ name in both builds.
extern "C" int __real__Z11RandomBelowi(int n);

namespace {

// Governs the entries and the naming of pens only. The tables of objects and selections are kept
// up whether or not a recording runs.
bool recording = false;
std::vector<std::string> entries;
// Holds the names given by tests, those of stock objects and those of recorded pens together.
// Start drops names beginning with "pen", so a test's own name that begins that way has to be
// given after Start.
std::map<const void*, std::string> names;
// Pens named since the last Start, which is also the number of the latest one.
int pensMade = 0;

// Every object made through the creators, by handle: its kind, and
// whether DeleteObject came while it was still selected.
struct Made {
    DWORD kind = 0;
    bool deletePending = false;
};
// An entry here is one live object for LiveObjects. Start leaves the table alone, because objects
// made before a recording may still be deleted during it.
std::map<const void*, Made> made;
// What each context has selected, by kind (pen, brush, bitmap).
std::map<const void*, std::map<DWORD, const void*>> selected;

// While answerVersion or answerStartup is false, the values stored beside it have no effect on
// what callers get.
bool answerVersion = false;
DWORD versionPlatformId = 0;
DWORD versionSizeAsked = 0;
bool answerStartup = false;
DWORD startupFlags = 0;
WORD startupShow = 0;

// The entry is only formed while recording: the soak tests make millions
// of calls.
#define NOTE(entry)                                                                                                    \
    do {                                                                                                               \
        if (recording) {                                                                                               \
            entries.push_back(entry);                                                                                  \
        }                                                                                                              \
    } while (false)

// Pads with zeros to the given digits but never cuts a longer value. A COLORREF keeps red in its
// lowest byte, so pure red, 0x0000FF, is written #0000FF with 6 digits, and SRCCOPY with 8 digits
// is #00CC0020.
std::string Hex(unsigned long value, int digits)
{
    char text[32];
    std::snprintf(text, sizeof text, "#%0*lX", digits, value);
    return text;
}

// Puts a comma before each number, the first too, so the text can follow a handle's name directly:
// {3, 4} gives ",3,4".
std::string Ints(std::initializer_list<int> values)
{
    std::string text;
    for (int v : values) {
        text += ",";
        text += std::to_string(v);
    }
    return text;
}

// Looks through all contexts, because one object may be selected in several and letting go of it
// in one doesn't free it from the others.
bool SelectedAnywhere(const void* object)
{
    for (const auto& [dc, kinds] : selected) {
        for (const auto& [kind, current] : kinds) {
            if (current == object) {
                return true;
            }
        }
    }
    return false;
}

// A pending deletion completes once nothing has the object selected.
void Settle(const void* object)
{
    // Objects that weren't made through the creators aren't in the table and are passed over, so
    // callers may hand in stock objects too.
    auto it = made.find(object);
    if (it == made.end() || !it->second.deletePending) {
        return;
    }
    if (it != made.end() && it->second.deletePending && !SelectedAnywhere(object)) {
        made.erase(it);
    }
}

// A failed creation gives null and isn't counted. The platform may hand out a deleted object's
// handle again, so an existing entry is replaced whole, which also clears its pending mark.
void Remember(const void* object, DWORD kind)
{
    if (object != nullptr) {
        made[object] = Made{kind, false};
    }
}

HPEN WINAPI WrapCreatePen(int style, int width, COLORREF colour)
{
    HPEN pen = RealCreatePen(style, width, colour);
    Remember(pen, OBJ_PEN);
    // The pen is named before the entry is formed, so that its name can appear as the result:
    // CreatePen(0,2,#0000FF)=pen1. A failed call uses up no number and ends in =null.
    if (recording && pen != nullptr) {
        names[pen] = "pen" + std::to_string(++pensMade);
    }
    NOTE("CreatePen(" + std::to_string(style) + "," + std::to_string(width) + "," + Hex(colour, 6) + ")=" +
         calllog::NameOf(pen));
    return pen;
}

HBRUSH WINAPI WrapCreateSolidBrush(COLORREF colour)
{
    HBRUSH brush = RealCreateSolidBrush(colour);
    Remember(brush, OBJ_BRUSH);
    // Brushes get no name of their own, so in later entries one shows as "?" with its value unless
    // the test names it.
    NOTE("CreateSolidBrush(" + Hex(colour, 6) + ")");
    return brush;
}

HGDIOBJ WINAPI WrapSelectObject(HDC dc, HGDIOBJ object)
{
    // The real call comes first, because the entry includes the object it returns.
    HGDIOBJ previous = RealSelectObject(dc, object);
    NOTE("SelectObject(" + calllog::NameOf(dc) + "," + calllog::NameOf(object) + ")=" + calllog::NameOf(previous));
    // Only what was made here needs following; stock objects and the
    // platform's own never count.
    if (previous != nullptr && (made.count(object) != 0 || made.count(previous) != 0)) {
        // The new object takes over the slot of its kind before the old one is settled; the other
        // way round, the old one would still look selected and stay counted. Say pen1 is selected
        // and deleted: it is pending and counts. Selecting BLACK_PEN then overwrites the slot, and
        // Settle drops pen1. This is why a stock object is stored too when it replaces one made
        // here.
        selected[dc][GetObjectType(object)] = object;
        Settle(previous);
    }
    return previous;
}

BOOL WINAPI WrapDeleteObject(HGDIOBJ object)
{
    NOTE("DeleteObject(" + calllog::NameOf(object) + ")");
    const BOOL done = RealDeleteObject(object);
    auto it = made.find(object);
    // A refused deletion leaves the object counted. An accepted one is marked first and then
    // settled, which drops it at once if no context holds it and otherwise leaves it to a later
    // SelectObject or DeleteDC.
    if (done && it != made.end()) {
        it->second.deletePending = true;
        Settle(object);
    }
    return done;
}

HDC WINAPI WrapCreateCompatibleDC(HDC reference)
{
    HDC dc = RealCreateCompatibleDC(reference);
    // A memory context counts as a live object like a pen or bitmap, until DeleteDC succeeds.
    Remember(dc, OBJ_MEMDC);
    NOTE("CreateCompatibleDC(" + calllog::NameOf(reference) + ")");
    return dc;
}

BOOL WINAPI WrapDeleteDC(HDC dc)
{
    NOTE("DeleteDC(" + calllog::NameOf(dc) + ")");
    const BOOL done = RealDeleteDC(dc);
    if (done) {
        // The objects are copied out because erasing the context's entry destroys the map that
        // lists them, and that entry must be gone before Settle runs, or they would still be found
        // selected. A bitmap deleted while selected here therefore stops counting when its context
        // goes.
        std::vector<const void*> released;
        auto it = selected.find(dc);
        if (it != selected.end()) {
            for (const auto& [kind, object] : it->second) {
                released.push_back(object);
            }
            selected.erase(it);
        }
        made.erase(dc);
        for (const void* object : released) {
            Settle(object);
        }
    }
    return done;
}

HBITMAP WINAPI WrapCreateCompatibleBitmap(HDC dc, int width, int height)
{
    HBITMAP bitmap = RealCreateCompatibleBitmap(dc, width, height);
    Remember(bitmap, OBJ_BITMAP);
    // The braces have to stay inside the parentheses of Ints: the preprocessor doesn't group by
    // braces, and would otherwise split the entry into several macro arguments at their commas.
    NOTE("CreateCompatibleBitmap(" + calllog::NameOf(dc) + Ints({width, height}) + ")");
    return bitmap;
}

HBITMAP WINAPI WrapCreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                                    DWORD offset)
{
    HBITMAP bitmap = RealCreateDIBSection(dc, info, usage, bits, section, offset);
    Remember(bitmap, OBJ_BITMAP);
    // Only the name is written, so a test can tell that a section was made and when, but not its
    // size or format.
    NOTE("CreateDIBSection");
    return bitmap;
}

BOOL WINAPI WrapRectangle(HDC dc, int left, int top, int right, int bottom)
{
    // The drawing wrappers write their entry before the real call and leave its result out, so a
    // call that fails is recorded just like one that works.
    NOTE("Rectangle(" + calllog::NameOf(dc) + Ints({left, top, right, bottom}) + ")");
    return RealRectangle(dc, left, top, right, bottom);
}

BOOL WINAPI WrapEllipse(HDC dc, int left, int top, int right, int bottom)
{
    NOTE("Ellipse(" + calllog::NameOf(dc) + Ints({left, top, right, bottom}) + ")");
    return RealEllipse(dc, left, top, right, bottom);
}

BOOL WINAPI WrapMoveToEx(HDC dc, int x, int y, LPPOINT previous)
{
    // The old position isn't known yet at this point, so the entry only tells whether the caller
    // asked for it: MoveToEx(screen,3,4,out) for a context named screen.
    NOTE("MoveToEx(" + calllog::NameOf(dc) + Ints({x, y}) + (previous != nullptr ? ",out" : "") + ")");
    return RealMoveToEx(dc, x, y, previous);
}

BOOL WINAPI WrapLineTo(HDC dc, int x, int y)
{
    NOTE("LineTo(" + calllog::NameOf(dc) + Ints({x, y}) + ")");
    return RealLineTo(dc, x, y);
}

int WINAPI WrapSetStretchBltMode(HDC dc, int mode)
{
    NOTE("SetStretchBltMode(" + calllog::NameOf(dc) + Ints({mode}) + ")");
    return RealSetStretchBltMode(dc, mode);
}

BOOL WINAPI WrapStretchBlt(HDC to, int toX, int toY, int toW, int toH, HDC from, int fromX, int fromY, int fromW,
                           int fromH, DWORD rop)
{
    // The target with its rectangle comes first, then the source with its own, then the raster
    // operation as 8 hex digits.
    NOTE("StretchBlt(" + calllog::NameOf(to) + Ints({toX, toY, toW, toH}) + "," + calllog::NameOf(from) +
         Ints({fromX, fromY, fromW, fromH}) + "," + Hex(rop, 8) + ")");
    return RealStretchBlt(to, toX, toY, toW, toH, from, fromX, fromY, fromW, fromH, rop);
}

BOOL WINAPI WrapBitBlt(HDC to, int toX, int toY, int width, int height, HDC from, int fromX, int fromY, DWORD rop)
{
    NOTE("BitBlt(" + calllog::NameOf(to) + Ints({toX, toY, width, height}) + "," + calllog::NameOf(from) +
         Ints({fromX, fromY}) + "," + Hex(rop, 8) + ")");
    return RealBitBlt(to, toX, toY, width, height, from, fromX, fromY, rop);
}

SHORT WINAPI WrapGetKeyState(int key)
{
    // The key's state isn't part of the entry; the caller gets the platform's real answer.
    NOTE("GetKeyState(" + std::to_string(key) + ")");
    return RealGetKeyState(key);
}

BOOL WINAPI WrapInvalidateRect(HWND window, const RECT* rect, BOOL erase)
{
    // substr(1) removes the leading comma that Ints adds, as one is already written after the
    // window. A rectangle 0,0,5,5 with erase on gives InvalidateRect(main,0,0,5,5,1) for a window
    // named main, and no rectangle gives InvalidateRect(main,null,1).
    NOTE("InvalidateRect(" + calllog::NameOf(window) + "," +
         (rect == nullptr ? std::string("null") : Ints({rect->left, rect->top, rect->right, rect->bottom}).substr(1)) +
         "," + std::to_string(erase) + ")");
    return RealInvalidateRect(window, rect, erase);
}

// Answers as version 4.0 with the platform id the test chose, and writes no entry. The size field
// is noted but not checked, so the call succeeds whatever the caller put there.
BOOL WINAPI WrapGetVersionExA(LPOSVERSIONINFOA info)
{
    if (!answerVersion || info == nullptr) {
        return RealGetVersionExA(info);
    }
    versionSizeAsked = info->dwOSVersionInfoSize;
    info->dwMajorVersion = 4;
    info->dwMinorVersion = 0;
    info->dwBuildNumber = 0;
    info->dwPlatformId = versionPlatformId;
    info->szCSDVersion[0] = '\0';
    return TRUE;
}

void WINAPI WrapGetStartupInfoA(LPSTARTUPINFOA info)
{
    // The real call fills the whole structure first, and only then are two fields replaced. In the
    // other order it would overwrite the test's values.
    RealGetStartupInfoA(info);
    if (answerStartup && info != nullptr) {
        info->dwFlags = startupFlags;
        info->wShowWindow = startupShow;
    }
}

} // namespace

// This has to follow the wrappers, since each expansion refers to one by name.
JS_WRAPPED_PLATFORM(JS_EXPORT)

extern "C" int __wrap__Z11RandomBelowi(int n);
extern "C" int __wrap__Z11RandomBelowi(int n)
{
    // The draw is the real one, so recording doesn't change the sequence of random numbers. It is
    // made before the entry because the result is part of it.
    const int value = __real__Z11RandomBelowi(n);
    NOTE("RandomBelow(" + std::to_string(n) + ")=" + std::to_string(value));
    return value;
}

namespace calllog {

void Start()
{
    entries.clear();
    // Numbering begins again at pen1, which is why the old pen names have to go: two handles could
    // otherwise share one name.
    pensMade = 0;
    // Names of pens from an earlier recording would be stale.
    for (auto it = names.begin(); it != names.end();) {
        // rfind from position 0 matches only at the start of the name. erase returns the iterator
        // after the removed entry, as the old one is no longer valid.
        it = it->second.rfind("pen", 0) == 0 ? names.erase(it) : std::next(it);
    }
    const struct {
        int object;
        const char* name;
    } stock[] = {
        {WHITE_BRUSH, "WHITE_BRUSH"}, {LTGRAY_BRUSH, "LTGRAY_BRUSH"}, {GRAY_BRUSH, "GRAY_BRUSH"},
        {DKGRAY_BRUSH, "DKGRAY_BRUSH"}, {BLACK_BRUSH, "BLACK_BRUSH"}, {NULL_BRUSH, "NULL_BRUSH"},
        {WHITE_PEN, "WHITE_PEN"}, {BLACK_PEN, "BLACK_PEN"}, {NULL_PEN, "NULL_PEN"},
    };
    for (const auto& s : stock) {
        // Stock handles are looked up afresh at each Start, and their names replace one a test may
        // have given the same handle.
        if (HGDIOBJ object = GetStockObject(s.object)) {
            names[object] = s.name;
        }
    }
    // Set last, once the entries are empty and the names are ready.
    recording = true;
}

// The entries stay readable until the next Start, and objects are still counted.
void Stop()
{
    recording = false;
}

// This is the live list, not a copy: recorded calls add to it and Start empties it, so a test
// comparing two recordings has to copy the first.
const std::vector<std::string>& Entries()
{
    return entries;
}

// A later name for the same handle replaces the earlier one. Naming null has no effect, as NameOf
// answers "null" before it looks anything up.
void Name(const void* handle, const std::string& name)
{
    names[handle] = name;
}

std::string NameOf(const void* handle)
{
    if (handle == nullptr) {
        return "null";
    }
    auto it = names.find(handle);
    if (it != names.end()) {
        return it->second;
    }
    // The printed value may differ from run to run, so a test that compares whole entries should
    // name its handles first.
    char text[32];
    std::snprintf(text, sizeof text, "?%p", handle);
    return text;
}

// Counts from the start of the process, not from Start, so a test should compare the number before
// and after the code it checks.
long LiveObjects()
{
    return static_cast<long>(made.size());
}

void AnswerVersion(bool on, DWORD platformId)
{
    answerVersion = on;
    versionPlatformId = platformId;
    // Cleared when switching off as well as on, so the size has to be read before the answer is
    // switched off. 0 means no answered call has come since, or that the caller left the field at
    // 0.
    versionSizeAsked = 0;
}

DWORD VersionSizeAsked()
{
    return versionSizeAsked;
}

void AnswerStartup(bool on, DWORD flags, WORD showWindow)
{
    answerStartup = on;
    startupFlags = flags;
    startupShow = showWindow;
}

} // namespace calllog
