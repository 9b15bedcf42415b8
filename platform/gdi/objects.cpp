// Pens, brushes, bitmaps and contexts behind checked handles, the stock
// objects, selection with deferred deletion, and the live-object count.
#include "objects.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

// Handle value: generation in bits 32-63, slot in bits 4-31, kind in bits 0-3.
// Generation 0 is never used, so no handle is null, and kind 15 never
// occurs, so HGDI_ERROR names nothing.
const unsigned kindBits = 4;
const std::uint64_t kindMask = 0xF;
const std::uint64_t maxSlots = 1u << 28;

// A deque keeps objects in place while the table grows, so a pointer from
// gdi_Find stays good while other objects are created.
std::deque<gdi_Object>& Slots()
{
    static std::deque<gdi_Object> slots;
    return slots;
}

// Freed slots are reused oldest first, so a stale handle meets a changed
// generation for as long as possible. The queue is threaded through a link
// per slot, made when the slot is, so freeing never allocates.
const std::uint32_t noSlot = ~std::uint32_t(0);
struct FreeQueue {
    std::vector<std::uint32_t> next;
    std::uint32_t head = noSlot, tail = noSlot;
};
FreeQueue& FreeSlots()
{
    static FreeQueue freeSlots;
    return freeSlots;
}

long liveCounts[16];

// The generation a slot starts at. Slots given back by gdi_ReleaseMemory
// raise it past theirs, so their old handles stay stale when they return.
std::uint32_t firstGeneration = 1;

// Bitmaps whose batch may hold figures (a stale handle is skipped).
std::vector<HGDIOBJ>& Waiting()
{
    static std::vector<HGDIOBJ> waiting;
    return waiting;
}

const gdi_WindowHooks* windowHooks = nullptr;

DWORD TypeOf(const gdi_Object& o)
{
    switch (o.kind) {
    case gdi_Kind::Pen: return OBJ_PEN;
    case gdi_Kind::Brush: return OBJ_BRUSH;
    case gdi_Kind::Bitmap: return OBJ_BITMAP;
    case gdi_Kind::DC: return o.windowDC ? OBJ_DC : OBJ_MEMDC;
    default: return 0;
    }
}

HGDIOBJ HandleOf(std::uint32_t slot)
{
    const gdi_Object& o = Slots()[slot];
    std::uint64_t value = (std::uint64_t(o.generation) << 32) | (std::uint64_t(slot) << kindBits) | std::uint64_t(o.kind);
    return reinterpret_cast<HGDIOBJ>(static_cast<std::uintptr_t>(value));
}

// A fresh slot of the given kind, or none when the table is full.
bool NewObject(gdi_Kind kind, bool stock, std::uint32_t* slotOut)
{
    std::uint32_t slot;
    FreeQueue& freeSlots = FreeSlots();
    auto& slots = Slots();
    if (freeSlots.head != noSlot) {
        slot = freeSlots.head;
        freeSlots.head = freeSlots.next[slot];
        if (freeSlots.head == noSlot)
            freeSlots.tail = noSlot;
    } else {
        if (slots.size() >= maxSlots)
            return false;
        // Stock objects are made once, before any call could be refused.
        if (!stock && !gdi_MayAllocate(sizeof(gdi_Object) + sizeof(std::uint32_t)))
            return false;
        slot = std::uint32_t(slots.size());
        try {
            freeSlots.next.push_back(noSlot);
            try {
                slots.emplace_back();
                slots.back().generation = firstGeneration;
            } catch (...) {
                freeSlots.next.pop_back();
                throw;
            }
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    gdi_Object& o = slots[slot];
    std::uint32_t generation = o.generation;
    o = gdi_Object();
    o.generation = generation;
    o.slot = slot;
    o.kind = kind;
    o.stock = stock;
    if (!stock)
        ++liveCounts[TypeOf(o) & 15];
    *slotOut = slot;
    return true;
}

std::uint32_t SlotOf(HGDIOBJ handle)
{
    return std::uint32_t((reinterpret_cast<std::uintptr_t>(handle) >> kindBits) & (maxSlots - 1));
}

void Free(gdi_Object& o)
{
    if (o.kind == gdi_Kind::Bitmap && o.lent)
        gdi_ForgetLent(o);
    if (!o.stock)
        --liveCounts[TypeOf(o) & 15];
    const std::uint32_t slot = o.slot;
    std::uint32_t generation = o.generation + 1;
    if (generation == 0)
        generation = 1;
    o = gdi_Object();
    o.generation = generation;
    o.slot = slot;
    FreeQueue& freeSlots = FreeSlots();
    freeSlots.next[slot] = noSlot;
    if (freeSlots.tail == noSlot)
        freeSlots.head = slot;
    else
        freeSlots.next[freeSlots.tail] = slot;
    freeSlots.tail = slot;
}

// --- stock objects -------------------------------------------------------------

struct Stock {
    HGDIOBJ objects[DC_PEN + 1] = {};
    HGDIOBJ defaultBitmap = nullptr; // the 1 x 1 monochrome bitmap of new memory contexts
};

HGDIOBJ MakeStock(gdi_Kind kind, bool hollow, COLORREF color)
{
    std::uint32_t slot;
    if (!NewObject(kind, true, &slot))
        return nullptr;
    gdi_Object& o = Slots()[slot];
    o.hollow = hollow;
    o.color = color;
    return HandleOf(slot);
}

HGDIOBJ MakeBitmap(int width, int height, int bitsPixel, bool stock, bool dibSection, bool asked = false);

const Stock& Stocks()
{
    static const Stock stock = [] {
        Stock s;
        s.objects[WHITE_BRUSH] = MakeStock(gdi_Kind::Brush, false, RGB(255, 255, 255));
        s.objects[LTGRAY_BRUSH] = MakeStock(gdi_Kind::Brush, false, RGB(192, 192, 192));
        s.objects[GRAY_BRUSH] = MakeStock(gdi_Kind::Brush, false, RGB(128, 128, 128));
        s.objects[DKGRAY_BRUSH] = MakeStock(gdi_Kind::Brush, false, RGB(64, 64, 64));
        s.objects[BLACK_BRUSH] = MakeStock(gdi_Kind::Brush, false, RGB(0, 0, 0));
        s.objects[NULL_BRUSH] = MakeStock(gdi_Kind::Brush, true, 0);
        s.objects[WHITE_PEN] = MakeStock(gdi_Kind::Pen, false, RGB(255, 255, 255));
        s.objects[BLACK_PEN] = MakeStock(gdi_Kind::Pen, false, RGB(0, 0, 0));
        s.objects[NULL_PEN] = MakeStock(gdi_Kind::Pen, true, 0);
        // Without SetDCBrushColor and SetDCPenColor these keep their defaults.
        s.objects[DC_BRUSH] = MakeStock(gdi_Kind::Brush, false, RGB(255, 255, 255));
        s.objects[DC_PEN] = MakeStock(gdi_Kind::Pen, false, RGB(0, 0, 0));
        s.defaultBitmap = MakeBitmap(1, 1, 1, true, false);
        return s;
    }();
    return stock;
}

// asked: the allocation hook has already allowed the pixels.
HGDIOBJ MakeBitmap(int width, int height, int bitsPixel, bool stock, bool dibSection, bool asked)
{
    const long pitch = width;
    const std::size_t count = std::size_t(pitch) * std::size_t(height);
    if (!stock && !asked && !gdi_MayAllocate(count * 4))
        return nullptr;
    std::unique_ptr<std::uint32_t[], gdi_PixelsDeleter> pixels(gdi_AllocatePixels(count));
    if (!pixels)
        return nullptr;
    // A new bitmap is black, as a fresh DIB section or compatible bitmap is.
    std::memset(pixels.get(), 0, std::size_t(pitch) * std::size_t(height) * 4);
    std::uint32_t slot;
    if (!NewObject(gdi_Kind::Bitmap, stock, &slot))
        return nullptr;
    gdi_Object& o = Slots()[slot];
    o.width = width;
    o.height = height;
    o.bitsPixel = bitsPixel;
    o.dibSection = dibSection;
    o.pitch = pitch;
    o.pixels = std::move(pixels);
    o.bits = o.pixels.get();
    return HandleOf(slot);
}

// A compatible bitmap for a window's context in memory the backend lends,
// so the window can be shown straight from it; null when it lends none.
HGDIOBJ MakeLentBitmap(HWND window, int width, int height)
{
    if (!windowHooks || !windowHooks->lend || !windowHooks->giveBack)
        return nullptr;
    gdi_Pixels memory = {};
    void* token = nullptr;
    if (!windowHooks->lend(window, width, height, &memory, &token))
        return nullptr;
    std::uint32_t slot;
    if (!memory.bits || memory.width != width || memory.height != height || memory.pitch < width * 4 ||
        memory.pitch % 4 || !NewObject(gdi_Kind::Bitmap, false, &slot)) {
        windowHooks->giveBack(token);
        return nullptr;
    }
    // New memory nobody has shown yet: black, as any new bitmap is.
    for (int y = 0; y < height; ++y)
        std::memset(reinterpret_cast<unsigned char*>(memory.bits) + std::size_t(y) * std::size_t(memory.pitch), 0,
                    std::size_t(width) * 4);
    gdi_Object& o = Slots()[slot];
    o.width = width;
    o.height = height;
    o.bitsPixel = 32;
    o.pitch = memory.pitch / 4;
    o.bits = memory.bits;
    o.lent = token;
    gdi_TrackDamage(o);
    return HandleOf(slot);
}

bool IsDefaultBitmap(HGDIOBJ handle)
{
    return handle == Stocks().defaultBitmap;
}

// Selection bookkeeping: an object deleted while selected goes when the
// last context lets go of it.
void Deselect(HGDIOBJ handle)
{
    gdi_Object* o = gdi_Find(handle, gdi_Kind::Free);
    if (!o || o->stock)
        return;
    --o->selections;
    if (o->selections <= 0 && o->deletePending)
        Free(*o);
}

void Select(HGDIOBJ handle)
{
    gdi_Object* o = gdi_Find(handle, gdi_Kind::Free);
    if (o && !o->stock)
        ++o->selections;
}

HDC NewDC(bool windowDC, HWND window)
{
    const Stock& stock = Stocks();
    std::uint32_t slot;
    if (!NewObject(gdi_Kind::DC, false, &slot))
        return nullptr;
    gdi_Object& o = Slots()[slot];
    o.windowDC = windowDC;
    o.window = window;
    o.pen = stock.objects[BLACK_PEN];
    o.brush = stock.objects[WHITE_BRUSH];
    o.bitmap = windowDC ? nullptr : stock.defaultBitmap;
    // The kind was counted as a memory context before windowDC was set.
    if (windowDC) {
        --liveCounts[OBJ_MEMDC];
        ++liveCounts[OBJ_DC];
    }
    return reinterpret_cast<HDC>(HandleOf(slot));
}

void ReleaseDC(gdi_Object& dc)
{
    HGDIOBJ pen = dc.pen, brush = dc.brush, bitmap = dc.bitmap;
    dc.pen = dc.brush = dc.bitmap = nullptr;
    Deselect(pen);
    Deselect(brush);
    Deselect(bitmap);
    Free(dc);
}

} // namespace

// --- inside the layer ------------------------------------------------------------

std::uint32_t* gdi_AllocatePixels(std::size_t count)
{
    if (count > SIZE_MAX / 4)
        return nullptr;
    std::size_t bytes = count * 4;
    // Whole huge pages for a surface of a few megabytes or more (a frame).
    const std::size_t huge = std::size_t(2) << 20;
    void* memory = nullptr;
    if (bytes >= 2 * huge) {
        bytes = (bytes + huge - 1) / huge * huge;
        if (posix_memalign(&memory, huge, bytes) != 0)
            return nullptr;
#if defined(MADV_HUGEPAGE)
        madvise(memory, bytes, MADV_HUGEPAGE); // a hint; without it the pages are small
#endif
    } else if (posix_memalign(&memory, 64, bytes == 0 ? 64 : bytes) != 0) {
        return nullptr;
    }
    return static_cast<std::uint32_t*>(memory);
}

void gdi_FreePixels(std::uint32_t* pixels)
{
    std::free(pixels);
}

gdi_Object* gdi_Find(HGDIOBJ handle, gdi_Kind kind)
{
    Stocks();
    const std::uint64_t value = reinterpret_cast<std::uintptr_t>(handle);
    const auto handleKind = gdi_Kind(value & kindMask);
    if (handleKind == gdi_Kind::Free || (kind != gdi_Kind::Free && handleKind != kind))
        return nullptr;
    const std::uint32_t slot = SlotOf(handle);
    auto& slots = Slots();
    if (slot >= slots.size())
        return nullptr;
    gdi_Object& o = slots[slot];
    if (o.kind != handleKind || o.generation != std::uint32_t(value >> 32))
        return nullptr;
    return &o;
}

bool gdi_TargetOf(const gdi_Object& dc, gdi_Target* target, bool* monochrome, gdi_Batch** batch, bool reading)
{
    if (batch)
        *batch = nullptr;
    if (dc.windowDC) {
        // What the window shows straight from a bitmap becomes its own first.
        gdi_SettleWindow(dc.window);
        gdi_Pixels pixels;
        if (!windowHooks || !windowHooks->pixels || !windowHooks->pixels(dc.window, &pixels) || !pixels.bits ||
            pixels.width <= 0 || pixels.height <= 0 || pixels.pitch < pixels.width * 4 || pixels.pitch % 4)
            return false;
        *target = {pixels.bits, pixels.width, pixels.height, pixels.pitch / 4};
        *monochrome = false;
        if (!reading)
            gdi_WindowPixelsWritten();
        return true;
    }
    gdi_Object* bitmap = gdi_Find(dc.bitmap, gdi_Kind::Bitmap);
    if (!bitmap || !bitmap->bits)
        return false;
    *target = gdi_BitmapTarget(*bitmap);
    *monochrome = bitmap->bitsPixel == 1;
    if (batch && !bitmap->dibSection) {
        // Without memory for the batch or its place in the list, figures
        // are drawn at once.
        if (!bitmap->batch && gdi_MayAllocate(sizeof(gdi_Batch)))
            bitmap->batch.reset(new (std::nothrow) gdi_Batch);
        if (bitmap->batch && !bitmap->waiting && gdi_Reserve(Waiting(), Waiting().size() + 1)) {
            bitmap->waiting = true;
            Waiting().push_back(HandleOf(bitmap->slot));
        }
        if (bitmap->waiting) {
            *batch = bitmap->batch.get();
            return true;
        }
    }
    gdi_Settle(*bitmap);
    if (!reading)
        gdi_BeforeWrite(*bitmap, false);
    // Settling or the write ahead may have moved lent pixels.
    *target = gdi_BitmapTarget(*bitmap);
    return true;
}

gdi_Target gdi_BitmapTarget(const gdi_Object& bitmap)
{
    return {bitmap.bits, bitmap.width, bitmap.height, bitmap.pitch};
}

gdi_Object* gdi_BitmapOf(const gdi_Object& dc)
{
    return dc.windowDC ? nullptr : gdi_Find(dc.bitmap, gdi_Kind::Bitmap);
}

const gdi_WindowHooks* gdi_Hooks()
{
    return windowHooks;
}

void gdi_SettleAll()
{
    std::vector<HGDIOBJ>& waiting = Waiting();
    for (HGDIOBJ handle : waiting)
        if (gdi_Object* bitmap = gdi_Find(handle, gdi_Kind::Bitmap)) {
            bitmap->waiting = false;
            gdi_Settle(*bitmap);
        }
    waiting.clear();
}

namespace {
long partRedraws = 0;
}

long gdi_PartRedrawCount()
{
    return partRedraws;
}

void gdi_Settle(gdi_Object& bitmap)
{
    if (!bitmap.batch || bitmap.batch->ops.empty() || !bitmap.bits)
        return;
    // A batch that starts with a box over the whole bitmap repaints every
    // pixel: the old ones need not be kept for it.
    const gdi_Op& first = bitmap.batch->ops.front();
    const bool coversAll = first.kind == gdi_Op::Box && first.x0 <= 0 && first.y0 <= 0 && first.x1 >= bitmap.width &&
                           first.y1 >= bitmap.height;
    gdi_BeforeWrite(bitmap, coversAll, &bitmap.batch->ops);
    // Where the pixels are known to differ only in places, only those are
    // drawn anew: the background there, then the figures after it, whose
    // pixels all lie there.
    const gdi_Target target = gdi_BitmapTarget(bitmap);
    std::size_t drawnFrom = 0;
    const gdi_Damage* d = bitmap.damage.get();
    if (d && d->redrawPart && d->redrawErase) {
        // The figures the memory holds are taken out as the new ones go in.
        const gdi_Erase erase = {&d->painted, d->eraseFrom, d->erasePixel};
        gdi_FlushBatch(*bitmap.batch, target, d->eraseFrom, &erase);
        ++partRedraws;
    } else {
        if (d && d->redrawPart) {
            gdi_DrawWithin(bitmap.batch->ops, d->redrawSame, d->redraw, target);
            drawnFrom = d->redrawSame;
            ++partRedraws;
        }
        gdi_FlushBatch(*bitmap.batch, target, drawnFrom);
    }
    gdi_TakeFigures(bitmap, bitmap.batch->ops);
    bitmap.batch->ops.clear();
}

std::uint32_t gdi_PixelOf(COLORREF color, bool monochrome)
{
    const std::uint32_t r = GetRValue(color), g = GetGValue(color), b = GetBValue(color);
    if (monochrome)
        return r + g + b > 382 ? 0xFFFFFFu : 0u; // the nearer of black and white
    return (r << 16) | (g << 8) | b;
}

COLORREF gdi_ColorOf(std::uint32_t pixel)
{
    return RGB((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
}

void gdi_Drawn(const gdi_Object& dc, int left, int top, int right, int bottom)
{
    if (!dc.windowDC || left >= right || top >= bottom || !windowHooks || !windowHooks->drawn)
        return;
    RECT area = {left, top, right, bottom};
    windowHooks->drawn(dc.window, &area);
}

// --- the bridge to the window system -----------------------------------------------

void gdi_SetWindowHooks(const gdi_WindowHooks* hooks)
{
    windowHooks = hooks;
}

HDC gdi_CreateWindowDC(HWND window)
{
    return NewDC(true, window);
}

BOOL gdi_DeleteWindowDC(HDC dc)
{
    gdi_Object* o = gdi_Find(dc, gdi_Kind::DC);
    if (!o || !o->windowDC)
        return FALSE;
    ReleaseDC(*o);
    return TRUE;
}

bool gdi_BitmapPixels(HBITMAP bitmap, gdi_Pixels* out)
{
    gdi_Object* o = gdi_Find(bitmap, gdi_Kind::Bitmap);
    if (!o || !out || !o->bits)
        return false;
    gdi_Settle(*o);
    *out = {o->bits, o->width, o->height, int(o->pitch * 4)};
    return true;
}

long gdi_LiveObjectCount()
{
    Stocks();
    return liveCounts[OBJ_PEN] + liveCounts[OBJ_BRUSH] + liveCounts[OBJ_BITMAP] + liveCounts[OBJ_DC] + liveCounts[OBJ_MEMDC];
}

long gdi_LiveObjectCount(DWORD objectType)
{
    Stocks();
    return objectType < 16 ? liveCounts[objectType] : 0;
}

void gdi_ReleaseMemory()
{
    Stocks();
    gdi_SettleAll();
    std::vector<HGDIOBJ>().swap(Waiting());
    auto& slots = Slots();
    for (gdi_Object& o : slots)
        o.batch.reset(); // all empty now
    gdi_ReleaseRasterMemory();
    gdi_ReleaseLentMemory();
    std::size_t keep = slots.size();
    while (keep > 0 && slots[keep - 1].kind == gdi_Kind::Free)
        --keep;
    if (keep == slots.size())
        return;
    for (std::size_t i = keep; i < slots.size(); ++i) {
        const std::uint32_t next = slots[i].generation + 1 == 0 ? 1 : slots[i].generation + 1;
        firstGeneration = std::max(firstGeneration, next);
    }
    // The free queue without the slots given back, still oldest first.
    FreeQueue& freeSlots = FreeSlots();
    std::uint32_t slot = freeSlots.head;
    freeSlots.head = freeSlots.tail = noSlot;
    while (slot != noSlot) {
        const std::uint32_t next = freeSlots.next[slot];
        if (slot < keep) {
            freeSlots.next[slot] = noSlot;
            if (freeSlots.tail == noSlot)
                freeSlots.head = slot;
            else
                freeSlots.next[freeSlots.tail] = slot;
            freeSlots.tail = slot;
        }
        slot = next;
    }
    slots.resize(keep);
    freeSlots.next.resize(keep);
}

// --- GDI32 ------------------------------------------------------------------------

HPEN WINAPI CreatePen(int style, int width, COLORREF color)
{
    // Every pen draws solid and one pixel wide; PS_NULL draws nothing.
    (void)width;
    std::uint32_t slot;
    Stocks();
    if (!NewObject(gdi_Kind::Pen, false, &slot))
        return nullptr;
    gdi_Object& o = Slots()[slot];
    o.hollow = style == PS_NULL;
    o.color = color & 0xFFFFFF;
    return reinterpret_cast<HPEN>(HandleOf(slot));
}

HBRUSH WINAPI CreateSolidBrush(COLORREF color)
{
    std::uint32_t slot;
    Stocks();
    if (!NewObject(gdi_Kind::Brush, false, &slot))
        return nullptr;
    gdi_Object& o = Slots()[slot];
    o.color = color & 0xFFFFFF;
    return reinterpret_cast<HBRUSH>(HandleOf(slot));
}

HGDIOBJ WINAPI GetStockObject(int object)
{
    const Stock& stock = Stocks();
    if (object < 0 || object > DC_PEN)
        return nullptr;
    return stock.objects[object];
}

HDC WINAPI CreateCompatibleDC(HDC reference)
{
    if (reference && !gdi_Find(reference, gdi_Kind::DC))
        return nullptr;
    return NewDC(false, nullptr);
}

BOOL WINAPI DeleteDC(HDC dc)
{
    gdi_Object* o = gdi_Find(dc, gdi_Kind::DC);
    if (!o || o->windowDC)
        return FALSE;
    ReleaseDC(*o);
    return TRUE;
}

HBITMAP WINAPI CreateCompatibleBitmap(HDC reference, int width, int height)
{
    gdi_Object* dc = gdi_Find(reference, gdi_Kind::DC);
    if (!dc)
        return nullptr;
    // Negative sizes count as their magnitude.
    if (width < -65536 || height < -65536)
        return nullptr;
    width = width < 0 ? -width : width;
    height = height < 0 ? -height : height;
    // An empty size gives the shared 1 x 1 monochrome bitmap.
    if (width == 0 || height == 0)
        return reinterpret_cast<HBITMAP>(Stocks().defaultBitmap);
    if (!gdi_SizeAllowed(width, height))
        return nullptr;
    int bitsPixel = 32;
    if (!dc->windowDC) {
        gdi_Object* selected = gdi_Find(dc->bitmap, gdi_Kind::Bitmap);
        bitsPixel = selected ? selected->bitsPixel : 32;
    } else if (dc->window && windowHooks && windowHooks->lend) {
        // The pixels are asked for once, whoever's memory they end up in.
        if (!gdi_MayAllocate(std::size_t(width) * std::size_t(height) * 4))
            return nullptr;
        if (HGDIOBJ lent = MakeLentBitmap(dc->window, width, height))
            return reinterpret_cast<HBITMAP>(lent);
        return reinterpret_cast<HBITMAP>(MakeBitmap(width, height, bitsPixel, false, false, true));
    }
    return reinterpret_cast<HBITMAP>(MakeBitmap(width, height, bitsPixel, false, false));
}

HBITMAP WINAPI CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset)
{
    (void)offset;
    if (bits)
        *bits = nullptr;
    if (dc && !gdi_Find(dc, gdi_Kind::DC))
        return nullptr;
    // Only what our surfaces are: 32-bit, top-down, in our own memory.
    if (!info || usage != DIB_RGB_COLORS || section || info->bmiHeader.biBitCount != 32 ||
        info->bmiHeader.biCompression != BI_RGB || info->bmiHeader.biHeight >= 0 ||
        !gdi_SizeAllowed(info->bmiHeader.biWidth, -(long long)info->bmiHeader.biHeight))
        return nullptr;
    HGDIOBJ handle = MakeBitmap(info->bmiHeader.biWidth, -info->bmiHeader.biHeight, 32, false, true);
    if (handle && bits)
        *bits = gdi_Find(handle, gdi_Kind::Bitmap)->bits;
    return reinterpret_cast<HBITMAP>(handle);
}

HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ object)
{
    gdi_Object* context = gdi_Find(dc, gdi_Kind::DC);
    gdi_Object* o = gdi_Find(object, gdi_Kind::Free);
    if (!context || !o)
        return nullptr;
    HGDIOBJ* slot = nullptr;
    switch (o->kind) {
    case gdi_Kind::Pen: slot = &context->pen; break;
    case gdi_Kind::Brush: slot = &context->brush; break;
    case gdi_Kind::Bitmap:
        if (context->windowDC)
            return nullptr;
        // A bitmap lives in one context at a time; the shared default one excepted.
        if (context->bitmap != object && o->selections > 0 && !IsDefaultBitmap(object))
            return nullptr;
        slot = &context->bitmap;
        break;
    default: return nullptr;
    }
    HGDIOBJ previous = *slot;
    if (previous == object)
        return previous;
    Select(object);
    *slot = object;
    Deselect(previous);
    return previous;
}

BOOL WINAPI DeleteObject(HGDIOBJ object)
{
    gdi_Object* o = gdi_Find(object, gdi_Kind::Free);
    if (!o || o->kind == gdi_Kind::DC)
        return FALSE;
    if (o->stock)
        return TRUE;
    if (o->selections > 0) {
        o->deletePending = true;
        return TRUE;
    }
    Free(*o);
    return TRUE;
}

DWORD WINAPI GetObjectType(HGDIOBJ object)
{
    gdi_Object* o = gdi_Find(object, gdi_Kind::Free);
    return o ? TypeOf(*o) : 0;
}

int WINAPI GetObjectA(HGDIOBJ object, int size, LPVOID out)
{
    gdi_Object* o = gdi_Find(object, gdi_Kind::Free);
    if (!o)
        return 0;
    switch (o->kind) {
    case gdi_Kind::Bitmap: {
        if (!out)
            return int(sizeof(BITMAP));
        if (size < int(sizeof(BITMAP)))
            return 0;
        BITMAP bm;
        bm.bmType = 0;
        bm.bmWidth = o->width;
        bm.bmHeight = o->height;
        bm.bmWidthBytes = o->bitsPixel == 1 ? ((o->width + 15) / 16) * 2 : o->width * 4;
        bm.bmPlanes = 1;
        bm.bmBitsPixel = WORD(o->bitsPixel);
        bm.bmBits = o->dibSection ? o->bits : nullptr;
        std::memcpy(out, &bm, sizeof bm);
        return int(sizeof(BITMAP));
    }
    case gdi_Kind::Pen: {
        if (!out)
            return int(sizeof(LOGPEN));
        if (size < int(sizeof(LOGPEN)))
            return 0;
        LOGPEN pen = {UINT(o->hollow ? PS_NULL : PS_SOLID), {0, 0}, o->color};
        std::memcpy(out, &pen, sizeof pen);
        return int(sizeof(LOGPEN));
    }
    case gdi_Kind::Brush: {
        if (!out)
            return int(sizeof(LOGBRUSH));
        if (size < int(sizeof(LOGBRUSH)))
            return 0;
        LOGBRUSH brush = {UINT(o->hollow ? BS_NULL : BS_SOLID), o->color, 0};
        std::memcpy(out, &brush, sizeof brush);
        return int(sizeof(LOGBRUSH));
    }
    default: return 0;
    }
}
