#!/usr/bin/env bash
# Installs the Debian packages that building, testing and benchmarking Pivora need.
# Only what is missing is installed; running it twice is harmless.
set -euo pipefail

PACKAGES=(
  # build
  cmake ninja-build pkg-config ccache g++ clang libclang-rt-14-dev
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev qt6-pdf-dev qt6-image-formats-plugins
  libjpeg62-turbo-dev libpng-dev zlib1g-dev libisal-dev libopenjp2-7-dev libtiff-dev libgif-dev
  nettle-dev libzip-dev libexif-dev libexiv2-dev libxcb1-dev libsqlite3-dev adwaita-icon-theme
  # the fallback picture reader: ImageMagick 6, and its extra coders for the metafile one (libwmf)
  libmagickcore-6.q16-dev libmagickcore-6.q16-6-extra
  # tests
  libgtest-dev libgmock-dev xvfb xauth fonts-dejavu-core openbox xdotool
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
  libreoffice-writer-nogui libreoffice-calc-nogui
  # benchmarks
  libbenchmark-dev libjpeg-turbo-progs libvips-tools imagemagick
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# Some machines carry a nodejs build that ships npm itself; Debian's npm would clash with it.
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
echo "deps: installing ${missing[*]}" >&2
$SUDO apt-get -o DPkg::Lock::Timeout=300 update -qq
$SUDO apt-get -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
