// The window system's allocation hook: tests make its allocations fail.
#include "ws_internal.h"

namespace {

ws_AllocationHook allocationHook = nullptr;

} // namespace

void ws_SetAllocationHook(ws_AllocationHook hook)
{
    allocationHook = hook;
}

bool ws_MayAllocate()
{
    return allocationHook == nullptr || allocationHook();
}
