// Our GDI's allocation hook: tests make its allocations fail.
#include "gdi_bridge.h"
#include "raster.h"

namespace {

gdi_AllocationHook allocationHook = nullptr;

} // namespace

void gdi_SetAllocationHook(gdi_AllocationHook hook)
{
    allocationHook = hook;
}

bool gdi_MayAllocate(std::size_t bytes)
{
    return allocationHook == nullptr || allocationHook(bytes);
}
