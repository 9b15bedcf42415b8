#!/bin/sh
# tools/mutate-gdi.sh [SCRATCH_DIR]: breaks the GDI's blits, and its record
# of what changed in lent bitmaps since they were presented, on purpose, one
# change at a time, on a scratch copy of the tree, and counts how many of
# the changes the GDI tests (test_gdi and the probe against Wine's
# reference) catch. The working tree is never touched.
#
# Each mutation is a line "FILE :: FROM ~> TO": the first FROM in FILE is
# replaced by TO. Left out as equivalent: S <= D for S < D where both
# formulas agree, a row move outside overlaps; memmove for memcpy is
# caught by the sanitize preset's run (overlapping memcpy), not here; and a
# first figure that differs taken as any other change (that figure covers
# the whole bitmap, so all of it counts as changed either way).
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
scratch="${1:-$root/build/mutate-gdi}"
mkdir -p "$scratch"
rm -rf "$scratch/tree"
mkdir -p "$scratch/tree"
(cd "$root" && tar --exclude=./build --exclude=./.git -cf - .) | tar -xf - -C "$scratch/tree"
# Newer than anything a previous run built, so the scratch build sees them.
find "$scratch/tree" -type f -exec touch {} +
cmake -S "$scratch/tree" -B "$scratch/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >"$scratch/configure.log" 2>&1
cmake --build "$scratch/build" -j8 --target test_gdi gdiprobe >"$scratch/build.log" 2>&1

# Succeeds when some test fails: the mutation is caught.
caught_by_tests() {
    cmake --build "$scratch/build" -j8 --target test_gdi gdiprobe >"$scratch/build.log" 2>&1 || return 0
    "$scratch/build/tests/test_gdi" >"$scratch/test.log" 2>&1 || return 0
    "$scratch/build/tools/gdiprobe/gdiprobe" --compare "$scratch/tree/tests/fixtures/gdi/wine-probe.txt" \
        lines,rectangles,ellipses,stretch,blit,blit-overlap 0 >"$scratch/probe.log" 2>&1 || return 0
    return 1
}

if caught_by_tests; then
    echo "the GDI tests fail without any mutation; see $scratch/*.log" >&2
    exit 1
fi
tried=0
caught=0
while IFS= read -r line; do
    case "$line" in '' | \#*) continue ;; esac
    file="${line%% :: *}"
    rest="${line#* :: }"
    from="${rest%% ~> *}"
    to="${rest#* ~> }"
    target="$scratch/tree/$file"
    cp "$target" "$scratch/original"
    FROM="$from" TO="$to" python3 -c '
import os, sys
p = sys.argv[1]; s = open(p).read(); f = os.environ["FROM"]
if f not in s: sys.exit(3)
open(p, "w").write(s.replace(f, os.environ["TO"], 1))' "$target" || { echo "not found: $from"; continue; }
    tried=$((tried + 1))
    if caught_by_tests; then
        caught=$((caught + 1))
        echo "caught:   $file: $from -> $to"
    else
        echo "survived: $file: $from -> $to"
    fi
    cp "$scratch/original" "$target"
done <<'MUTATIONS'
platform/gdi/blit.cpp :: a.bias = (a.sourceCount - 1) / 2; ~> a.bias = a.sourceCount / 2;
platform/gdi/blit.cpp :: a.bias = a.count / 2; ~> a.bias = (a.count - 1) / 2;
platform/gdi/blit.cpp :: a.bias = a.sourceCount - (mirrored ? 1 : 2); ~> a.bias = a.sourceCount - 2;
platform/gdi/blit.cpp :: a.bias = a.sourceCount - 1 - (a.count - 1) / 2; ~> a.bias = a.sourceCount - 1 - a.count / 2;
platform/gdi/blit.cpp :: const bool mirrored = destExtent < 0 || sourceExtent < 0; ~> const bool mirrored = sourceExtent < 0;
platform/gdi/blit.cpp :: end = std::min(S, sourceLimit - a.sourceStart); ~> end = std::min(S, sourceLimit - a.sourceStart - 1);
platform/gdi/blit.cpp :: low = std::max(0LL, a.sourceStart - (sourceLimit - 1)); ~> low = std::max(0LL, a.sourceStart - sourceLimit);
platform/gdi/blit.cpp :: end = std::min(S, a.sourceStart + 1); ~> end = std::min(S, a.sourceStart);
platform/gdi/blit.cpp :: first = (long long)((2 * U(low) * U(D) + U(S)) / (2 * U(S))); ~> first = (long long)((2 * U(low) * U(D)) / (2 * U(S)));
platform/gdi/blit.cpp :: stop = (long long)((2 * U(end) * U(D) + U(S)) / (2 * U(S))); ~> stop = (long long)((2 * U(end) * U(D) + U(S) - 1) / (2 * U(S)));
platform/gdi/blit.cpp :: first = CeilDiv(D * (2 * low + 1), 2 * S) - 1; ~> first = CeilDiv(D * (2 * low + 1), 2 * S);
platform/gdi/blit.cpp :: stop = CeilDiv(D * (2 * end - 1), 2 * S); ~> stop = CeilDiv(D * (2 * end), 2 * S);
platform/gdi/blit.cpp :: if (D == 1 && S >= 3 && onlyLast && a.destStep > 0) ~> if (D == 1 && S >= 3 && onlyLast)
platform/gdi/blit.cpp :: const bool onlyLast = a.sourceStep > 0 ? low == S - 1 : end == 1; ~> const bool onlyLast = low == S - 1;
platform/gdi/blit.cpp :: const bool halves = a.sourceCount == 2 && a.count == 1 && a.destStep > 0 && firstCut; ~> const bool halves = false;
platform/gdi/blit.cpp :: (other.sourceCount == 2 && other.count == 1 && other.sourceStep == other.destStep); ~> (other.sourceCount == 2 && other.count == 1);
platform/gdi/blit.cpp :: long long Clamp(long long v, const Span& s) { return v < s.low ? s.low : v > s.high ? s.high : v; } ~> long long Clamp(long long v, const Span&) { return v; }
platform/gdi/blit.cpp :: const bool upward = moveRows && ay.destStart + y0 > ay.sourceStart + y0; ~> const bool upward = false;
platform/gdi/blit.cpp :: if (same && !moveRows) { ~> if (false) {
platform/gdi/blit.cpp :: if (rx == Reach::Nothing || ry == Reach::Nothing) ~> if (rx == Reach::Nothing && ry == Reach::Nothing)
platform/gdi/blit.cpp :: inStop = a.destStart + 1; ~> inStop = a.destStart;
platform/gdi/blit.cpp :: mirrored ? low * D / S : CeilDiv(low * D, S) - 1 ~> mirrored ? low * D / S : low * D / S
platform/gdi/blit.cpp :: mirrored ? CeilDiv(end * D, S) : end * D / S + 1 ~> mirrored ? CeilDiv(end * D, S) : end * D / S
platform/gdi/blit.cpp :: const bool mirrored = a.destStep < 0 || a.sourceStep < 0; ~> const bool mirrored = false;
platform/gdi/blit.cpp :: return stretched && rx != Reach::Missed && ry != Reach::Missed ? FALSE : TRUE; ~> return rx != Reach::Missed && ry != Reach::Missed ? FALSE : TRUE;
platform/gdi/blit.cpp :: return stretched && rx != Reach::Missed && ry != Reach::Missed ? FALSE : TRUE; ~> return stretched && (rx != Reach::Missed || ry != Reach::Missed) ? FALSE : TRUE;
platform/gdi/blit.cpp :: const bool stretched = ax.count != ax.sourceCount || ay.count != ay.sourceCount; ~> const bool stretched = ax.count != ax.sourceCount;
platform/gdi/blit.cpp :: const bool halves = a.sourceCount == 2 && a.count == 1 && a.destStep > 0 && firstCut; ~> const bool halves = a.sourceCount == 2 && a.count == 1 && firstCut;
platform/gdi/blit.cpp :: const bool firstCut = a.sourceStep > 0 ? s.low == 1 : s.high == 0; ~> const bool firstCut = s.low == 1;
platform/gdi/blit.cpp :: std::memcpy(temp + r * w, from.bits + (rowBase + r) * from.pitch + columnBase, std::size_t(w) * 4); ~> std::memcpy(temp + r * w, from.bits + (rowBase + r) * from.pitch + columnBase, std::size_t(w - 1) * 4);
platform/gdi/blit.cpp :: columnBase = std::min(c0, c1); ~> columnBase = c0;
platform/gdi/blit.cpp :: if (D == 1 && S >= 3 && onlyLast && a.destStep > 0) ~> if (D == 1 && S >= 2 && onlyLast && a.destStep > 0)
platform/gdi/blit.cpp :: const bool cut = low > 0 || end < S; ~> const bool cut = low > 0;
platform/gdi/lent.cpp :: Mark(*d, bitmap, d->painted[i]); ~> (void)0;
platform/gdi/lent.cpp :: Mark(*d, bitmap, (*figures)[i]); ~> (void)0;
platform/gdi/lent.cpp :: std::floor(std::min(ba, bb)) ~> std::ceil(std::min(ba, bb))
platform/gdi/lent.cpp :: std::ceil(std::max(ba, bb)) ~> std::floor(std::max(ba, bb))
platform/gdi/lent.cpp :: const long long end = std::min(aHigh, a + step - 1); ~> const long long end = std::min(aHigh, a + step - 2);
platform/gdi/lent.cpp :: right = std::min(right, (long long)bitmap.width - 1); ~> right = std::min(right, (long long)bitmap.width - 2);
platform/gdi/lent.cpp :: const RECT r = {LONG(left), LONG(top), LONG(right + 1), LONG(bottom + 1)}; ~> const RECT r = {LONG(left), LONG(top), LONG(right), LONG(bottom + 1)};
platform/gdi/lent.cpp :: ChangedAll(*d); ~> (void)0;
platform/gdi/lent.cpp :: a.pixel == b.pixel && ~> 
platform/gdi/lent.cpp :: d.all = false; ~> d.all = d.all;
platform/gdi/lent.cpp :: return Area(Union(a, b)) <= Area(a) + Area(b) + kJoinSlack; ~> return Area(Union(a, b)) <= Area(a) + Area(b) + (1ll << 40);
MUTATIONS
echo "$caught of $tried mutations caught"
