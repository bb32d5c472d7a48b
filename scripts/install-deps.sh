#!/usr/bin/env bash
# Installs the Debian packages that the build, the server and the tests need.
# Idempotent: only missing packages are installed.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config git lld
  qt6-base-dev libgl-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libsodium-dev libcurl4-openssl-dev libgmime-3.0-dev dovecot-imapd libespeak-ng-dev espeak-ng-data libasound2-dev libsqlite3-dev
  python3 python3-aiosmtpd python3-serial python3-crcmod openssl
  sox libsox-fmt-base hylafax-client hylafax-server alsa-utils poppler-utils
  clang libclang-rt-14-dev
  xvfb libxcb1-dev openbox x11-utils
  multimon-ng
  fuse3 libfuse3-dev
  libwmf-dev libemf2svg-dev qt6-svg-dev qt6-tools-dev qt6-tools-dev-tools qt6-documentation-tools tango-icon-theme
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
