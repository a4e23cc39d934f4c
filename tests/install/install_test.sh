#!/bin/sh
# Installs the build tree into a temporary prefix, builds a C++ and a C
# collector against it through find_package and through pkg-config, runs them and the
# installed tool, builds the plug-in of plugin/ both ways and has the
# library load each in place of the picker, then moves the prefix and runs
# the tool again: nothing may depend on the build tree, on the prefix's
# place or on the environment.
# Usage: install_test.sh BUILD_DIR CONSUMER_SOURCE_DIR CXX_COMPILER C_COMPILER [FLAGS]
# FLAGS are those that a consumer of this build needs, e.g. the sanitizers
# that the installed libraries were built with.
set -eu
build=$1
consumer=$2
cxx=$3
cc=$4
flags=${5:-}
plugin=$(dirname "$0")/plugin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null

# The installed library and tool are stripped, each with its debug data in
# .debug/FILE.debug in its folder, not executable, and a link to that file.
for file in "$work/prefix/lib/liborzu.so.2" "$work/prefix/bin/orzu"; do
  file=$(readlink -f "$file")
  debug="$(dirname "$file")/.debug/$(basename "$file").debug"
  [ -f "$debug" ] && [ ! -x "$debug" ] || { echo "no debug data file, or an executable one: $debug"; exit 1; }
  sections=$(readelf -S -W "$file")
  if printf '%s\n' "$sections" | grep -q '\.debug_info'; then
    echo "debug data left in $file"
    exit 1
  fi
  printf '%s\n' "$sections" | grep -q '\.gnu_debuglink' || { echo "no debug link in $file"; exit 1; }
  # A build without debug data (Release) leaves an empty FILE.debug.
  if readelf -S -W "$build/$(basename "$file")" | grep -q '\.debug_info'; then
    readelf -S -W "$debug" | grep -q '\.debug_info' || { echo "no debug data in $debug"; exit 1; }
  fi
done
# Nothing in bin is a command but the programs.
if ls "$work/prefix/bin" | grep -q '\.debug$'; then
  echo "debug data among the commands: $(ls "$work/prefix/bin")"
  exit 1
fi

# Each installed header stands on its own, in C and in C++: a plug-in
# author includes orzu_plugin.h alone.
for header in orzu.h orzu_plugin.h orzu_evdb.h orzu_metrics.h sampling_utils.h; do
  printf '#include "%s"\nint header_check;\n' "$header" >"$work/header.c"
  "$cxx" -x c -std=c11 -Wall -Wextra -Wpedantic -Werror -fsyntax-only -I"$work/prefix/include" "$work/header.c"
  "$cxx" -x c++ -std=c++17 -Wall -Wextra -Wpedantic -Werror -fsyntax-only -I"$work/prefix/include" "$work/header.c"
done

cmake -S "$consumer" -B "$work/by-cmake" -DCMAKE_PREFIX_PATH="$work/prefix" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" >/dev/null
cmake --build "$work/by-cmake" >/dev/null

pc="$work/prefix/lib/pkgconfig"
libdir=$(PKG_CONFIG_PATH="$pc" pkg-config --variable=libdir orzu)
# shellcheck disable=SC2046
"$cxx" -std=c++17 $flags $(PKG_CONFIG_PATH="$pc" pkg-config --cflags orzu) "$consumer/consumer.cpp" \
    $(PKG_CONFIG_PATH="$pc" pkg-config --libs orzu) -Wl,--disable-new-dtags -Wl,-rpath,"$libdir" -o "$work/by-pkg-config"
# The documented line writes DT_RPATH, which the loader searches before
# LD_LIBRARY_PATH: DT_RUNPATH would let that variable choose the library.
if ! readelf -d "$work/by-pkg-config" | grep -q '(RPATH)' || readelf -d "$work/by-pkg-config" | grep -q '(RUNPATH)'; then
  echo "the collector linked by pkg-config has no DT_RPATH, or a DT_RUNPATH" >&2
  exit 1
fi
# shellcheck disable=SC2046
"$cc" -std=c11 $flags $(PKG_CONFIG_PATH="$pc" pkg-config --cflags orzu) "$consumer/../collector.c" \
    $(PKG_CONFIG_PATH="$pc" pkg-config --libs orzu) -Wl,--disable-new-dtags -Wl,-rpath,"$libdir" -o "$work/c-by-pkg-config"

for program in by-cmake/consumer by-cmake/collector by-pkg-config c-by-pkg-config; do
    env -i "$work/$program"
done
env -i "$work/prefix/bin/orzu" version

# A plug-in, built as orzu_plugin.h's recipe says, replaces the picker of a
# copy of the tree: the library loads it, as picker and as its one device's
# plug-in, and gets its answers. The plug-in links the utilities, never the
# library that loads it: linked with --no-as-needed, so that every library
# that the package or the module hands the linker shows.
cmake -S "$plugin" -B "$work/plugin-by-cmake" -DCMAKE_PREFIX_PATH="$work/prefix" -DCMAKE_C_COMPILER="$cc" \
    -DCMAKE_MODULE_LINKER_FLAGS=-Wl,--no-as-needed >/dev/null
cmake --build "$work/plugin-by-cmake" >/dev/null
# shellcheck disable=SC2046
"$cc" -shared -fPIC -fvisibility=hidden -std=c11 -Wall -Wextra -Wpedantic -Werror \
    -DORZU_PLUGIN_OWN_FILE='"libplatform_picker.so"' $(PKG_CONFIG_PATH="$pc" pkg-config --cflags orzu-plugin) \
    "$plugin/plugin.c" -Wl,--no-as-needed $(PKG_CONFIG_PATH="$pc" pkg-config --libs orzu-plugin) -Wl,-z,nodelete \
    -o "$work/plugin-by-pkg-config.so"
# The same source as C++: the entry points keep their C names.
# shellcheck disable=SC2046
"$cxx" -x c++ -shared -fPIC -fvisibility=hidden -std=c++17 -Wall -Wextra -Wpedantic -Werror \
    -DORZU_PLUGIN_OWN_FILE='"libplatform_picker.so"' $(PKG_CONFIG_PATH="$pc" pkg-config --cflags orzu-plugin) \
    "$plugin/plugin.c" -x none -Wl,--no-as-needed $(PKG_CONFIG_PATH="$pc" pkg-config --libs orzu-plugin) \
    -Wl,-z,nodelete -o "$work/plugin-in-cxx.so"
# shellcheck disable=SC2046
"$cc" -std=c11 $flags $(PKG_CONFIG_PATH="$pc" pkg-config --cflags orzu) "$plugin/plugin_host.c" \
    $(PKG_CONFIG_PATH="$pc" pkg-config --libs orzu) -Wl,-rpath,"$work/toy/lib" -o "$work/plugin_host"
for built in "$work/plugin-by-cmake/libplatform_picker.so" "$work/plugin-by-pkg-config.so" \
    "$work/plugin-in-cxx.so"; do
    needed=$(readelf -d "$built" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
    printf '%s\n' "$needed" | grep -qx libvexlor_sampling_utils.so || { echo "$built: no utilities"; exit 1; }
    if printf '%s\n' "$needed" | grep -q orzu; then
        echo "$built links the library: $needed"
        exit 1
    fi
    exported=$(nm -D --defined-only "$built" | awk '{print $3}' | grep -v '^_' | sort | tr '\n' ' ')
    test "$exported" = "DLL_Event_Exists DLL_Get_Num_Counters DLL_Platform_Picker DLL_Set_GP_Counters_ORZU " \
        || { echo "$built exports: $exported"; exit 1; }
    rm -rf "$work/toy"
    cp -R "$work/prefix" "$work/toy"
    cp "$built" "$work/toy/lib/libplatform_picker.so"
    env -i "$work/plugin_host"
done
rm -rf "$work/toy"

# The tool and the libraries find each other by relative run paths only.
mv "$work/prefix" "$work/moved"
env -i "$work/moved/bin/orzu" pmus --cpu 0x50654
echo "install test passed"
