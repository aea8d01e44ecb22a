#!/usr/bin/env bash
# Installs the Debian packages of one set, and of the sets it builds on; only what is missing.
# Usage: scripts/deps.sh run|test|bench
#   run    building and running Pivora (scripts/run.sh)
#   test   run, plus what the tests need (scripts/test.sh)
#   bench  test, plus the peers and tools of the benchmarks and fuzz targets (scripts/bench.sh, fuzz.sh)
# No package of these sets runs a system service or needs a file under /etc changed: the private news
# server of the tests and benchmarks is unpacked from its package into the build folder
# (scripts/unpack.sh), never installed.
set -euo pipefail

set_name=${1:-}
case "$set_name" in
  run|test|bench) ;;
  *) echo "usage: scripts/deps.sh run|test|bench" >&2; exit 2 ;;
esac

RUN=(
  # build
  cmake ninja-build pkg-config ccache g++
  # the linker (CMakeLists.txt uses lld where it is found)
  lld
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev qt6-pdf-dev qt6-image-formats-plugins
  libjpeg62-turbo-dev libpng-dev zlib1g-dev libisal-dev libopenjp2-7-dev libtiff-dev libgif-dev
  # the PNG writer deflates with libdeflate
  libdeflate-dev
  nettle-dev libpcre2-dev libzip-dev libexif-dev libexiv2-dev libxcb1-dev libsqlite3-dev adwaita-icon-theme
  # the news client's TLS
  libssl-dev
  # the HTTP client (the web grabber, the update check): libcurl's multi interface on our event loop
  libcurl4-openssl-dev
  # the Image menu's frequency filter
  libfftw3-dev
  # the trash: GIO (loaded when first needed; its headers only at build time)
  libglib2.0-dev
  # the fallback picture reader: ImageMagick 6, and its extra coders for the metafile one (libwmf)
  libmagickcore-6.q16-dev libmagickcore-6.q16-6-extra
  # the system-event watcher (raw keys and buttons); the screen grab through a shared-memory pixmap
  libxcb-xinput-dev libxcb-shm0-dev libxcb-render0-dev
  # the media player: GStreamer (its headers hold the AIFF reader back until its output is linked);
  # plugins-bad has mpegpsdemux (.mpg .mpeg .mpe), mpegvideoparse (.m1v .mpv2 .mp2v) and the MIDI
  # synth (.mid .midi .rmi), which needs a General MIDI sound font (timgm6mb); plugins-ugly has
  # asfdemux (.asf .wm .wmv .wma)
  libgstreamer1.0-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
  gstreamer1.0-plugins-bad gstreamer1.0-plugins-ugly timgm6mb-soundfont
  # file associations (the user's MIME database, the desktop database) and mailing files (xdg-email)
  shared-mime-info xdg-utils desktop-file-utils
  # install.sh strips the installed programs
  binutils
)
TEST=(
  libgtest-dev libgmock-dev xvfb xauth fonts-dejavu-core openbox xdotool gdb
  # the IPTC tests read and write IPTC with the exiv2 command
  exiv2
  # the capture tests' sound, the media fixtures (gst-launch, ffmpeg) and the picture fixtures (convert)
  sox gstreamer1.0-tools ffmpeg imagemagick
  # the web grabber's road test (xmessage as a stand-in browser)
  x11-utils
  # the document display's tests (LibreOffice is optional for users: see the README)
  libreoffice-writer-nogui libreoffice-calc-nogui
  # independent encoders for the coders' and archive tests (uuencode, uuencode -m; Python's base64
  # and zipfile), zip and unzip to read and compare archives
  sharutils python3 zip unzip
  # the associations' tests ask gio what the desktop now opens a type with, count the list's opens
  # with strace and check the installed programs with file
  libglib2.0-bin strace file
  # the batch conversion tests read the JPEG 2000 files back with an outside reader (opj_dump)
  libopenjp2-tools
  # the wallpaper's desktops: GNOME's, Cinnamon's and MATE's settings schemas, Xfce's settings store
  gsettings-desktop-schemas cinnamon-desktop-data mate-desktop-common xfconf dbus libxfconf-0-3
  # the private news server's certificates, and its programs' libraries (scripts/unpack.sh unpacks inn2)
  openssl libcanlock3 libdb5.3 libperl5.36 libpython3.11 libsasl2-2 libsqlite3-0 libssl3 perl
)
BENCH=(
  # the fuzz targets (clang, libFuzzer)
  clang libclang-rt-14-dev
  # the benchmarks and their peers; the launch bench types its keys through XTEST, grabs the
  # screen through shared memory and starts qimgv beside ours; the capture bench's desktop shows
  # xlogo; the web grab bench fetches its site with wget (nginx, its server, is unpacked: see
  # scripts/bench.sh); the JPEG bench's peer is tjbench (libjpeg-turbo-progs)
  libbenchmark-dev libjpeg-turbo-progs libvips-tools fd-find libxcb-xtest0-dev
  x11-apps wget qimgv
)

PACKAGES=("${RUN[@]}")
[ "$set_name" = run ] || PACKAGES+=("${TEST[@]}")
[ "$set_name" = bench ] && PACKAGES+=("${BENCH[@]}")

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ "$set_name" = bench ]; then
  # The yEnc bench's peer is an npm package. Some machines carry a nodejs build that ships npm
  # itself; Debian's npm would clash with it.
  command -v node >/dev/null || missing+=(nodejs libnode-dev)
  command -v npm >/dev/null || missing+=(npm)
fi
[ ${#missing[@]} -gt 0 ] || exit 0

echo "deps: missing packages: ${missing[*]}" >&2
. "$(dirname "$0")/root.sh"
need_root deps "installing them"
export DEBIAN_FRONTEND=noninteractive
APT=(apt-get -o DPkg::Lock::Timeout=300)
echo "deps: installing ${missing[*]}" >&2
$SUDO "${APT[@]}" update -qq
# policy-rc.d is not ours to write: a package whose post-install would start a daemon is kept out of
# these sets instead (nginx-light, bench only, is the one exception; its service is stopped again
# below when this script started it).
nginx_was_active=0
command -v systemctl >/dev/null && systemctl is-active --quiet nginx 2>/dev/null && nginx_was_active=1
$SUDO "${APT[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
if [ "$set_name" = bench ] && [ $nginx_was_active -eq 0 ] && command -v systemctl >/dev/null \
   && systemctl is-active --quiet nginx 2>/dev/null; then
  $SUDO systemctl disable --now nginx >/dev/null 2>&1 || true
fi
