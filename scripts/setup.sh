#!/usr/bin/env bash
# Installs what building and testing Mirel Nolt needs on Debian (run as root).
# Asks the package registry only when something is missing.
set -euo pipefail

packages=(
    build-essential cmake pkg-config ccache git
    juce-modules-source
    libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
    libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev
    libxcomposite-dev libxext-dev libasound2-dev lv2-dev
    libgtest-dev libgmock-dev libbenchmark-dev libebur128-dev libsoxr-dev
    xvfb xauth imagemagick sox ffmpeg
    liblilv-dev x42-plugins fonts-dejavu-core
    clang clang-format
)

# The arm64 cross build: Debian's cross toolchain, qemu-user to run its tests, and the
# arm64 builds of the libraries the DSP, metering and processor tests link.
packages+=(g++-aarch64-linux-gnu qemu-user)
for p in libc6-dev libstdc++-12-dev libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev \
    libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev \
    libxext-dev libasound2-dev libgtest-dev libebur128-dev; do
    packages+=("$p:arm64")
done

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    dpkg --print-foreign-architectures | grep -qx arm64 || dpkg --add-architecture arm64
    apt-get update -qq
    apt-get install -y -qq "${missing[@]}" >/dev/null
fi
