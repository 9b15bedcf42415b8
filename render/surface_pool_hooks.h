// What tests need of the surface pool beyond its interface: a way to make
// its table allocations fail, and a way back to the pool's load-time state.
// The system itself calls neither.
#pragma once

#include <cstddef>

// Every allocation and growth of the two pool tables goes through here.
using SurfaceReallocFn = void* (*)(void* block, std::size_t bytes);
void SetSurfaceRealloc(SurfaceReallocFn realloc); // null: the C library's

// Releases every surface and both tables, then returns the pool to the
// state it has when the program is loaded: no tables yet, none tried.
void RestartSurfacePool();
