# Sourced by the scripts whose tests drive headless Chromium through puppeteer-core (the page
# tests, and the Windows program's case with its page in Chromium). Needs scripts/lib/packages.sh.
# Usage: ensure_node_deps     from the repository's root
ensure_node_deps() {
  local wanted=()
  for pkg in "${TAVELO_BROWSER_PACKAGES[@]}"; do
    if [[ $pkg == nodejs || $pkg == npm ]] && command -v node >/dev/null && command -v npm >/dev/null; then
      continue
    fi
    wanted+=("$pkg")
  done
  ensure_packages "${wanted[@]}"
  # npm records what it installed in node_modules/.package-lock.json; reinstall when the
  # committed lock file is newer than that record.
  if [[ ! -f node_modules/.package-lock.json || package-lock.json -nt node_modules/.package-lock.json ]]; then
    npm ci --no-audit --no-fund
  fi
}
