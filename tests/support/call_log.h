// A recorder that sits between the code and the platform in every test
// executable, in both builds: the linker sends each call of the functions
// listed in call_log.cpp here first (--wrap), and the real function is
// called from here. A test can write down the calls a piece of code makes,
// in order and with their arguments, count the GDI objects that were made
// and not deleted (Wine tells nobody), and answer a few platform queries
// itself.
#pragma once

#include "platform/win32.h"

#include <string>
#include <vector>

namespace calllog {

// Starts writing calls down, forgetting earlier ones. Stock objects are
// named (WHITE_PEN, NULL_BRUSH, ...); pens made while recording are named
// pen1, pen2, ... in the order they are made.
void Start();
void Stop();
const std::vector<std::string>& Entries();

// A name for a handle of the test's own (a context, a window) in entries.
void Name(const void* handle, const std::string& name);

// What a handle is called in entries: its name, or "?" with its value.
std::string NameOf(const void* handle);

// GDI objects (pens, brushes, bitmaps, memory contexts) made through the
// creators and not yet gone: a deleted object that is still selected
// somewhere counts until it is selected out, as a real GDI keeps it.
long LiveObjects();

// Answers of GetVersionExA while set: the platform id given, after noting
// the size field the caller filled in. Off: the platform answers.
void AnswerVersion(bool on, DWORD platformId);
DWORD VersionSizeAsked();

// Answers of GetStartupInfoA while set: the flags and show value given.
void AnswerStartup(bool on, DWORD flags, WORD showWindow);

} // namespace calllog
