#!/usr/bin/env bash
# Installs everything the player needs to build, run and test on Debian 12.
# Does nothing when every package is already there; uses sudo when not root.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config git ccache
  qt6-base-dev
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev
  libsoundtouch-dev libpulse-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # run and test
  pulseaudio pulseaudio-utils ffmpeg sox
  fonts-noto-cjk fonts-noto-color-emoji
  # Qt's own dialogs (file dialogs, message boxes) in the user's language
  qt6-translations-l10n
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "[setup] installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
