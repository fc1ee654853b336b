#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
# As root it runs apt-get; otherwise it prints the command to run.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  libjpeg62-turbo-dev libpng-dev libtiff-dev zlib1g-dev libdeflate-dev
  libfontconfig-dev ghostscript
  libgtest-dev libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools fonts-wqy-microhei
  libcairo2-dev fonts-dejavu-core
  # static archives imgproc-cli is linked with (most come along with the packages above)
  libpixman-1-dev libfreetype-dev libexpat1-dev libbrotli-dev libwebp-dev liblerc-dev libjbig-dev
  libzstd-dev liblzma-dev libx11-dev libxext-dev libxrender-dev libxcb1-dev libxcb-render0-dev
  libxcb-shm0-dev libxau-dev libxdmcp-dev
  desktop-file-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${missing[*]}" >&2
  echo "Run: sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
echo "Installing: ${missing[*]}"
if ! apt-get install -y -q "${missing[@]}"; then
  apt-get update -q
  apt-get install -y -q "${missing[@]}"
fi
