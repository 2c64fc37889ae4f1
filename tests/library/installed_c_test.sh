#!/bin/sh
# libtarsel as an installed package: the build installed into a fresh
# prefix, tests/library/c_api_test.c compiled as C11 with the flags that
# prefix's tarsel.pc gives, linked once against the shared library and once
# against the static archive, and each run against the pinned streams and
# the build's tarsel and untarsel.
# Usage: installed_c_test.sh BUILD_DIR SOURCE_DIR WORK
set -eu
build=$1 source=$2 work=$3
prefix=$work/prefix
fail() { echo "$1"; echo "0 passed, 1 failed"; exit 1; }

rm -rf "$prefix" "$work/scratch"
mkdir -p "$work/scratch"
cmake --install "$build" --prefix "$prefix" --strip > "$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "cmake --install failed"; }
pc_file=$(find "$prefix" -path '*/pkgconfig/tarsel.pc' | head -n 1)
[ -n "$pc_file" ] || fail "no pkgconfig/tarsel.pc under $prefix"
pcdir=${pc_file%/tarsel.pc}
libdir=${pcdir%/pkgconfig}
# tarsel.pc names the prefix the build was configured with; installed
# elsewhere with --prefix, it is pointed at this one.
pc() { PKG_CONFIG_PATH=$pcdir pkg-config --define-variable=prefix="$prefix" "$@" tarsel; }
cc=${CC:-cc}
status=0

$cc -std=c11 -Wall -Wextra -Werror "$source/tests/library/c_api_test.c" $(pc --cflags --libs) \
  -Wl,-rpath,"$libdir" -o "$work/c_api_test_shared" || fail "c_api_test.c does not build against libtarsel.so"
"$work/c_api_test_shared" "$source/tests/golden" "$build/tarsel" "$build/untarsel" "$work/scratch" || status=1

# The static archive in place of -ltarsel, with the libraries it needs.
static_libs=$(pc --static --libs-only-l | sed 's/-ltarsel//')
$cc -std=c11 -Wall -Wextra -Werror "$source/tests/library/c_api_test.c" $(pc --cflags) "$libdir/libtarsel.a" \
  $static_libs -o "$work/c_api_test_static" || fail "c_api_test.c does not build against libtarsel.a"
if readelf -d "$work/c_api_test_static" 2>/dev/null | grep -q 'libtarsel'; then
  fail "the static build needs libtarsel.so"
fi
"$work/c_api_test_static" "$source/tests/golden" "$build/tarsel" "$build/untarsel" "$work/scratch" || status=1
exit $status
