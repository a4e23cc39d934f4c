#!/bin/sh
# The Windows install tree under Wine: installs the cross build into a
# temporary prefix, builds against it, with the MinGW-w64 tool chain, the
# consumer through find_package, the example collector and a collector that
# checks an event and encodes specifications through pkg-config, puts them
# in bin/ beside the DLLs, moves the prefix and runs them and the installed
# orzu.exe from another folder.
# Usage: install_test_windows.sh BUILD_DIR SOURCE_DIR TOOLCHAIN_FILE C_COMPILER
set -eu
build=$1
source=$2
toolchain=$3
cc=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
for file in bin/orzu.dll bin/vexlor_sampling_utils_2.1.dll bin/platform_picker.dll bin/evdb_core.dll \
    bin/evdb_atom.dll bin/evdb_uncore.dll bin/evdb_catalogue.dll bin/orzu.exe lib/orzu.dll.a lib/orzu.lib \
    include/orzu.h share/orzu/events/x86/mapfile.csv lib/cmake/orzu/orzuConfig.cmake lib/pkgconfig/orzu.pc; do
    test -f "$work/prefix/$file" || { echo "not installed: $file"; exit 1; }
done

cmake -S "$source/tests/install/consumer" -B "$work/by-cmake" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -Dorzu_DIR="$work/prefix/lib/cmake/orzu" >/dev/null
cmake --build "$work/by-cmake" >/dev/null
cp "$work/by-cmake/consumer.exe" "$work/prefix/bin/"

pc="$work/prefix/lib/pkgconfig"
for program in "$source/examples/list_pmus.c" "$source/tests/install/collector.c"; do
    name=$(basename "$program" .c)
    # shellcheck disable=SC2046
    "$cc" -std=c11 -Wall -Wextra -Wpedantic -Werror $(PKG_CONFIG_PATH="$pc" pkg-config --cflags orzu) "$program" \
        $(PKG_CONFIG_PATH="$pc" pkg-config --libs orzu) -static -o "$work/prefix/bin/$name.exe"
done

# Nothing may depend on the prefix's place, the current folder or PATH.
mv "$work/prefix" "$work/moved"
mkdir "$work/elsewhere"
cd "$work/elsewhere"
bin=$work/moved/bin
wine "$bin/consumer.exe"
wine "$bin/collector.exe"
# The example writes in the C runtime's text mode: "\r\n" line endings.
pmus=$(wine "$bin/list_pmus.exe" 0x50654 | tr -d '\r')
printf '%s\n' "$pmus"
printf '%s\n' "$pmus" | grep -q '^uncore  *4 general,  1 fixed counters,  9 units$'
tool=$(wine "$bin/orzu.exe" pmus --cpu 0x50654)
printf '%s\n' "$tool"
expected=$(printf 'PMU     GENERAL  FIXED  UNITS\ncpu           4      3      1\nuncore        4      1      9')
test "$tool" = "$expected"
echo "install test passed"
