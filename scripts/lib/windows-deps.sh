#!/usr/bin/env bash
# OpenSSL's libcrypto, an HTTP-only libcurl and the qrcodegen QR code library, cross-built as
# static mingw-w64 libraries from Debian's own source packages, so the Windows program signs,
# sends and draws QR codes with the same code as the Linux one. Each is built once per Debian version and kept outside the build tree:
#   ${XDG_CACHE_HOME:-$HOME/.cache}/tavelo/mingw-deps/<pkg>-<version>/prefix
#
# Sourced: ensure_windows_deps sets TAVELO_WINDOWS_DEPS to the three prefixes (";"-separated,
# ready for CMake). Run directly: prints that list.
# The system's apt sources stay untouched: a project-local sources list and private
# lists/cache folders are passed to apt-get on every call.

TAVELO_DEPS_SCRIPT_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

tavelo_deps_root() { echo "${XDG_CACHE_HOME:-$HOME/.cache}/tavelo/mingw-deps"; }

tavelo_deps_apt() {
  local root
  root="$(tavelo_deps_root)/apt"
  mkdir -p "$root/lists/partial" "$root/cache/archives/partial" "$root/parts"
  apt-get -o Dir::Etc::SourceList="$TAVELO_DEPS_SCRIPT_DIR/debian-src/sources.list" \
    -o Dir::Etc::SourceParts="$root/parts" \
    -o Dir::State::Lists="$root/lists" \
    -o Dir::Cache="$root/cache" \
    -o APT::Sandbox::User=root \
    "$@"
}

# Refreshes the private source lists at most once a day.
tavelo_deps_update() {
  local stamp
  stamp="$(tavelo_deps_root)/apt/updated"
  if [[ -z "$(find "$stamp" -mmin -1440 2>/dev/null)" ]]; then
    tavelo_deps_apt update -qq >&2 || return 1
    touch "$stamp"
  fi
}

# Every version that the source lists offer, newest first. The newest listed is not always
# downloadable yet, so the callers fall back to older ones.
tavelo_deps_versions() {
  local pkg=$1 root
  root="$(tavelo_deps_root)/apt"
  apt-cache -o Dir::Etc::SourceList="$TAVELO_DEPS_SCRIPT_DIR/debian-src/sources.list" \
    -o Dir::Etc::SourceParts="$root/parts" -o Dir::State::Lists="$root/lists" \
    -o Dir::Cache="$root/cache" showsrc "$pkg" 2>/dev/null |
    sed -n 's/^Version: //p' | sort -u -r -V
}

# Packages whose Debian changes touch only the packaging, never the file we compile: when the
# archive serves the upstream tarball but not the Debian part, the checked upstream tarball
# alone will do.
TAVELO_DEPS_UPSTREAM_OK=(qr-code-generator)

tavelo_deps_fetch() {  # pkg version dir: unpacked, Debian patches applied
  local pkg=$1 version=$2 dir=$3 work
  work="$dir/src"
  rm -rf "$work"
  mkdir -p "$work"
  if ! (cd "$work" && tavelo_deps_apt source -qq "$pkg=$version" >&2); then
    [[ " ${TAVELO_DEPS_UPSTREAM_OK[*]} " == *" $pkg "* ]] || return 1
    tavelo_deps_upstream_only "$pkg" "$version" "$work" || return 1
  fi
  find "$work" -mindepth 1 -maxdepth 1 -type d -name "$pkg-*" | head -1
}

# The upstream tarball of a source package, checked against the SHA-256 its .dsc lists and
# unpacked as <pkg>-<upstream version>.
tavelo_deps_upstream_only() {  # pkg version workdir
  local pkg=$1 version=$2 work=$3 upstream dsc orig sum
  upstream=${version#*:}
  upstream=${upstream%-*}
  dsc="$work/${pkg}_${upstream}-${version##*-}.dsc"
  orig=$(find "$work" -maxdepth 1 -name "${pkg}_${upstream}.orig.tar.*" | head -1)
  [[ -f "$dsc" && -n "$orig" ]] || return 1
  sum=$(awk -v f="$(basename "$orig")" '/^Checksums-Sha256:/{on=1;next} /^[^ ]/{on=0} on && $3==f {print $1}' "$dsc")
  [[ -n "$sum" && "$(sha256sum "$orig" | cut -d' ' -f1)" == "$sum" ]] || {
    echo "windows-deps: $(basename "$orig") does not match its .dsc" >&2
    return 1
  }
  mkdir -p "$work/$pkg-$upstream"
  tar -xf "$orig" -C "$work/$pkg-$upstream" --strip-components=1
}

tavelo_deps_build_openssl() {  # srcdir prefix
  local src=$1 prefix=$2
  (
    cd "$src" &&
      ./Configure mingw64 no-shared no-tests no-module no-dso no-engine no-autoload-config \
        CC=x86_64-w64-mingw32-gcc-posix AR=x86_64-w64-mingw32-ar \
        RANLIB=x86_64-w64-mingw32-ranlib RC=x86_64-w64-mingw32-windres \
        --prefix="$prefix" --libdir=lib --openssldir=/nonexistent/openssl &&
      make -j"$(nproc)" build_libs &&
      make install_dev
  ) >"$prefix.log" 2>&1
}

tavelo_deps_build_curl() {  # srcdir prefix
  local src=$1 prefix=$2 here
  here="$(cd "$TAVELO_DEPS_SCRIPT_DIR/../.." && pwd)"
  # HTTP only: no TLS, no compression, no IDN, no other protocol.
  (
    cmake -S "$src" -B "$src/build-mingw" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$here/cmake/toolchain-mingw64.cmake" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
      -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
      -DHTTP_ONLY=ON -DCURL_ENABLE_SSL=OFF -DCURL_USE_OPENSSL=OFF -DCURL_USE_SCHANNEL=OFF \
      -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBPSL=OFF -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF \
      -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF \
      -DCURL_DISABLE_COOKIES=ON -DCURL_DISABLE_ALTSVC=ON -DCURL_DISABLE_HSTS=ON \
      -DCURL_DISABLE_NETRC=ON -DCURL_DISABLE_PROXY=ON -DCURL_DISABLE_CRYPTO_AUTH=ON \
      -DENABLE_MANUAL=OFF -DCURL_DISABLE_INSTALL=OFF &&
      cmake --build "$src/build-mingw" -j"$(nproc)" &&
      cmake --install "$src/build-mingw"
  ) >"$prefix.log" 2>&1
}

# qrcodegen is one C++ file: compiled as Debian's libqrcodegencpp-dev ships it (header in
# include/qrcodegen, static library libqrcodegencpp.a), so one CMake lookup serves both builds.
tavelo_deps_build_qr-code-generator() {  # srcdir prefix
  local src=$1 prefix=$2
  (
    mkdir -p "$prefix/include/qrcodegen" "$prefix/lib" &&
      x86_64-w64-mingw32-g++-posix -std=c++17 -O2 -c "$src/cpp/qrcodegen.cpp" \
        -o "$src/qrcodegen.o" &&
      x86_64-w64-mingw32-ar rcs "$prefix/lib/libqrcodegencpp.a" "$src/qrcodegen.o" &&
      x86_64-w64-mingw32-ranlib "$prefix/lib/libqrcodegencpp.a" &&
      cp "$src/cpp/qrcodegen.hpp" "$prefix/include/qrcodegen/"
  ) >"$prefix.log" 2>&1
}

tavelo_deps_one() {  # pkg: prints the prefix, building it when the version is new
  local pkg=$1 version dir src versions unavailable recipe
  versions=$(tavelo_deps_versions "$pkg")
  [[ -n "$versions" ]] || {
    echo "windows-deps: no source package found for $pkg" >&2
    return 1
  }
  for version in $versions; do
    dir="$(tavelo_deps_root)/$pkg-$version"
    # Rebuilt when the recipe changes, so a changed option never hides behind the cache.
    recipe=$(declare -f "tavelo_deps_build_$pkg" | sha256sum | cut -c1-16)
    if [[ "$(cat "$dir/prefix/.complete" 2>/dev/null)" == "$recipe" ]]; then
      echo "$dir/prefix"
      return 0
    fi
    # A version the archive lists but does not serve yet is not asked for again for a day.
    unavailable="$(tavelo_deps_root)/unavailable/$pkg-$version"
    [[ -n "$(find "$unavailable" -mmin -1440 2>/dev/null)" ]] && continue
    rm -rf "$dir"
    mkdir -p "$dir"
    if ! src=$(tavelo_deps_fetch "$pkg" "$version" "$dir" 2>"$dir/fetch.log") || [[ -z "$src" ]]; then
      echo "windows-deps: $pkg $version cannot be downloaded, trying an older version" >&2
      rm -rf "$dir"
      mkdir -p "$(dirname "$unavailable")"
      touch "$unavailable"
      continue
    fi
    echo "windows-deps: building $pkg $version for mingw-w64 (once; log in $dir/prefix.log)" >&2
    if ! "tavelo_deps_build_$pkg" "$src" "$dir/prefix"; then
      tail -40 "$dir/prefix.log" >&2
      echo "windows-deps: building $pkg $version failed" >&2
      return 1
    fi
    rm -rf "$dir/src"
    echo "$recipe" >"$dir/prefix/.complete"
    echo "$dir/prefix"
    return 0
  done
  echo "windows-deps: no version of $pkg could be downloaded" >&2
  return 1
}

ensure_windows_deps() {
  local openssl curl qrcodegen
  tavelo_deps_update || {
    echo "windows-deps: apt-get update of the source lists failed" >&2
    return 1
  }
  openssl=$(tavelo_deps_one openssl) || return 1
  curl=$(tavelo_deps_one curl) || return 1
  qrcodegen=$(tavelo_deps_one qr-code-generator) || return 1
  TAVELO_WINDOWS_DEPS="$openssl;$curl;$qrcodegen"
  export TAVELO_WINDOWS_DEPS
}

if [[ "${BASH_SOURCE[0]}" == "$0" ]]; then
  set -euo pipefail
  ensure_windows_deps
  echo "$TAVELO_WINDOWS_DEPS"
fi
