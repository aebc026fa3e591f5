# Sourced by the project's scripts: installs the Debian packages that are missing.
# Usage: ensure_packages pkg...
ensure_packages() {
  local missing=()
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  if ((${#missing[@]})); then
    echo "installing: ${missing[*]}" >&2
    # Waits for another apt run (a parallel script) instead of failing on its lock.
    apt-get -o DPkg::Lock::Timeout=900 update -qq
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq "${missing[@]}" >/dev/null
  fi
}

# What the native build, its tools and its C++ tests need; tmux is the real 80x24 terminal the
# tests show tavelo-key's QR code in.
TAVELO_BUILD_PACKAGES=(cmake ninja-build g++ pkg-config libssl-dev libcurl4-openssl-dev
  libmicrohttpd-dev nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev
  libqrcodegencpp-dev tmux)
# Sanitizer and fuzzing runs (clang's libFuzzer runtime); the QR codes read back from real
# pixels (zbarimg, after rsvg-convert for the SVG).
TAVELO_CHECK_PACKAGES=(clang libclang-rt-14-dev zbar-tools librsvg2-bin)
# The Windows program: mingw-w64 cross build (with libcrypto and libcurl from Debian's source
# packages, unpacked by dpkg-source), its icon, its installer (NSIS) and .zip, and the tests
# under Wine inside Xvfb.
TAVELO_WINDOWS_PACKAGES=(cmake ninja-build g++-mingw-w64-x86-64-posix dpkg-dev perl
  librsvg2-bin icoutils wine64 wine xvfb nsis python3)
# The GTK desktop program (build, icons, .deb) and its tests and demo under Xvfb: xdotool
# types, xprop and imagemagick look, zbarimg reads the pairing QR code, a CJK font shows the
# page's Chinese; openbox and fluxbox frame the window with a title bar, as a desktop does
# (openbox shrinks a window too big for the screen itself, fluxbox leaves it as asked);
# dbus-daemon is the session bus of the tests that start the program twice.
TAVELO_GTK_PACKAGES=(libgtk-3-dev libwebkit2gtk-4.1-dev librsvg2-bin dpkg-dev zbar-tools
  xvfb xdotool x11-utils imagemagick fonts-noto-cjk openbox fluxbox dbus-daemon)
# The .deb's checks: hardening-check (devscripts) and readelf (binutils) on what it installs.
TAVELO_DEB_CHECK_PACKAGES=(devscripts binutils python3)
# Headless Chromium driven by puppeteer-core: the page tests and the Windows program's page.
# scripts/lib/node-deps.sh installs them, leaving out nodejs and npm when node and npm are
# there already (a nodejs from elsewhere brings its own npm).
TAVELO_BROWSER_PACKAGES=(nodejs npm chromium)
