#!/bin/sh
# tools/mutate-gdi.sh [SCRATCH_DIR]: breaks the GDI's blits on purpose, one
# change at a time, on a scratch copy of the tree, and counts how many of
# the changes the GDI tests (test_gdi and the probe against Wine's
# reference) catch. The working tree is never touched.
#
# Each mutation is a line "FILE :: FROM ~> TO": the first FROM in FILE is
# replaced by TO.
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
scratch="${1:-$(mktemp -d)}"
mkdir -p "$scratch"
rm -rf "$scratch/tree"
mkdir -p "$scratch/tree"
(cd "$root" && tar --exclude=./build --exclude=./.git -cf - .) | tar -xf - -C "$scratch/tree"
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
platform/gdi/blit.cpp :: first = (2 * low * D + S) / (2 * S); ~> first = (2 * low * D) / (2 * S);
platform/gdi/blit.cpp :: stop = (2 * end * D + S) / (2 * S); ~> stop = (2 * end * D + S - 1) / (2 * S);
platform/gdi/blit.cpp :: first = CeilDiv(D * (2 * low + 1), 2 * S) - 1; ~> first = CeilDiv(D * (2 * low + 1), 2 * S);
platform/gdi/blit.cpp :: stop = CeilDiv(D * (2 * end - 1), 2 * S); ~> stop = CeilDiv(D * (2 * end), 2 * S);
platform/gdi/blit.cpp :: if (S <= D) { ~> if (S < D) {
platform/gdi/blit.cpp :: if (D == 1 && S >= 3 && onlyLast && a.destStep > 0) ~> if (D == 1 && S >= 3 && onlyLast)
platform/gdi/blit.cpp :: const bool onlyLast = a.sourceStep > 0 ? low == S - 1 : end == 1; ~> const bool onlyLast = low == S - 1;
platform/gdi/blit.cpp :: const bool halves = a.sourceCount == 2 && a.count == 1 && firstCut; ~> const bool halves = false;
platform/gdi/blit.cpp :: (other.sourceCount == 2 && other.count == 1 && other.sourceStep == other.destStep); ~> (other.sourceCount == 2 && other.count == 1);
platform/gdi/blit.cpp :: long long Clamp(long long v, const Span& s) { return v < s.low ? s.low : v > s.high ? s.high : v; } ~> long long Clamp(long long v, const Span&) { return v; }
platform/gdi/blit.cpp :: const bool upward = moveRows && ay.destStart + y0 > ay.sourceStart + y0; ~> const bool upward = false;
platform/gdi/blit.cpp :: const bool moveRows = same && identityX && identityY && !convert; ~> const bool moveRows = identityX && identityY && !convert;
platform/gdi/blit.cpp :: if (same && !moveRows) { ~> if (false) {
platform/gdi/blit.cpp :: std::memmove(destRow + (ax.destStart + x0) ~> std::memcpy(destRow + (ax.destStart + x0)
platform/gdi/blit.cpp :: if (rx == Reach::Nothing || ry == Reach::Nothing) ~> if (rx == Reach::Nothing && ry == Reach::Nothing)
platform/gdi/blit.cpp :: inStop = a.destStart + 1; ~> inStop = a.destStart;
platform/gdi/blit.cpp :: if (low > 0 || end < S) { ~> if (low > 0) {
MUTATIONS
echo "$caught of $tried blit mutations caught"
