# Sourced by the scripts whose tests drive headless Chromium through puppeteer-core (the page
# tests, and the Windows program's case with its page in Chromium). Needs scripts/lib/packages.sh.
# Usage: ensure_node_deps     from the repository's root
ensure_node_deps() {
  # node may come from elsewhere than Debian, with its own npm: the commands tell.
  if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    ensure_packages nodejs npm
  fi
  [[ -x /usr/bin/chromium ]] || ensure_packages chromium
  # npm records what it installed in node_modules/.package-lock.json; reinstall when the
  # committed lock file is newer than that record.
  if [[ ! -f node_modules/.package-lock.json || package-lock.json -nt node_modules/.package-lock.json ]]; then
    npm ci --no-audit --no-fund
  fi
}
