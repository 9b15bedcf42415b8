// Window classes and windows: creation, destruction, lookup and geometry.
// A handle is a slot index with a generation beside it, so a handle of a
// destroyed window never reaches the window that takes its slot later.
#include "ws_internal.h"

#include <cctype>
#include <memory>
#include <new>

namespace {

// Windows refer to their class by its index here, so records are added but never removed or moved
// to another index.
std::vector<ws_Class> classes;

// A slot is free when its window pointer is null. The generation outlives the window, which is how
// a new occupant gets a different handle from the last one.
struct Slot {
    std::unique_ptr<ws_Window> window;
    std::uint32_t generation = 0;
};
// Grows but never shrinks. The records live on the heap, so a ws_Window pointer survives growth,
// while a reference to a Slot does not.
std::vector<Slot> slots;
std::vector<int> creationOrder; // slot indices, oldest first
int liveWindows = 0;
// May name a window that is gone; ws_Focus checks it on reading.
HWND focus = nullptr;

// The low word of a handle is the index plus one, so the last index, 0xFFFD, gives 0xFFFE and
// still fits in 16 bits.
constexpr std::uint32_t kMaxSlots = 0xFFFE;
// Fifteen bits keep the top bit of a 32-bit handle clear, which lets ws_Find refuse anything above
// 0x7FFFFFFF.
constexpr std::uint32_t kGenerationMask = 0x7FFF;

// Index 2 in generation 1 gives 0x00010003. Adding one to the index keeps the first slot of
// generation 0 from producing a null handle.
HWND MakeHandle(std::uint32_t index, std::uint32_t generation)
{
    const std::uint32_t value = ((generation & kGenerationMask) << 16) | (index + 1);
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(value));
}

bool SameName(const std::string& a, const char* b)
{
    std::size_t i = 0;
    for (; i < a.size(); ++i) {
        // The terminator is tested first, so a shorter b is never read past its end. The casts
        // matter because tolower is undefined for negative char values.
        if (b[i] == '\0' || std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return b[i] == '\0';
}

int FindClass(LPCSTR name)
{
    if (name == nullptr) {
        return -1;
    }
    for (std::size_t i = 0; i < classes.size(); ++i) {
        // A class may be named by its atom, carried in the low word of the pointer. That must be
        // ruled out before the pointer is read as a string.
        if (IS_INTRESOURCE(name) ? classes[i].atom == LOWORD(name) : SameName(classes[i].name, name)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// -1 when there is no slot or no memory for one.
int AllocateSlot()
{
    // The lowest free slot is reused before the table grows. Nothing is marked as taken here: the
    // slot stays free until the caller stores a window in it.
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (!slots[i].window) {
            return static_cast<int>(i);
        }
    }
    if (slots.size() >= kMaxSlots) {
        return -1;
    }
    try {
        slots.emplace_back();
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return static_cast<int>(slots.size() - 1);
}

// Expects a handle that is still live, since the index is taken from it without a check. The
// window's record is gone afterwards, so callers must be done with their pointers to it.
void FreeSlot(HWND handle)
{
    const std::uint32_t index = (static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(handle)) & 0xFFFF) - 1;
    slots[index].window.reset();
    // Advancing the generation makes every copy of the old handle stop matching. The mask keeps
    // the count within the 15 bits a handle can carry.
    slots[index].generation = (slots[index].generation + 1) & kGenerationMask;
    for (std::size_t i = 0; i < creationOrder.size(); ++i) {
        if (creationOrder[i] == static_cast<int>(index)) {
            // Erasing in place keeps the others in order, which ws_WindowAt relies on for
            // stacking.
            creationOrder.erase(creationOrder.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    --liveWindows;
}

// Cuts a handle back to the backend's 32-bit id, undoing the sign extension GetParent and
// FindWindowA apply. On a 64-bit build 0xFFFFFFFF80000001 becomes 0x80000001 again.
std::uint32_t NativeId(HWND handle)
{
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(handle));
}

// Answers for windows that belong to the backend's system and not to this table, so callers try
// ws_Find first. A null rect only asks whether the window exists.
bool NativeRect(HWND handle, RECT* rect)
{
    const ws_Backend* backend = ws_CurrentBackend();
    RECT ignored;
    return handle != nullptr && backend->nativeWindowRect != nullptr &&
           backend->nativeWindowRect(NativeId(handle), rect ? rect : &ignored);
}

// Direct children only, oldest first, as a copy: tearing one down changes the list it was built
// from.
std::vector<HWND> ChildrenOf(HWND parent)
{
    std::vector<HWND> children;
    for (HWND handle : ws_Windows()) {
        ws_Window* window = ws_Find(handle);
        if (window->parent == parent) {
            children.push_back(handle);
        }
    }
    return children;
}

// WM_DESTROY goes to a window before its children, WM_NCDESTROY after them.
// A window whose creation was refused gets only WM_NCDESTROY, as on Windows.
void TearDown(HWND handle, bool created = true)
{
    ws_Window* window = ws_Find(handle);
    // The flag is set before any message goes out, so a handler that calls DestroyWindow on the
    // same window returns here and the teardown runs only once.
    if (window == nullptr || window->destroying) {
        return;
    }
    window->destroying = true;
    const ws_Backend* backend = ws_CurrentBackend();
    if (window->visible) {
        window->visible = false;
        backend->showWindow(handle, false);
    }
    if (focus == handle) {
        focus = nullptr;
    }
    // Timers live through WM_DESTROY, so the window can kill its own.
    if (created) {
        SendMessageA(handle, WM_DESTROY, 0, 0);
    }
    // A handler may already have destroyed a later child in this copy; the lookup at the top of
    // TearDown then finds nothing and returns. Children get the full pair of messages even when
    // their parent's creation was refused.
    for (HWND child : ChildrenOf(handle)) {
        TearDown(child);
    }
    SendMessageA(handle, WM_NCDESTROY, 0, 0);
    // Handlers have run since the first lookup, so the record is fetched again. Its slot is still
    // occupied, because only this call goes on to free it.
    window = ws_Find(handle);
    // Timers, queued messages, contexts and the backend's window all go while the handle is still
    // valid. FreeSlot must come last, as it destroys the record that holds the context list.
    ws_KillWindowTimers(handle);
    ws_ForgetWindowMessages(handle);
    ws_ReleaseWindowContexts(window);
    backend->destroyWindow(handle);
    ws_Trace("destroy %#lx", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(handle)));
    FreeSlot(handle);
}

// Destroys a window that never finished its creation.
void AbandonCreation(HWND handle)
{
    // The window may have destroyed itself inside its creation message, in which case its teardown
    // is already complete.
    if (ws_Find(handle) != nullptr) {
        TearDown(handle, false);
    }
}

} // namespace

// The one way from a handle to a record. 0x00010003 means slot 2, generation 1; once that window
// is destroyed the slot is at generation 2 and the same handle yields null. The last error is left
// alone, so this suits callers for whom a missing window is normal.
ws_Window* ws_Find(HWND handle)
{
    const std::uintptr_t raw = reinterpret_cast<std::uintptr_t>(handle);
    // Turns away null and values beyond 31 bits, such as a sign-extended native id, before the
    // cast below could cut one down to something that looks like a handle.
    if (raw == 0 || raw > 0x7FFFFFFFu) {
        return nullptr;
    }
    const std::uint32_t value = static_cast<std::uint32_t>(raw);
    const std::uint32_t low = value & 0xFFFF;
    if (low == 0 || low > slots.size()) {
        return nullptr;
    }
    const Slot& slot = slots[low - 1];
    if (!slot.window || slot.generation != ((value >> 16) & kGenerationMask)) {
        return nullptr;
    }
    return slot.window.get();
}

// For calls that must report a bad handle: ws_Find plus the last error Windows sets.
ws_Window* ws_Require(HWND handle)
{
    ws_Window* window = ws_Find(handle);
    if (window == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    }
    return window;
}

// The pointer leads into the class vector, so it holds only until another class is registered.
const ws_Class* ws_ClassOf(const ws_Window* window)
{
    return &classes[static_cast<std::size_t>(window->classIndex)];
}

// Returns a copy, so a caller may create or destroy windows while walking it, but must then look
// each handle up again. Slots in creationOrder are always occupied, hence the unchecked access.
std::vector<HWND> ws_Windows()
{
    std::vector<HWND> handles;
    handles.reserve(creationOrder.size());
    for (int index : creationOrder) {
        handles.push_back(slots[static_cast<std::size_t>(index)].window->handle);
    }
    return handles;
}

bool ws_IsTopLevel(const ws_Window* window)
{
    return (window->style & WS_CHILD) == 0;
}

bool ws_IsShowing(const ws_Window* window)
{
    while (window != nullptr) {
        if (!window->visible) {
            return false;
        }
        // Only the parent of a child window counts. An owner's visibility has no effect, because
        // owners are stored apart.
        window = window->parent ? ws_Find(window->parent) : nullptr;
    }
    return true;
}

// Adds up positions along the parent chain: a child at (10,5) in a parent at (100,50) lies at
// (110,55). Under a foreign parent the backend supplies the base; if it cannot, the position stays
// relative to that parent.
POINT ws_ScreenOrigin(const ws_Window* window)
{
    POINT origin = {window->x, window->y};
    if (window->parent != nullptr) {
        if (const ws_Window* parent = ws_Find(window->parent)) {
            const POINT base = ws_ScreenOrigin(parent);
            origin.x += base.x;
            origin.y += base.y;
        }
    } else if (window->parentNative != 0) {
        RECT rect;
        const ws_Backend* backend = ws_CurrentBackend();
        if (backend->nativeWindowRect != nullptr && backend->nativeWindowRect(window->parentNative, &rect)) {
            origin.x += rect.left;
            origin.y += rect.top;
        }
    }
    return origin;
}

HWND ws_WindowAt(int x, int y)
{
    // Later windows lie above earlier ones, topmost ones above all others,
    // and children above their parent.
    HWND best = nullptr;
    int bestRank = -1;
    const std::vector<HWND> all = ws_Windows();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const ws_Window* window = ws_Find(all[i]);
        if (!ws_IsShowing(window)) {
            continue;
        }
        const POINT origin = ws_ScreenOrigin(window);
        // Right and bottom edges are outside, so a window of zero width or height is never hit.
        if (x < origin.x || y < origin.y || x >= origin.x + window->width || y >= origin.y + window->height) {
            continue;
        }
        int depth = 0;
        const ws_Window* top = window;
        // Climbs to the outermost of our windows, since the topmost style that counts is that
        // one's and not the child's own.
        while (top->parent != nullptr && ws_Find(top->parent) != nullptr) {
            top = ws_Find(top->parent);
            ++depth;
        }
        // Creation position fills the low 20 bits, depth starts at bit 20 and topmost is bit 28. A
        // child at position 2 ranks 1048578 and so beats its parent at position 0, which ranks 0.
        const int rank = ((top->exStyle & WS_EX_TOPMOST) ? 1 << 28 : 0) + depth * (1 << 20) + static_cast<int>(i);
        if (rank > bestRank) {
            bestRank = rank;
            best = all[i];
        }
    }
    return best;
}

HWND ws_Focus()
{
    return ws_Find(focus) ? focus : nullptr;
}

// Stores the handle unchecked and sends no focus messages.
void ws_SetFocus(HWND window)
{
    focus = window;
}

int ws_LiveWindowCount()
{
    // A window still counts during its own teardown, until FreeSlot runs.
    return liveWindows;
}

// Out of memory, the call fails as Windows fails it; nothing is thrown past us.
ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* windowClass)
try {
    // The size must match exactly, and the name must be a real, non-empty string; an atom is not
    // accepted for registration.
    if (windowClass == nullptr || windowClass->cbSize != sizeof(WNDCLASSEXA) || windowClass->lpfnWndProc == nullptr ||
        windowClass->lpszClassName == nullptr || IS_INTRESOURCE(windowClass->lpszClassName) ||
        windowClass->lpszClassName[0] == '\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Names compare without regard to case, so "Saver" and "SAVER" are the same class.
    if (FindClass(windowClass->lpszClassName) >= 0) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    ws_Class added;
    added.name = windowClass->lpszClassName;
    // Derived from the index, so the third class gets 0xC002. Atoms stay unique because
    // unregistered records keep their place in the vector.
    added.atom = static_cast<ATOM>(0xC000 + classes.size());
    added.style = windowClass->style;
    added.proc = windowClass->lpfnWndProc;
    added.instance = windowClass->hInstance;
    added.icon = windowClass->hIcon;
    added.iconSmall = windowClass->hIconSm;
    added.cursor = windowClass->hCursor;
    added.background = windowClass->hbrBackground;
    classes.push_back(added);
    return added.atom;
} catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
}

BOOL WINAPI UnregisterClassA(LPCSTR className, HINSTANCE)
{
    const int index = FindClass(className);
    // A null procedure marks a record that was already unregistered.
    if (index < 0 || classes[static_cast<std::size_t>(index)].proc == nullptr) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return FALSE;
    }
    // A window in the middle of its teardown is still listed, so it too holds its class.
    for (HWND handle : ws_Windows()) {
        if (ws_Find(handle)->classIndex == index) {
            SetLastError(1412); // ERROR_CLASS_HAS_WINDOWS
            return FALSE;
        }
    }
    // The record stays so that class indices never move; it no longer matches.
    classes[static_cast<std::size_t>(index)].name.clear();
    classes[static_cast<std::size_t>(index)].atom = 0;
    classes[static_cast<std::size_t>(index)].proc = nullptr;
    return TRUE;
}

// Everything that can be refused from the arguments alone is checked before a slot is taken, so
// those failures leave nothing to undo. Then come the record, the backend's window, the two
// creation messages and finally showing it. From the first message on, the window procedure can
// destroy the window, so each step afterwards looks the handle up again.
HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style,
                            int x, int y, int width, int height, HWND parent, HMENU menu,
                            HINSTANCE instance, LPVOID param)
{
    const ws_Backend* backend = ws_CurrentBackend();
    const int classIndex = FindClass(className);
    if (classIndex < 0) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    const bool child = (style & WS_CHILD) != 0;
    HWND ourParent = nullptr;
    std::uint32_t nativeParent = 0;
    if (parent != nullptr) {
        // Our own table is asked first; only a handle it does not know is tried as a native window
        // of the backend.
        if (ws_Find(parent) != nullptr) {
            ourParent = parent;
        } else if (NativeRect(parent, nullptr)) {
            nativeParent = NativeId(parent);
        } else {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
    } else if (child) {
        SetLastError(1406); // ERROR_TLW_WITH_WSCHILD
        return nullptr;
    }
    // A default x discards the given y as well.
    if (x == CW_USEDEFAULT) {
        x = 0;
        y = 0;
    }
    // A default width replaces the height too: on a 1920 by 1080 screen the window becomes 960 by
    // 540.
    if (width == CW_USEDEFAULT) {
        int screenWidth = 0, screenHeight = 0;
        backend->screenSize(&screenWidth, &screenHeight);
        width = screenWidth / 2;
        height = screenHeight / 2;
    }
    width = width < 0 ? 0 : width;
    height = height < 0 ? 0 : height;

    // A refusal by the allocation hook and a full table end in the same error.
    const int index = ws_MayAllocate() ? AllocateSlot() : -1;
    if (index < 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    Slot& slot = slots[static_cast<std::size_t>(index)];
    // Out of memory, creation fails as on Windows; nothing is thrown past us.
    try {
        slot.window = std::make_unique<ws_Window>();
        slot.window->title = windowName ? windowName : "";
        // Reserved now so that the push_back below cannot throw and leave an occupied slot missing
        // from the order.
        creationOrder.reserve(creationOrder.size() + 1);
    } catch (const std::bad_alloc&) {
        // Empties the slot again. Its generation need not advance, as no handle was made from it
        // yet.
        slot.window.reset();
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    ws_Window& window = *slot.window;
    window.handle = MakeHandle(static_cast<std::uint32_t>(index), slot.generation);
    window.classIndex = classIndex;
    // The visible bit is held back so that style and flag agree until ShowWindow sets both.
    window.style = style & ~static_cast<DWORD>(WS_VISIBLE);
    window.exStyle = exStyle;
    // A child has a parent, either ours or a native one; any other window keeps the same argument
    // as its owner. Only a parent affects position, visibility and teardown here.
    window.parent = child ? ourParent : nullptr;
    window.parentNative = child ? nativeParent : 0;
    window.owner = child ? nullptr : parent;
    window.x = x;
    window.y = y;
    window.width = width;
    window.height = height;
    window.visible = false;
    window.destroying = false;
    window.invalid = false;
    window.erase = false;
    window.update = RECT{0, 0, 0, 0};
    window.proc = classes[static_cast<std::size_t>(classIndex)].proc;
    // Every window starts with the thread's input context, as on Windows.
    window.inputContext = reinterpret_cast<HIMC>(static_cast<std::uintptr_t>(0x1C0));
    creationOrder.push_back(index);
    ++liveWindows;
    // Copied out because the record may be gone after any of the messages below.
    const HWND handle = window.handle;

    if (!backend->createWindow(handle, window.parent, window.parentNative, x, y, width, height,
                               (exStyle & WS_EX_TOPMOST) != 0, window.title.c_str())) {
        // No message has been sent yet, so the record is dropped without WM_NCDESTROY.
        backend->destroyWindow(handle);
        FreeSlot(handle);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // This hook and the next are optional for a backend, hence the null checks.
    if (backend->windowClass != nullptr) {
        backend->windowClass(handle, classes[static_cast<std::size_t>(classIndex)].name.c_str());
    }
    if ((exStyle & WS_EX_NOACTIVATE) != 0 && backend->windowNoActivate != nullptr) {
        backend->windowNoActivate(handle);
    }
    ws_Trace("create %#lx class=%s title=%s style=%#lx exstyle=%#lx parent=%#lx native=%lu rect=%d,%d,%d,%d",
             static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(handle)),
             classes[static_cast<std::size_t>(classIndex)].name.c_str(), window.title.c_str(),
             static_cast<unsigned long>(style), static_cast<unsigned long>(exStyle),
             static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(window.parent)),
             static_cast<unsigned long>(window.parentNative), x, y, width, height);

    CREATESTRUCTA create = {};
    create.lpCreateParams = param;
    create.hInstance = instance;
    create.hMenu = menu;
    create.hwndParent = parent;
    create.cy = height;
    create.cx = width;
    create.y = y;
    create.x = x;
    create.style = static_cast<LONG>(style);
    create.lpszName = windowName;
    create.lpszClass = className;
    create.dwExStyle = exStyle;
    const LPARAM createParam = reinterpret_cast<LPARAM>(&create);
    // WM_NCCREATE refuses with 0, while WM_CREATE below refuses with -1. In both cases a window
    // that destroyed itself counts as refused, whatever was returned.
    if (SendMessageA(handle, WM_NCCREATE, 0, createParam) == 0 || ws_Find(handle) == nullptr) {
        AbandonCreation(handle);
        return nullptr;
    }
    if (SendMessageA(handle, WM_CREATE, 0, createParam) == -1 || ws_Find(handle) == nullptr) {
        AbandonCreation(handle);
        return nullptr;
    }
    // Tests the argument, since the record's own copy lost the bit above. Showing waits until both
    // messages have accepted the window.
    if (style & WS_VISIBLE) {
        ShowWindow(handle, SW_SHOW);
    }
    return ws_Find(handle) ? handle : nullptr;
}

BOOL WINAPI DestroyWindow(HWND handle)
{
    ws_Window* window = ws_Require(handle);
    if (window == nullptr) {
        return FALSE;
    }
    // Called again from the window's own WM_DESTROY, this does nothing and the call still returns
    // TRUE.
    TearDown(handle);
    return TRUE;
}

BOOL WINAPI IsWindow(HWND handle)
{
    // Stays true through WM_NCDESTROY, because the slot is freed only after that message.
    return ws_Find(handle) != nullptr;
}

// Nothing here disables a window, so every live one is enabled.
BOOL WINAPI IsWindowEnabled(HWND handle)
{
    const ws_Window* window = ws_Require(handle);
    return window != nullptr && (window->style & WS_DISABLED) == 0;
}

HWND WINAPI GetParent(HWND handle)
{
    ws_Window* window = ws_Require(handle);
    if (window == nullptr) {
        return nullptr;
    }
    if (window->style & WS_CHILD) {
        if (window->parent != nullptr) {
            return window->parent;
        }
        // The 32-bit native id is sign-extended to pointer width; NativeId cuts it back when the
        // handle is passed in again.
        return reinterpret_cast<HWND>(static_cast<std::intptr_t>(static_cast<std::int32_t>(window->parentNative)));
    }
    // The handle given at creation, returned without checking whether it is still alive.
    return window->owner;
}

// Out of memory, the call fails as Windows fails it; nothing is thrown past us.
HWND WINAPI FindWindowA(LPCSTR className, LPCSTR windowName)
try {
    // An unknown class gives -1, which no window carries, so the loop finds nothing and the search
    // moves on to the backend.
    const int classIndex = className ? FindClass(className) : -1;
    for (HWND handle : ws_Windows()) {
        const ws_Window* window = ws_Find(handle);
        if (!ws_IsTopLevel(window) || window->destroying) {
            continue;
        }
        if (className != nullptr && window->classIndex != classIndex) {
            continue;
        }
        if (windowName != nullptr && window->title != windowName) {
            continue;
        }
        return handle;
    }
    const ws_Backend* backend = ws_CurrentBackend();
    // Windows of other programs are searched only with both names given, and the class as a
    // string, as an atom from this table means nothing outside it.
    if (backend->findForeignTopLevel != nullptr && className != nullptr && windowName != nullptr &&
        !IS_INTRESOURCE(className)) {
        const std::uintptr_t native = backend->findForeignTopLevel(className, windowName);
        if (native != 0) {
            return reinterpret_cast<HWND>(static_cast<std::intptr_t>(static_cast<std::int32_t>(native)));
        }
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
} catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
}

BOOL WINAPI ShowWindow(HWND handle, int command)
{
    ws_Window* window = ws_Require(handle);
    if (window == nullptr) {
        return FALSE;
    }
    const bool wasVisible = window->visible;
    const bool show = command != SW_HIDE;
    // Only a real change reaches the backend, the trace and the update area; showing a visible
    // window again does not repaint it.
    if (show != wasVisible) {
        window->visible = show;
        if (show) {
            window->style |= WS_VISIBLE;
        } else {
            window->style &= ~static_cast<DWORD>(WS_VISIBLE);
        }
        ws_CurrentBackend()->showWindow(handle, show);
        ws_Trace("show %#lx %d", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(handle)), show ? 1 : 0);
        if (show) {
            ws_InvalidateAll(window, true);
        }
    }
    // A shown window takes the keyboard, unless asked not to.
    if (show && command != SW_SHOWNOACTIVATE && command != SW_SHOWNA && command != SW_SHOWMINNOACTIVE) {
        focus = handle;
    } else if (!show && focus == handle) {
        focus = nullptr;
    }
    // Reports the state before the call, not success: the first show of a hidden window returns
    // FALSE.
    return wasVisible ? TRUE : FALSE;
}

BOOL WINAPI GetWindowRect(HWND handle, LPRECT rect)
{
    if (rect == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Our windows are answered from the table; other handles go to the backend.
    if (ws_Window* window = ws_Find(handle)) {
        const POINT origin = ws_ScreenOrigin(window);
        *rect = RECT{origin.x, origin.y, origin.x + window->width, origin.y + window->height};
        return TRUE;
    }
    if (NativeRect(handle, rect)) {
        return TRUE;
    }
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
}

BOOL WINAPI GetClientRect(HWND handle, LPRECT rect)
{
    if (rect == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (ws_Window* window = ws_Find(handle)) {
        *rect = RECT{0, 0, window->width, window->height};
        return TRUE;
    }
    // The native rectangle is moved to the origin: {100,50,300,200} becomes {0,0,200,150}.
    RECT native;
    if (NativeRect(handle, &native)) {
        *rect = RECT{0, 0, native.right - native.left, native.bottom - native.top};
        return TRUE;
    }
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
}

// Derived from the keyboard focus by climbing to the window without a parent. It therefore returns
// null whenever none of our windows has the focus.
HWND WINAPI GetForegroundWindow()
{
    HWND window = ws_Focus();
    while (window != nullptr) {
        const ws_Window* record = ws_Find(window);
        if (record->parent == nullptr) {
            // A child embedded in a native window has no top-level window of ours above it, so the
            // answer is null.
            return record->parentNative == 0 ? window : nullptr;
        }
        window = record->parent;
    }
    return nullptr;
}
