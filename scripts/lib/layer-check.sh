#!/usr/bin/env bash
# Fails when a file under src/ or tools/ includes a header of a higher layer. The order, lowest
# first: core < platform < settings < devicelink < page < commands < window < shell and tools. Each file
# belongs to the layer its folder names (src/<layer>/..., tools/... is the tools layer); an
# include belongs to the layer its first path part names ("settings/saved_address.h").
# Test support (support/...) is never included by shipped code.
#
# Usage: scripts/lib/layer-check.sh [ROOT]     ROOT defaults to the repository
set -euo pipefail
root="$(realpath "${1:-$(dirname "${BASH_SOURCE[0]}")/../..}")"
cd "$root"

files=$(find src tools -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.hpp' -o -name '*.cc' \) \
  2>/dev/null | sort || true)
if [[ -z $files ]]; then
  echo "layer-check: no sources under $root/src or $root/tools"
  exit 1
fi

# One pass: first the file list (to place every file in a layer), then every include line.
{
  sed 's/^/FILE /' <<<"$files"
  xargs grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<][^/">]+/' <<<"$files" || true
} | awk '
  BEGIN {
    split("core platform settings devicelink page commands window", order, " ")
    for (i in order) rank[order[i]] = i
    rank["shell"] = 8; rank["tools"] = 8; rank["support"] = 9; rank["tests"] = 9
  }
  function layer_of(file,   parts) {
    if (file ~ /^tools\//) return "tools"
    split(file, parts, "/")
    return parts[2]
  }
  $1 == "FILE" {
    files++
    if (!(layer_of($2) in rank)) { print $2 ": in no layer"; bad++ }
    next
  }
  {
    file = $0; sub(/:.*/, "", file)
    rest = substr($0, length(file) + 2)
    line = rest; sub(/:.*/, "", line)
    text = substr(rest, length(line) + 2)
    target = text
    sub(/^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]/, "", target)
    sub(/\/.*/, "", target)
    own = layer_of(file)
    if ((own in rank) && (target in rank) && rank[target] > rank[own]) {
      sub(/^[[:space:]]*/, "", text)
      print file ":" line ": layer " own " includes the higher layer " target ": " text
      bad++
    }
  }
  END {
    if (bad) { print "layer-check: " bad " include(s) against the layer order in " files " files"; exit 1 }
    print "layer-check: " files " files include only their own or lower layers"
  }'
