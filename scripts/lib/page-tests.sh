#!/usr/bin/env bash
# Browser tests of the input page: headless Chromium driven by puppeteer-core under node --test.
# Installs what they need when it is missing, then runs them against one build's tools.
#
# Usage: scripts/lib/page-tests.sh [--screenshots] [BIN_DIR]     BIN_DIR defaults to build/bin
#   --screenshots  runs no tests: writes pictures of the page to look at next to BIN_DIR
#                  (build/page-1500x980.png, build/page-800x900.png)
#   The pairing-page tests decode their own screenshots (build/pairing-*.png) with zbarimg.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
screenshots=false
if [[ ${1:-} == --screenshots ]]; then
  screenshots=true
  shift
fi
bin_dir="$(realpath -m "${1:-build/bin}")"

if [[ ! -x "$bin_dir/tavelo-page" ]]; then
  echo "page-tests: $bin_dir/tavelo-page is missing; build first" >&2
  exit 1
fi

source scripts/lib/packages.sh
source scripts/lib/node-deps.sh
ensure_node_deps
# The pairing page's QR code is read back from screenshots.
command -v zbarimg >/dev/null || ensure_packages zbar-tools
# Chinese glyphs, so that the screenshots show the page as a user sees it.
[[ -n "$(fc-list :lang=zh family 2>/dev/null)" ]] || ensure_packages fonts-noto-cjk

export TAVELO_BIN_DIR="$bin_dir"
if [[ $screenshots == true ]]; then
  exec node tests/page/screenshots.mjs
fi
# TAP: scripts/test reads its "# pass" and "# fail" totals.
exec node --test --test-reporter=tap tests/page/
