#!/bin/sh
# Builds zlib and libzip for WebAssembly from Debian's source packages, the
# same versions the native build links, so a book deflated in the browser has
# the native book's bytes. Emscripten's own ports would be fetched from
# elsewhere and its cache is read-only here.
#
#   dependencies.sh DIR TOOLCHAIN_FILE
#
# DIR receives apt's private lists (the machine's own sources are left as
# they are), the unpacked sources and the installed libraries in DIR/prefix.
set -eu
dir=$1
toolchain=$2
mkdir -p "$dir/apt/lists/partial" "$dir/apt/cache/archives/partial" "$dir/src"
dir=$(cd "$dir" && pwd)
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
cat >"$dir/apt/sources.list" <<LIST
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $suite main
LIST
apt_options="-o Dir::Etc::SourceList=$dir/apt/sources.list -o Dir::Etc::SourceParts=/dev/null
  -o Dir::State::Lists=$dir/apt/lists -o Dir::Cache=$dir/apt/cache -o APT::Sandbox::User=root -o Debug::NoLocking=1"
if ! ls -d "$dir"/src/zlib-*/ "$dir"/src/libzip-*/ >/dev/null 2>&1; then
  # shellcheck disable=SC2086
  apt-get $apt_options -q update >/dev/null
  # shellcheck disable=SC2086
  (cd "$dir/src" && apt-get $apt_options -q source zlib libzip >/dev/null)
fi
zlib_src=$(ls -d "$dir"/src/zlib-*/ | head -n 1)
libzip_src=$(ls -d "$dir"/src/libzip-*/ | head -n 1)
prefix=$dir/prefix
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-2}

# zlib's own build wants files the Debian source leaves out (win32/); its
# library is its C files, compiled as its makefile compiles them.
mkdir -p "$dir/build/zlib" "$prefix/lib" "$prefix/include"
objects=""
for f in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate inftrees trees \
         uncompr zutil; do
  emcc -O2 -D_LARGEFILE64_SOURCE=1 -DHAVE_HIDDEN -c "$zlib_src/$f.c" -o "$dir/build/zlib/$f.o"
  objects="$objects $dir/build/zlib/$f.o"
done
rm -f "$prefix/lib/libz.a"
# shellcheck disable=SC2086
emar rcs "$prefix/lib/libz.a" $objects
cp "$zlib_src/zlib.h" "$zlib_src/zconf.h" "$prefix/include/"

# CMake cannot read type sizes out of a WebAssembly test program; they are
# those of wasm32.
cmake -S "$libzip_src" -B "$dir/build/libzip" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
  -DCMAKE_FIND_ROOT_PATH="$prefix" -DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a" \
  -DHAVE_SIZEOF_OFF_T=TRUE -DSIZEOF_OFF_T=8 -DHAVE_SIZEOF_SIZE_T=TRUE -DSIZEOF_SIZE_T=4 \
  -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF \
  -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=OFF \
  -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF >/dev/null
cmake --build "$dir/build/libzip" -j "$jobs" >/dev/null
cmake --install "$dir/build/libzip" >/dev/null
