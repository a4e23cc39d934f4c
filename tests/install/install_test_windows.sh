#!/bin/sh
# The Windows install tree under Wine: installs the cross build into a
# temporary prefix whose name holds a space, checks what is installed (only
# the import libraries a consumer links, stripped binaries with their debug
# data beside them, no SHELL32 in the tool, its manifest long-path aware, no builder's path in the import
# libraries), builds against it, with the MinGW-w64 tool chain, a C and a
# C++ collector through find_package and through pkg-config as docs/windows.md
# writes it, each with and without -static, and, where clang and lld-link
# are installed, a collector for Microsoft's ABI on the Universal CRT
# against orzu.lib and vexlor_sampling_utils_2.1.lib; builds the plug-in of plugin/ the same ways, in C and
# C++, and has the library of a copy of the tree load each in place of the
# picker; puts the collectors in bin/ beside the DLLs, moves the prefix and
# runs them and the installed orzu.exe from another folder, and one
# collector from outside bin/ through WINEPATH.
# A build whose debug data is in PDB files (ORZU_DEBUG_FORMAT pdb) has a
# FILE.pdb beside each binary instead, named by the binary without a path.
# Usage: install_test_windows.sh BUILD_DIR SOURCE_DIR TOOLCHAIN_FILE C_COMPILER CXX_COMPILER OBJDUMP [DEBUG_FORMAT]
set -eu
build=$1
source=$2
toolchain=$3
cc=$4
cxx=$5
objdump=$6
debug_format=${7:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/a prefix"

cmake --install "$build" --prefix "$prefix" >/dev/null
binaries="bin/orzu.dll bin/vexlor_sampling_utils_2.1.dll bin/platform_picker.dll bin/evdb_core.dll bin/evdb_atom.dll
    bin/evdb_core2.dll bin/evdb_core3.dll
    bin/evdb_uncore.dll bin/orzu.exe bin/orzu_image_gen.exe"
imports="lib/orzu.dll.a lib/orzu.lib lib/libvexlor_sampling_utils_2.1.dll.a lib/vexlor_sampling_utils_2.1.lib"
for file in $binaries $imports include/orzu.h share/orzu/events/x86/mapfile.csv \
    lib/cmake/orzu/orzuConfig.cmake lib/pkgconfig/orzu.pc lib/pkgconfig/orzu-plugin.pc; do
    test -f "$prefix/$file" || { echo "not installed: $file"; exit 1; }
done
extra=$(cd "$prefix/lib" && ls ./*.a ./*.lib | grep -v -x -e ./orzu.dll.a -e ./orzu.lib -e ./libvexlor_sampling_utils_2.1.dll.a \
    -e ./vexlor_sampling_utils_2.1.lib || true)
test -z "$extra" || { echo "import libraries that nothing links: $extra"; exit 1; }
for file in $binaries; do
    if [ "$debug_format" = pdb ]; then
        test -s "$prefix/$file.pdb" || { echo "no PDB beside $file"; exit 1; }
        grep -q "$(basename "$file").pdb" "$prefix/$file" || { echo "$file does not name its PDB"; exit 1; }
        if grep -q "$build" "$prefix/$file"; then
            echo "$file holds the builder's path"
            exit 1
        fi
        continue
    fi
    test -f "$prefix/$file.debug" || { echo "no debug data beside $file"; exit 1; }
    sections=$("$objdump" -h "$prefix/$file")
    if printf '%s\n' "$sections" | grep -q '\.debug_info'; then
        echo "debug data left in $file"
        exit 1
    fi
    printf '%s\n' "$sections" | grep -q '\.gnu_debuglink' || { echo "no debug link in $file"; exit 1; }
    "$objdump" -h "$prefix/$file.debug" | grep -q '\.debug_info' || { echo "no debug data in $file.debug"; exit 1; }
done
grep -q '<longPathAware[^>]*>true</longPathAware>' "$prefix/bin/orzu.exe" || { echo "orzu.exe: no long-path manifest"; exit 1; }
if "$objdump" -p "$prefix/bin/orzu.exe" | grep -i 'DLL Name: shell32'; then
    echo "orzu.exe imports SHELL32"
    exit 1
fi
# dlltool names the members of what it makes after the output's path.
for file in $imports; do
    members=$(x86_64-w64-mingw32-ar t "$prefix/$file")
    if printf '%s\n' "$members" | grep -e / -e '^_'; then
        echo "$file: members named after a path"
        exit 1
    fi
done

# Collectors, each linked two ways: statically against the C and C++
# runtimes (the tool chain's default for CMake) and against their DLLs,
# which a run then finds through WINEPATH.
runtime=$(dirname "$("$cxx" -print-file-name=libstdc++-6.dll)")
pthread=$(dirname "$("$cxx" -print-file-name=libwinpthread-1.dll)")
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
warnings="-Wall -Wextra -Wpedantic -Werror"
collectors=""
for linking in static shared; do
    flag=""
    test "$linking" = static && flag=-static
    cmake -S "$source/tests/install/consumer" -B "$work/by-cmake-$linking" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -Dorzu_DIR="$prefix/lib/cmake/orzu" -DCMAKE_EXE_LINKER_FLAGS="$flag" >/dev/null
    cmake --build "$work/by-cmake-$linking" >/dev/null
    for program in consumer collector; do
        cp "$work/by-cmake-$linking/$program.exe" "$prefix/bin/$program-cmake-$linking.exe"
        collectors="$collectors $program-cmake-$linking"
    done
    # The lines of docs/windows.md, with the tool chain's compilers and the warnings made errors.
    for program in "$source/examples/list_pmus.c" "$source/tests/install/collector.c"; do
        name=$(basename "$program" .c)-$linking
        eval "\"$cc\" -std=c11 $warnings $(pkg-config --cflags orzu) \"$program\" \
            $(pkg-config --libs orzu) $flag -o \"$prefix/bin/$name.exe\""
    done
    eval "\"$cxx\" -std=c++17 $warnings $(pkg-config --cflags orzu) \"$source/tests/install/consumer/consumer.cpp\" \
        $(pkg-config --libs orzu) $flag -o \"$prefix/bin/consumer-$linking.exe\""
    collectors="$collectors collector-$linking consumer-$linking"
done

# The plug-in of plugin/, in place of the picker of a copy of the tree:
# through find_package and pkg-config, in C and in C++, each with and
# without -static. It imports the utilities, never the library that loads
# it, and exports its entry points alone.
eval "\"$cc\" -std=c11 $warnings $(pkg-config --cflags orzu) \"$source/tests/install/plugin/plugin_host.c\" \
    $(pkg-config --libs orzu) -static -o \"$work/plugin_host.exe\""
plugins=""
for linking in static shared; do
    flag=""
    test "$linking" = static && flag=-static
    cmake -S "$source/tests/install/plugin" -B "$work/plugin-by-cmake-$linking" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -Dorzu_DIR="$prefix/lib/cmake/orzu" -DCMAKE_MODULE_LINKER_FLAGS="$flag" >/dev/null
    cmake --build "$work/plugin-by-cmake-$linking" >/dev/null
    plugins="$plugins $work/plugin-by-cmake-$linking/platform_picker.dll"
    for language in c c++; do
        compiler=$cc
        standard=c11
        if [ "$language" = c++ ]; then
            compiler=$cxx
            standard=c++17
        fi
        built="$work/plugin-$language-$linking.dll"
        eval "\"$compiler\" -x $language -shared -fvisibility=hidden -std=$standard $warnings \
            -DORZU_PLUGIN_OWN_FILE='\"platform_picker.dll\"' $(pkg-config --cflags orzu-plugin) \
            \"$source/tests/install/plugin/plugin.c\" -x none $(pkg-config --libs orzu-plugin) $flag -o \"$built\""
        plugins="$plugins $built"
    done
done
for built in $plugins; do
    table=$("$objdump" -p "$built")
    printf '%s\n' "$table" | grep -q 'DLL Name: vexlor_sampling_utils_2.1.dll' || { echo "$built: no utilities"; exit 1; }
    if printf '%s\n' "$table" | grep -q 'DLL Name: orzu.dll'; then
        echo "$built imports the library"
        exit 1
    fi
    exported=$(printf '%s\n' "$table" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[ *[0-9]*\] //p' \
        | sort | tr '\n' ' ')
    test "$exported" = "DLL_Event_Exists DLL_Get_Num_Counters DLL_Platform_Picker DLL_Set_GP_Counters_ORZU " \
        || { echo "$built exports: $exported"; exit 1; }
    rm -rf "$work/toy"
    cp -R "$prefix" "$work/toy"
    cp "$built" "$work/toy/bin/platform_picker.dll"
    cp "$work/plugin_host.exe" "$work/toy/bin/"
    WINEPATH="$(winepath -w "$runtime");$(winepath -w "$pthread")" wine "$work/toy/bin/plugin_host.exe"
done
rm -rf "$work/toy"

# Microsoft's ABI: no C runtime headers or start-up code here, only the
# tool chain's import libraries of ucrtbase.dll and kernel32.dll.
ucrt=""
if command -v clang++ >/dev/null 2>&1 && command -v lld-link >/dev/null 2>&1; then
    ucrt="$prefix/bin/ucrt_collector.exe"
    clang++ --target=x86_64-pc-windows-msvc -std=c++17 -Wall -Wextra -Werror -ffreestanding -fno-exceptions \
        -nostdinc -isystem "$(clang++ -print-resource-dir)/include" -I "$source/tests/install/ucrt" \
        -I "$prefix/include" -c "$source/tests/install/ucrt/collector.cpp" -o "$work/ucrt_collector.obj"
    lld-link -nologo -nodefaultlib -entry:mainCRTStartup -subsystem:console "$work/ucrt_collector.obj" \
        "$prefix/lib/orzu.lib" "$prefix/lib/vexlor_sampling_utils_2.1.lib" "$("$cc" -print-file-name=libucrtbase.a)" "$("$cc" -print-file-name=libkernel32.a)" \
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
WINEPATH="$(winepath -w "$runtime");$(winepath -w "$pthread")"
export WINEPATH
for program in $collectors; do
    wine "$bin/$program.exe"
done
if [ -n "$ucrt" ]; then
    names=$(wine "$moved/bin/ucrt_collector.exe" | tr -d '\r')
    printf '%s\n' "$names"
    test "$names" = "$(printf 'cpu\nuncore')"
fi
# The example writes in the C runtime's text mode: "\r\n" line endings.
for linking in static shared; do
    pmus=$(wine "$bin/list_pmus-$linking.exe" 0x50654 | tr -d '\r')
    printf '%s\n' "$pmus"
    printf '%s\n' "$pmus" | grep -q '^uncore  *4 general,  1 fixed counters,  9 units$'
done
tool=$(wine "$bin/orzu.exe" pmus --cpu 0x50654)
printf '%s\n' "$tool"
expected=$(printf 'PMU     GENERAL  FIXED  UNITS\ncpu           4      3      1\nuncore        4      1      9')
test "$tool" = "$expected"
# A collector outside bin/ finds orzu.dll through the search path.
mv "$bin/collector-static.exe" "$work/elsewhere/"
WINEPATH=$(winepath -w "$bin") wine "$work/elsewhere/collector-static.exe"
echo "install test passed"
