#!/bin/sh
# run_subset.sh SOURCE_DIR WORK_DIR: what scripts/run builds, in a fresh
# tree without the tests (WORK_DIR, removed after): only the program and
# its render tool are built, nothing of GoogleTest or Google Benchmark; and
# every file under /usr that the build reads (headers, libraries, the
# compiler and generators) comes from a package that `scripts/setup run`
# installs or that one of them depends on.
set -eu
source="$1"
work="$2"
fail() { echo "FAIL: $*"; exit 1; }
rm -rf "$work"
# The build type of scripts/run, without its optimisation and debug
# information: they change neither which headers nor which libraries and
# programs the build reads, and cost two thirds of its time.
cmake -S "$source" -B "$work" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO=-DNDEBUG -DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-DNDEBUG >"$work.configure.log" 2>&1 ||
    { cat "$work.configure.log"; fail "the tree without tests does not configure"; }
cmake --build "$work" -j 2 --target jitterstrike jitterstrike-render >"$work.build.log" 2>&1 ||
    { tail -40 "$work.build.log"; fail "the program does not build without the tests"; }
[ -x "$work/jitterstrike" ] && [ -x "$work/tools/render/jitterstrike-render" ] || fail "the program or the render tool is missing"

built=$(grep -c '^\[' "$work.build.log" || true)
if grep -Eq 'gtest|benchmark|tests/' "$work.build.log"; then
    grep -E 'gtest|benchmark|tests/' "$work.build.log" | head
    fail "building the program built test code"
fi
echo "built $built steps for the program and the render tool"

# What the build read: every object's headers (the compiler's dependency
# records), every library and program in the commands.
files=$( (ninja -C "$work" -t deps | awk '/^    \/usr\//{print $1}'
          ninja -C "$work" -t commands jitterstrike jitterstrike-render | tr ' ' '\n' | grep '^/usr/' ) | sort -u)
[ -n "$files" ] || fail "no files of the system were read"
packages=$(for f in $files; do realpath "$f"; done | sort -u | xargs dpkg -S 2>/dev/null | cut -d: -f1 | tr ',' '\n' | tr -d ' ' | sort -u)
closure=$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks --no-replaces \
    --no-enhances $("$source/scripts/setup" --list run) 2>/dev/null | grep -v '^ \|<' | sed 's/:.*//' | sort -u)
# CMake's FindX11 links the session-management libraries when their
# development files happen to be there, and builds without them otherwise.
optional="libsm6 libice6 libsm-dev libice-dev"
missing=$(printf '%s\n' "$packages" | while read -r p; do
    case " $optional " in *" $p "*) continue ;; esac
    if ! printf '%s\n' "$closure" | grep -qx "$p"; then
        # Essential packages are on every Debian system.
        [ "$(dpkg-query -W -f='${Essential}' "$p" 2>/dev/null)" = yes ] || echo "$p"
    fi
done)
echo "the build read $(printf '%s\n' $files | wc -l) files of $(printf '%s\n' $packages | wc -l) packages"
[ -z "$missing" ] || fail "scripts/setup run installs none of (and nothing that needs): $(echo $missing)"
rm -rf "$work" "$work.configure.log" "$work.build.log"
echo "PASS"
