#!/usr/bin/env python3
"""Breaks the game's code on purpose, one change at a time, and says which
changes the unit tests catch.

Each change is a row of the table below: a file, a piece of its text that
must occur exactly once, and what it becomes. The tree is copied to a
scratch folder (build/mutate/src, without build/ and .git; brought up to
date on each run), configured
once like the linux preset (build/mutate/build), and for each change the
file is altered, the unit tests are built and run through ctest, and the
file is put back. A change is caught when a test fails, missed when all
pass, and "no build" when it does not compile (it tells nothing).

    tools/mutate.py                 # every change
    tools/mutate.py --list          # the table
    tools/mutate.py -k coin -k spiral   # only the changes whose label has these words
    tools/mutate.py --robust        # the robust tests as well (slow: a soak)

For developers; ctest does not run it.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SCRATCH = os.path.join(ROOT, "build", "mutate")
SOURCE = os.path.join(SCRATCH, "src")
BUILD = os.path.join(SCRATCH, "build")
UNIT_AREAS = ["gdi", "host", "password", "render", "scene", "sim"]

# label, file, original, replacement
MUTATIONS = [
    # --- changes found to slip through earlier tests ---
    ("tick: enemies and shots swapped", "host/saver_window.cpp",
     "    PaintEnemies();\n    UpdateShots();", "    UpdateShots();\n    PaintEnemies();"),
    ("tick: spawn draw after the player", "host/saver_window.cpp",
     "    if (RandomBelow(35) == 0) {\n        SpawnEnemy();\n    }\n    const int speed = UpdatePlayer();",
     "    const int speed = UpdatePlayer();\n    if (RandomBelow(35) == 0) {\n        SpawnEnemy();\n    }"),
    ("tick: spawn chance 1 in 36", "host/saver_window.cpp", "RandomBelow(35)", "RandomBelow(36)"),
    ("core dot: box corners exchanged", "render/scene_painter.cpp",
     "Ellipse(dc, TruncToInt(px - d4), TruncToInt(py - d3), TruncToInt(px + d2), TruncToInt(py + d1));",
     "Ellipse(dc, TruncToInt(px + d2), TruncToInt(py + d1), TruncToInt(px - d4), TruncToInt(py - d3));"),
    ("core dot: draws in box order", "render/scene_painter.cpp",
     "Ellipse(dc, TruncToInt(px - d4), TruncToInt(py - d3), TruncToInt(px + d2), TruncToInt(py + d1));",
     "Ellipse(dc, TruncToInt(px - d1), TruncToInt(py - d2), TruncToInt(px + d3), TruncToInt(py + d4));"),
    ("grey circle: box corners exchanged", "render/scene_painter.cpp",
     "Ellipse(dc, TruncToInt(px - e4), TruncToInt(py - e3), TruncToInt(px + e2), TruncToInt(py + e1));",
     "Ellipse(dc, TruncToInt(px + e2), TruncToInt(py + e1), TruncToInt(px - e4), TruncToInt(py - e3));"),
    ("grey circle: draws in box order", "render/scene_painter.cpp",
     "Ellipse(dc, TruncToInt(px - e4), TruncToInt(py - e3), TruncToInt(px + e2), TruncToInt(py + e1));",
     "Ellipse(dc, TruncToInt(px - e1), TruncToInt(py - e2), TruncToInt(px + e3), TruncToInt(py + e4));"),
    ("flicker ellipse: sign of the top", "render/scene_painter.cpp",
     "TruncToInt(topBase - b3)", "TruncToInt(topBase + b3)"),
    ("spiral: first step to the left", "render/scene_painter.cpp",
     "case 1: x = WrapAdd(x, arm); break;", "case 1: x = WrapSub(x, arm); break;"),
    ("spiral: vertical drift from the horizontal one", "render/scene_painter.cpp",
     "y = WrapAdd(y, WrapSub(WrapAdd(RandomBelow(3), spiralDriftY), 1));",
     "y = WrapAdd(y, WrapSub(WrapAdd(RandomBelow(3), spiralDriftX), 1));"),
    ("spiral: drift without its -1", "render/scene_painter.cpp",
     "x = WrapAdd(x, WrapSub(WrapAdd(RandomBelow(3), spiralDriftX), 1));",
     "x = WrapAdd(x, WrapAdd(RandomBelow(3), spiralDriftX));"),
    ("triangle: second vertex below", "render/scene_painter.cpp",
     "LineTo(dc, TruncToInt(px + t[2]), TruncToInt(py - t[3]));",
     "LineTo(dc, TruncToInt(px + t[2]), TruncToInt(py + t[3]));"),
    ("triangle: third vertex offsets exchanged", "render/scene_painter.cpp",
     "LineTo(dc, TruncToInt(px + t[4]), TruncToInt(py + t[5]));",
     "LineTo(dc, TruncToInt(px + t[5]), TruncToInt(py + t[4]));"),
    ("second hull: second vertex below", "render/scene_painter.cpp",
     "LineTo(dc, TruncToInt(px + j[4]), TruncToInt(py - j[5]));",
     "LineTo(dc, TruncToInt(px + j[4]), TruncToInt(py + j[5]));"),
    ("second hull: fourth vertex offsets", "render/scene_painter.cpp",
     "LineTo(dc, TruncToInt(px - j[0]), TruncToInt(py + j[1]));",
     "LineTo(dc, TruncToInt(px - j[1]), TruncToInt(py + j[0]));"),
    ("enemy: jitters drawn right before bottom", "sim/enemies.cpp",
     "jBottom = Jitter(21, 10);\n    const std::int32_t jRight = Jitter(21, 10);",
     "jRight = Jitter(21, 10);\n    const std::int32_t jBottom = Jitter(21, 10);"),
    ("enemy: first stroke x before y", "sim/enemies.cpp",
     "const std::int32_t dy = WrapSub(WrapAdd(10, RandomBelow(wide)), tenS);\n"
     "        const std::int32_t dx = WrapSub(WrapAdd(10, RandomBelow(wide)), tenS);",
     "const std::int32_t dx = WrapSub(WrapAdd(10, RandomBelow(wide)), tenS);\n"
     "        const std::int32_t dy = WrapSub(WrapAdd(10, RandomBelow(wide)), tenS);"),
    ("coin: turns above 16384", "scene/random.cpp", "b >= 16384", "b > 16384"),

    # --- host ---
    ("tick: repaint request erases", "host/saver_window.cpp",
     "InvalidateRect(window, nullptr, FALSE);", "InvalidateRect(window, nullptr, TRUE);"),
    ("tick: any timer runs a frame", "host/saver_window.cpp", "if (id == kFrameTimer) {", "if (id != 0) {"),
    ("timers: a late timer keeps every tick it missed", "platform/user/messages.cpp",
     "                if (timer.due <= now) {\n                    timer.due = now + timer.period;",
     "                if (false) {\n                    timer.due = now + timer.period;"),
    ("key release: cooldown to 1", "host/saver_window.cpp",
     "void OnKeyUp()\n{\n    fireCooldown = 0;", "void OnKeyUp()\n{\n    fireCooldown = 1;"),
    ("platform: only the 95 family is 1", "host/command_line.cpp",
     "version.dwPlatformId == VER_PLATFORM_WIN32_NT ? 2 : 1",
     "version.dwPlatformId != VER_PLATFORM_WIN32_WINDOWS ? 2 : 1"),
    ("platform: version record size", "host/command_line.cpp",
     "version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);", "version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA) + 4;"),
    ("show command: without its flag", "host/command_line.cpp",
     "(startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : SW_SHOWDEFAULT",
     "startup.wShowWindow != 0 ? startup.wShowWindow : SW_SHOWDEFAULT"),
    ("idle watcher: no fresh count after an inhibition", "platform/entry/idle_watcher.cpp",
     "                source.restart();", "                (void)0;"),
    ("idle watcher: an inhibition is not asked about", "platform/entry/idle_watcher.cpp",
     "if (inhibitor != nullptr && inhibitor->inhibited()) {", "if (false) {"),

    # --- scene ---
    ("raw generator: increment 3", "scene/random.cpp", "rawState * 22695477u + 1u", "rawState * 22695477u + 3u"),
    ("reseed: count added", "scene/random.cpp", "RawSeed(a - count);", "RawSeed(a + count);"),
    ("draw: m modulo 32768", "scene/random.cpp", "static_cast<std::uint32_t>(n) & 0xFFFFu", "static_cast<std::uint32_t>(n) & 0x7FFFu"),
    ("reset: background drawn first", "scene/state.cpp",
     "    playerX = static_cast<double>(RandomBelow(sceneWidth));\n"
     "    playerY = static_cast<double>(RandomBelow(sceneHeight));\n"
     "    darkBackground = RandomBelow(2);\n}",
     "    darkBackground = RandomBelow(2);\n"
     "    playerX = static_cast<double>(RandomBelow(sceneWidth));\n"
     "    playerY = static_cast<double>(RandomBelow(sceneHeight));\n}"),
    ("tables: highest free slot first", "scene/tables.cpp",
     "    for (std::int32_t i = 0; i < count; ++i) {\n        if (table[i].state == 0) {",
     "    for (std::int32_t i = count - 1; i >= 0; --i) {\n        if (table[i].state == 0) {"),

    # --- sim ---
    ("craft: diagonal factor 1/sqrt(2)", "sim/player.cpp", "0.70711356243812761;", "0.70710678118654752;"),
    ("craft: count skips 99", "sim/player.cpp", "speedState >= countLimit - 1 ? countLimit", "speedState >= countLimit - 2 ? countLimit"),
    ("craft: Shift cooldown step 3", "sim/player.cpp", "AddToCooldown(-4);", "AddToCooldown(-3);"),
    ("craft: right edge one short", "sim/player.cpp", "playerX = sceneWidth;", "playerX = sceneWidth - 1;"),
    ("craft: cooldown from 2", "sim/player.cpp", "fireCooldown = RandomBelow(10) + 3;", "fireCooldown = RandomBelow(10) + 2;"),
    ("shot: stroke to the new position", "sim/shots.cpp",
     "LineTo(dc, TruncToInt(2.0 * shot.x), TruncToInt(2.0 * shot.y));", "LineTo(dc, TruncToInt(shot.x), TruncToInt(shot.y));"),
    ("shot: freed at age 50", "sim/shots.cpp", "if (shot.age > lastUpdate) {", "if (shot.age >= lastUpdate) {"),
    ("shot: hit box 9", "sim/shots.cpp", "constexpr int hitReach = 10;", "constexpr int hitReach = 9;"),
    ("shot: second test at the old position", "sim/shots.cpp",
     "if (InHitBox(shot.x, shot.y, enemy)) {", "if (InHitBox(before.x, before.y, enemy)) {"),
    ("shot: target tries one slot short", "sim/shots.cpp",
     "const int t = RandomBelow(count);", "const int t = RandomBelow(count - 1);"),
    ("enemy: red step per slot 4", "sim/enemies.cpp", "        enemyRed = WrapAdd(enemyRed, 5);", "        enemyRed = WrapAdd(enemyRed, 4);"),
    ("enemy: retired only below 0", "sim/enemies.cpp", "if (enemy.strength < 1) {", "if (enemy.strength < 0) {"),
    ("enemy: green turns 1 in 49", "sim/enemies.cpp", "if (RandomBelow(50) == 0) {", "if (RandomBelow(49) == 0) {"),
    ("enemy: table stops at 100", "sim/enemies.cpp", "enemyCount <= growLimit", "enemyCount < growLimit"),
    ("enemy: second stroke range without +1", "sim/enemies.cpp",
     "RandomBelow(WrapAdd(WrapMul(2, m1), 1))", "RandomBelow(WrapMul(2, m1))"),

    # --- render ---
    ("levels: C falls by 1", "render/scene_painter.cpp",
     "levelC = WrapAdd(levelC, levelCFalling != 0 ? -2 : 2);", "levelC = WrapAdd(levelC, levelCFalling != 0 ? -1 : 2);"),
    ("levels: A turns at 255", "render/scene_painter.cpp", "if (levelA == 254) {", "if (levelA == 255) {"),
    ("hull: slow bound 30", "render/scene_painter.cpp",
     "std::int32_t bound = s == -1 ? 20 : 80;", "std::int32_t bound = s == -1 ? 30 : 80;"),
    ("hull: pull after rest too", "render/scene_painter.cpp",
     "(s == 0 && previousSpeedState > 0) ? 40 : 1", "(s == 0 && previousSpeedState >= 0) ? 40 : 1"),
    ("ring: comes back at 25", "render/scene_painter.cpp", "ringRadius = 24;", "ringRadius = 25;"),
    ("spiral: shrink from 8", "render/scene_painter.cpp", "spiralShrink = Draw(36, 7);", "spiralShrink = Draw(36, 8);"),
    ("spiral: redraw keeps the first drift range", "render/scene_painter.cpp",
     "first ? Draw(12, -6) : Draw(11, -5)", "first ? Draw(12, -6) : Draw(12, -6)"),
    ("triangle colour: red from B + 155", "render/scene_painter.cpp", "WrapAdd(levelB, 156)", "WrapAdd(levelB, 155)"),
    ("repaint: source one row short", "render/surface.cpp",
     "SurfaceAt(0), 0, 0, sceneWidth, sceneHeight, SRCCOPY", "SurfaceAt(0), 0, 0, sceneWidth, sceneHeight - 1, SRCCOPY"),
    ("pool: previous object not put back", "render/surface.cpp",
     "            SelectObject(dc, entry.previous);\n", ""),
    ("change record: a line's piece one row short", "platform/gdi/changes.cpp",
     "std::max(ceilStart, ceilEnd), bHigh)", "std::max(ceilStart, ceilEnd) - 1, bHigh)"),
    ("drawn in part: memory back from the window taken as known after a payment", "platform/gdi/lent.cpp",
     " && windowWrites == d->tradedWrites + 1;", ";"),
    ("drawn in part: the background one row off", "platform/gdi/changes.cpp",
     "            op.y0 -= r.top;", "            op.y0 -= r.top - 1;"),
    ("change record: a figure's marks from its own start only", "platform/gdi/changes.cpp",
     "!Mark(marks, bitmap, figures[i], &start)", "!Mark(marks, bitmap, figures[i], nullptr)"),
    ("batch: ellipse shapes not held while a batch draws from them", "platform/gdi/raster.cpp",
     "            if (held)\n                return false;\n", ""),
    ("lines: a slanted walk starts with its error term one off", "platform/gdi/raster.cpp",
     "    long long error = w.error - w.step2n;", "    long long error = w.error - w.step2n + 1;"),
    ("lines: a shallow walk counts two rows at a wrap", "platform/gdi/raster.cpp",
     "    const long long rowsWrapped = rowsLeft - 1;", "    const long long rowsWrapped = rowsLeft - 2;"),
    ("ellipses: whole rows lose the right run's single pixels", "platform/gdi/raster.cpp",
     "                if (rightStart <= rightEnd)\n                    PutRun(row + rightStart, long(rightEnd - rightStart + 1), outline);\n            }\n        }\n        return;",
     "                if (rightStart < rightEnd)\n                    PutRun(row + rightStart, long(rightEnd - rightStart + 1), outline);\n            }\n        }\n        return;"),
    ("clipped put: the parts where they are in the memory, not in the window", "platform/backends/x11/present.cpp",
     "        const int dx = x0 + (left - sx), dy = y0 + (top - sy);", "        const int dx = left, dy = top;"),
    ("clipped put: the bounds put whole", "platform/backends/x11/present.cpp",
     "            if (clip.size() > 1) {", "            if (false) {"),
    ("clipped put: the clip left on the shared GC", "platform/backends/x11/present.cpp",
     "                gc = x11_g.clipGc;", "                gc = x11_g.gc;"),
    ("changed parts: never the whole frame instead, however many", "platform/backends/x11/present.cpp",
     "(lent->image && PutWholeInstead(changed, changedCount, whole))", "false"),
    ("changed parts: always the whole frame instead", "platform/backends/x11/present.cpp",
     "    return cost >= wholeCost;", "    return true;"),
    ("taken out: drawn over in their own pixels", "platform/gdi/raster.cpp",
     "const std::uint32_t pixel = out ? background : op.pixel;", "const std::uint32_t pixel = op.pixel;"),
    ("taken out: an ellipse's inside left", "platform/gdi/raster.cpp",
     "    e.pixel = e.inside = pixel;", "    e.pixel = pixel;"),
    ("taken out: from one figure later", "platform/gdi/changes.cpp",
     "            d->eraseFrom = plain;", "            d->eraseFrom = plain + 1;"),
    ("taken out: a background of any pixels taken for one", "platform/gdi/changes.cpp",
     "        return op.pixel == pixel;", "        return true;"),
    ("taken out: an ellipse without its shape left in place", "platform/gdi/raster.cpp",
     "                p.extra = kWholeBox;", "                continue;"),
    ("taken out: drawn at once, an ellipse without its shape left in place", "platform/gdi/raster.cpp",
     "        else\n            gdi_FillBox(target, op.x0, op.y0, op.x1, op.y1, pixel);\n", "\n"),
    ("taken out: nothing taken out when drawn at once", "platform/gdi/raster.cpp",
     "            EraseOp(opAt(k), background, target);", "            (void)opAt(k);"),
    ("taken out: the shared figures in front of the background neither taken out nor drawn again", "platform/gdi/changes.cpp",
     "            d->eraseFrom = plain;", "            d->eraseFrom = heldSame;"),
    ("taken out: the new figures drawn from one past where the taking out began", "platform/gdi/objects.cpp",
     "gdi_FlushBatch(*bitmap.batch, target, d->eraseFrom, &erase);",
     "gdi_FlushBatch(*bitmap.batch, target, d->eraseFrom + 1, &erase);"),
    ("presented parts: joined as parts to draw are", "platform/gdi/changes.cpp",
     "    JoinRectangles(d.rects, !forConverting);", "    JoinRectangles(d.rects, false);"),
    ("converted parts: joined as parts to put are", "platform/gdi/lent.cpp",
     "    const bool converts = hooks->converts && hooks->converts(bitmap->lent);", "    const bool converts = false;"),
    ("16-bit conversion: eight at a time without the rounding", "platform/backends/x11/present.cpp",
     "_mm_set1_epi16(127)", "_mm_set1_epi16(0)"),
    ("16-bit conversion: eight at a time past the row's end", "platform/backends/x11/present.cpp",
     "    for (; i + 8 <= count; i += 8) {", "    for (; i < count; i += 8) {"),
    ("16-bit conversion: eight at a time in our byte order only", "platform/backends/x11/present.cpp",
     "        if (f.swapBytes) {\n            pixel = _mm_or_si128", "        if (false) {\n            pixel = _mm_or_si128"),
    ("converted parts: plain memory said to be shown as it is", "platform/backends/x11/present.cpp",
     "    return lent && !lent->image;\n}", "    return false;\n}"),
    ("presented parts: a put's rows cost nothing", "platform/gdi/gdi_bridge.h",
     "return gdi_kPutRequestPixels + height * gdi_kPutRowPixels + width * height;",
     "return gdi_kPutRequestPixels + width * height;"),
    # --- the Linux build's first use: exit codes and the backend choice ---
    ("exit code: headless stands in for a display that cannot open", "platform/user/backend_select.cpp",
     "    current = Choose(&whyNot);\n", "    current = Choose(&whyNot);\n    if (current == nullptr) current = &ws_headlessBackend;\n"),
    ("exit code: a usage error ends with 0", "platform/entry/posix_entry.cpp", "        return 2;", "        return 0;"),
    ("exit code: a named window is not looked for", "platform/entry/posix_entry.cpp",
     "return NamedWindowExists(backend, options.window, \"--window-id\") ? options.window : 0;", "return options.window;"),
    ("options: --timeout without --idle taken", "platform/entry/linux_options.cpp",
     "if (!timeoutOption.empty() && hackMode != lx_Options::Idle) {", "if (false) {"),
    ("options: -h left to the Windows rules", "platform/entry/linux_options.cpp",
     "    {\"h\", Effect::Help, false},\n", ""),
    # --- platform ---
    ("headless screen: pixel count unchecked", "platform/backends/headless/display.cpp",
     " || static_cast<long long>(w) * h > gdi_kMaxSurfacePixels", ""),
    ("headless screen: height limit one short", "platform/backends/headless/display.cpp",
     "h > gdi_kMaxSurfaceSide", "h >= gdi_kMaxSurfaceSide"),
    ("headless window: twice the largest surface", "platform/backends/headless/internal.h",
     "if (count > static_cast<std::size_t>(gdi_kMaxSurfacePixels)) {",
     "if (count > static_cast<std::size_t>(gdi_kMaxSurfacePixels) * 2) {"),
    ("resize: host-window modes keep their first scene size", "platform/entry/posix_entry.cpp",
     "sceneFollowsWindow = true;", "sceneFollowsWindow = false;"),
    ("resize: the new size ignored", "host/saver_window.cpp",
     "        sceneWidth = width;\n        sceneHeight = height;\n", ""),
    # --- the idle watcher (the display cases in tests/x11/hack_test.py catch more) ---
    ("watcher: no SIGKILL after an ignored SIGTERM", "platform/entry/idle_watcher.cpp",
     "kill(life.pid, SIGKILL);", "(void)0;"),
    ("watcher: a silent saver ended while the user is away", "platform/entry/idle_watcher.cpp",
     "if (source.userActive() != 1) {", "if (false) {"),
    ("watcher: never stands aside", "platform/entry/idle_watcher.cpp",
     "aside = source.standAside(true);", "aside = false;"),
    ("watcher: the program looked up once", "platform/entry/idle_watcher.cpp",
     "const std::string file = program();", "static const std::string file = program();"),
]


def run(command, cwd=None, log=None):
    result = subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if log is not None:
        with open(log, "a") as out:
            out.write("$ " + " ".join(command) + "\n" + result.stdout)
    return result.returncode, result.stdout


def sync_tree():
    """Brings the scratch copy up to the tree. Only files whose content
    differs are written, and with a fresh time, so the build sees them
    changed even where an earlier run left a newer altered copy."""
    for folder, dirs, files in os.walk(ROOT):
        rel = os.path.relpath(folder, ROOT)
        if rel == ".":
            dirs[:] = [d for d in dirs if d not in ("build", ".git")]
        target = os.path.join(SOURCE, rel)
        os.makedirs(target, exist_ok=True)
        for name in files:
            src, dst = os.path.join(folder, name), os.path.join(target, name)
            with open(src, "rb") as f:
                data = f.read()
            if os.path.exists(dst):
                with open(dst, "rb") as f:
                    if f.read() == data:
                        continue
            shutil.copy(src, dst)


def prepare():
    os.makedirs(SCRATCH, exist_ok=True)
    sync_tree()
    # A run cut short may have left an object built from an altered file:
    # the files the table alters are always built afresh.
    for path in {m[1] for m in MUTATIONS}:
        os.utime(os.path.join(SOURCE, path))
    if not os.path.isdir(BUILD):
        code, out = run(["cmake", "-S", SOURCE, "-B", BUILD, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=RelWithDebInfo"])
        if code != 0:
            sys.exit("configure failed:\n" + out)


def areas_for(path, areas):
    # The X11 backend's tests start an X server: only for its own files.
    return areas + (["x11"] if path.startswith("platform/backends/x11/") else [])


def build_and_test(areas, jobs):
    # The program tests start the saver itself.
    targets = ["jitterstrike"] + ["test_" + a for a in areas]
    code, out = run(["cmake", "--build", BUILD, "-j", str(jobs), "--target"] + targets)
    if code != 0:
        return "no build", out
    pattern = "^(" + "|".join(areas) + ")$"
    code, out = run(["ctest", "--test-dir", BUILD, "-R", pattern, "-j", str(jobs), "--output-on-failure"])
    return ("caught" if code != 0 else "missed"), out


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("-k", action="append", default=[], help="only changes whose label contains this")
    parser.add_argument("--list", action="store_true", help="print the table and stop")
    parser.add_argument("--robust", action="store_true", help="run the robust tests too")
    parser.add_argument("-j", type=int, default=8, help="parallel jobs (8)")
    args = parser.parse_args()

    chosen = [m for m in MUTATIONS if all(k in m[0] for k in args.k)]
    if args.list:
        for label, path, _, _ in chosen:
            print(f"{path:28} {label}")
        return 0

    areas = UNIT_AREAS + (["robust"] if args.robust else [])
    prepare()
    verdict, out = build_and_test(areas, args.j)
    if verdict != "missed":
        with open(os.path.join(SCRATCH, "unaltered.log"), "w") as f:
            f.write(out)
        sys.exit(f"the unaltered tree does not pass its tests ({verdict}); see {SCRATCH}/unaltered.log")

    logs = os.path.join(SCRATCH, "logs")
    os.makedirs(logs, exist_ok=True)
    tally = {"caught": 0, "missed": 0, "no build": 0}
    for number, (label, path, original, replacement) in enumerate(chosen, 1):
        file = os.path.join(SOURCE, path)
        with open(file) as f:
            text = f.read()
        if text.count(original) != 1:
            print(f"[{number:2}] TABLE ERROR  {label}: the original occurs {text.count(original)} times in {path}")
            tally["no build"] += 1
            continue
        started = time.time()
        with open(file, "w") as f:
            f.write(text.replace(original, replacement))
        try:
            verdict, out = build_and_test(areas_for(path, areas), args.j)
        finally:
            with open(file, "w") as f:
                f.write(text)
        tally[verdict] += 1
        with open(os.path.join(logs, f"{number:02}.log"), "w") as f:
            f.write(f"{label}\n{path}\n{out}")
        failed = re.findall(r"Test\s+#\d+: (\S+) [.]*[^*\n]*\*\*\*", out)
        detail = ("by " + ", ".join(failed)) if failed else ""
        print(f"[{number:2}] {verdict.upper():8} {label}  ({path}, {time.time() - started:.0f} s) {detail}", flush=True)

    tried = tally["caught"] + tally["missed"]
    print(f"\ntried {tried}, caught {tally['caught']}, missed {tally['missed']}, "
          f"not built {tally['no build']}; logs in {logs}")
    return 0 if tally["missed"] == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
