#!/bin/sh
# The Windows install tree under Wine: installs the cross build into a
# temporary prefix whose name holds a space, checks what is installed (only
# the import libraries a consumer links, stripped binaries with their debug
# data beside them, no SHELL32 in the tool), builds against it, with the
# MinGW-w64 tool chain, the consumer through find_package and the example
# collector and a collector that checks an event and encodes specifications
# through pkg-config as docs/windows.md writes it, and, where clang and lld-link
# are installed, a collector for Microsoft's ABI on the Universal CRT
# against orzu.lib; puts them in bin/ beside the DLLs, moves the prefix and
# runs them and the installed orzu.exe from another folder, and one
# collector from outside bin/ through WINEPATH.
# Usage: install_test_windows.sh BUILD_DIR SOURCE_DIR TOOLCHAIN_FILE C_COMPILER OBJDUMP
set -eu
build=$1
source=$2
toolchain=$3
cc=$4
objdump=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/a prefix"

cmake --install "$build" --prefix "$prefix" >/dev/null
binaries="bin/orzu.dll bin/vexlor_sampling_utils_2.1.dll bin/platform_picker.dll bin/evdb_core.dll bin/evdb_atom.dll
    bin/evdb_uncore.dll bin/orzu.exe bin/orzu_image_gen.exe"
for file in $binaries lib/orzu.dll.a lib/orzu.lib lib/libvexlor_sampling_utils_2.1.dll.a include/orzu.h share/orzu/events/x86/mapfile.csv \
    lib/cmake/orzu/orzuConfig.cmake lib/pkgconfig/orzu.pc lib/pkgconfig/orzu-plugin.pc; do
    test -f "$prefix/$file" || { echo "not installed: $file"; exit 1; }
done
extra=$(cd "$prefix/lib" && ls ./*.a ./*.lib | grep -v -x -e ./orzu.dll.a -e ./orzu.lib -e ./libvexlor_sampling_utils_2.1.dll.a || true)
test -z "$extra" || { echo "import libraries that nothing links: $extra"; exit 1; }
for file in $binaries; do
    test -f "$prefix/$file.debug" || { echo "no debug data beside $file"; exit 1; }
    sections=$("$objdump" -h "$prefix/$file")
    if printf '%s\n' "$sections" | grep -q '\.debug_info'; then
        echo "debug data left in $file"
        exit 1
    fi
    printf '%s\n' "$sections" | grep -q '\.gnu_debuglink' || { echo "no debug link in $file"; exit 1; }
    "$objdump" -h "$prefix/$file.debug" | grep -q '\.debug_info' || { echo "no debug data in $file.debug"; exit 1; }
done
if "$objdump" -p "$prefix/bin/orzu.exe" | grep -i 'DLL Name: shell32'; then
    echo "orzu.exe imports SHELL32"
    exit 1
fi

cmake -S "$source/tests/install/consumer" -B "$work/by-cmake" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -Dorzu_DIR="$prefix/lib/cmake/orzu" >/dev/null
cmake --build "$work/by-cmake" >/dev/null
cp "$work/by-cmake/consumer.exe" "$prefix/bin/"

# The lines of docs/windows.md, with the tool chain's compiler and the warnings made errors.
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
for program in "$source/examples/list_pmus.c" "$source/tests/install/collector.c"; do
    name=$(basename "$program" .c)
    eval "\"$cc\" -std=c11 -Wall -Wextra -Wpedantic -Werror $(pkg-config --cflags orzu) \"$program\" \
        $(pkg-config --libs orzu) -static -o \"$prefix/bin/$name.exe\""
done

# Microsoft's ABI: no C runtime headers or start-up code here, only the
# tool chain's import libraries of ucrtbase.dll and kernel32.dll.
ucrt=""
if command -v clang++ >/dev/null 2>&1 && command -v lld-link >/dev/null 2>&1; then
    ucrt="$prefix/bin/ucrt_collector.exe"
    clang++ --target=x86_64-pc-windows-msvc -std=c++17 -Wall -Wextra -Werror -ffreestanding -fno-exceptions \
        -nostdinc -isystem "$(clang++ -print-resource-dir)/include" -I "$source/tests/install/ucrt" \
        -I "$prefix/include" -c "$source/tests/install/ucrt/collector.cpp" -o "$work/ucrt_collector.obj"
    lld-link -nologo -nodefaultlib -entry:mainCRTStartup -subsystem:console "$work/ucrt_collector.obj" \
        "$prefix/lib/orzu.lib" "$("$cc" -print-file-name=libucrtbase.a)" "$("$cc" -print-file-name=libkernel32.a)" \
        -out:"$ucrt"
    "$objdump" -p "$ucrt" | grep -q 'DLL Name: ucrtbase.dll' || { echo "the ucrt collector is not on ucrtbase.dll"; exit 1; }
else
    echo "no clang++ and lld-link: no collector for Microsoft's ABI"
fi

# Nothing may depend on the prefix's place, the current folder or PATH.
moved="$work/moved prefix"
mv "$prefix" "$moved"
mkdir "$work/elsewhere"
cd "$work/elsewhere"
bin=$moved/bin
wine "$bin/consumer.exe"
wine "$bin/collector.exe"
if [ -n "$ucrt" ]; then
    names=$(wine "$moved/bin/ucrt_collector.exe" | tr -d '\r')
    printf '%s\n' "$names"
    test "$names" = "$(printf 'cpu\nuncore')"
fi
# The example writes in the C runtime's text mode: "\r\n" line endings.
pmus=$(wine "$bin/list_pmus.exe" 0x50654 | tr -d '\r')
printf '%s\n' "$pmus"
printf '%s\n' "$pmus" | grep -q '^uncore  *4 general,  1 fixed counters,  9 units$'
tool=$(wine "$bin/orzu.exe" pmus --cpu 0x50654)
printf '%s\n' "$tool"
expected=$(printf 'PMU     GENERAL  FIXED  UNITS\ncpu           4      3      1\nuncore        4      1      9')
test "$tool" = "$expected"
# A collector outside bin/ finds orzu.dll through the search path.
mv "$bin/collector.exe" "$work/elsewhere/"
WINEPATH=$(winepath -w "$bin") wine "$work/elsewhere/collector.exe"
echo "install test passed"
