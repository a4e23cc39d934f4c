#!/bin/sh
# Installs the build tree into a temporary prefix, builds the consumer
# against it through find_package and through pkg-config, runs both and the
# installed tool, then moves the prefix and runs the tool again: nothing may
# depend on the build tree, on the prefix's place or on the environment.
# Usage: install_test.sh BUILD_DIR CONSUMER_SOURCE_DIR CXX_COMPILER [CXX_FLAGS]
# CXX_FLAGS are those that a consumer of this build needs, e.g. the
# sanitizers that the installed libraries were built with.
set -eu
build=$1
consumer=$2
cxx=$3
flags=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null

# The installed library and tool are stripped, each with its debug data in
# FILE.debug beside it and a link to that file.
for file in "$work/prefix/lib/liborzu.so.2" "$work/prefix/bin/orzu"; do
  file=$(readlink -f "$file")
  sections=$(readelf -S -W "$file")
  if printf '%s\n' "$sections" | grep -q '\.debug_info'; then
    echo "debug data left in $file"
    exit 1
  fi
  printf '%s\n' "$sections" | grep -q '\.gnu_debuglink' || { echo "no debug link in $file"; exit 1; }
  # A build without debug data (Release) leaves an empty FILE.debug.
  if readelf -S -W "$build/$(basename "$file")" | grep -q '\.debug_info'; then
    readelf -S -W "$file.debug" | grep -q '\.debug_info' || { echo "no debug data in $file.debug"; exit 1; }
  fi
done

# Each installed header stands on its own, in C and in C++: a plug-in
# author includes orzu_plugin.h alone.
for header in orzu.h orzu_plugin.h orzu_evdb.h orzu_metrics.h sampling_utils.h; do
  printf '#include "%s"\nint header_check;\n' "$header" >"$work/header.c"
  "$cxx" -x c -std=c11 -Wall -Wextra -Wpedantic -Werror -fsyntax-only -I"$work/prefix/include" "$work/header.c"
  "$cxx" -x c++ -std=c++17 -Wall -Wextra -Wpedantic -Werror -fsyntax-only -I"$work/prefix/include" "$work/header.c"
done

cmake -S "$consumer" -B "$work/by-cmake" -DCMAKE_PREFIX_PATH="$work/prefix" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_CXX_FLAGS="$flags" >/dev/null
cmake --build "$work/by-cmake" >/dev/null

pc="$work/prefix/lib/pkgconfig"
libdir=$(PKG_CONFIG_PATH="$pc" pkg-config --variable=libdir orzu)
# shellcheck disable=SC2046
"$cxx" -std=c++17 $flags $(PKG_CONFIG_PATH="$pc" pkg-config --cflags orzu) "$consumer/consumer.cpp" \
    $(PKG_CONFIG_PATH="$pc" pkg-config --libs orzu) -Wl,-rpath,"$libdir" -o "$work/by-pkg-config"

env -i "$work/by-cmake/consumer"
env -i "$work/by-pkg-config"
env -i "$work/prefix/bin/orzu" version

# The tool and the libraries find each other by relative run paths only.
mv "$work/prefix" "$work/moved"
env -i "$work/moved/bin/orzu" pmus --cpu 0x50654
echo "install test passed"
