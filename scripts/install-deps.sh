#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run.
set -euo pipefail
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends \
  build-essential cmake ninja-build pkg-config \
  qt6-base-dev qt6-svg-dev qt6-qpa-plugins qt6-translations-l10n \
  fonts-arphic-uming fonts-wqy-zenhei fonts-dejavu-core shared-mime-info poppler-utils \
  xvfb xauth x11-apps x11-utils xdotool imagemagick \
  libgtest-dev libgmock-dev googletest libbenchmark-dev \
  libfluidsynth-dev fluidsynth timgm6mb-soundfont \
  libzip-dev musescore3 libxml2-utils \
  python3 python3-mido \
  file appstream desktop-file-utils \
  clang libclang-rt-dev
