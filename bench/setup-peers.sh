#!/usr/bin/env bash
# Installs the LV2 plug-ins of other makers that bench/family-callgrind.sh measures beside the family's effects.
# Only the benchmark needs them; the build and the tests do not.
set -euo pipefail
packages=(calf-plugins lsp-plugins-lv2 x42-plugins zam-plugins swh-lv2 mda-lv2 lilv-utils valgrind)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
