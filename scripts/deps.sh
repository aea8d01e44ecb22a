#!/usr/bin/env bash
# Installs the Debian packages that building, testing and benchmarking Pivora need.
# Only what is missing is installed; running it twice is harmless.
set -euo pipefail

PACKAGES=(
  # build
  cmake ninja-build pkg-config ccache g++ clang libclang-rt-14-dev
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
  # tests
  libgtest-dev libgmock-dev xvfb xauth fonts-dejavu-core openbox xdotool gdb
  # the IPTC tests and the properties bench read and write IPTC with the exiv2 command
  exiv2
  # the system-event watcher (raw keys and buttons), the capture bench (xwd) and its sound (sox)
  libxcb-xinput-dev x11-apps sox
  # the web grabber's road test (xmessage as a stand-in browser) and its bench (a site on nginx; wget)
  x11-utils nginx-light wget
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav gstreamer1.0-tools
  # the media player holds GStreamer's AIFF reader back until its output is linked (GStreamer's headers)
  libgstreamer1.0-dev
  # the media player's types: plugins-bad has mpegpsdemux (.mpg .mpeg .mpe), mpegvideoparse (.m1v .mpv2
  # .mp2v) and the MIDI synth (.mid .midi .rmi), which needs a General MIDI sound font (timgm6mb);
  # plugins-ugly has asfdemux (.asf .wm .wmv .wma); ffmpeg makes the tests' media fixtures
  gstreamer1.0-plugins-bad gstreamer1.0-plugins-ugly timgm6mb-soundfont ffmpeg
  libreoffice-writer-nogui libreoffice-calc-nogui
  # independent encoders for the coders' and archive tests (uuencode, uuencode -m; Python's base64
  # and zipfile)
  sharutils python3
  # file associations: the program rebuilds the user's MIME database (shared-mime-info); the tests ask
  # xdg-mime and gio what the desktop now opens a type with, and the desktop database tool runs when present
  shared-mime-info xdg-utils desktop-file-utils libglib2.0-bin
  # mailing files: xdg-email (xdg-utils) hands the message to the mail program; the tests and the
  # mail bench read and compare the archive with unzip and zip
  zip unzip
  # the batch conversion tests read the JPEG 2000 files back with an outside reader (opj_dump)
  libopenjp2-tools
  # the wallpaper's desktops: GNOME's, Cinnamon's and MATE's settings schemas, Xfce's settings store
  gsettings-desktop-schemas cinnamon-desktop-data mate-desktop-common xfconf dbus
  # xfconf-query needs its library, which xfconf only recommends
  libxfconf-0-3
  # the private news server of the Usenet tests (installed on its own below) and its test certificates
  openssl
  # benchmarks (the launch bench types its keys through XTEST itself, timed from the key event,
  # and grabs the screen through shared memory)
  libbenchmark-dev libjpeg-turbo-progs libvips-tools imagemagick fd-find libxcb-xtest0-dev libxcb-shm0-dev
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
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
APT=(apt-get -o DPkg::Lock::Timeout=300)
updated=0
if [ ${#missing[@]} -gt 0 ]; then
  echo "deps: installing ${missing[*]}" >&2
  $SUDO "${APT[@]}" update -qq
  updated=1
  $SUDO "${APT[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# inn2: the Usenet tests run a private news server from a temporary folder. Its post-install script
# fails on a machine whose host name has no domain ("hostname does not resolve or domain not set"),
# and a half-configured package makes every later apt-get fail, so give it a domain and finish the
# configuration. The installed server is never started here (the tests start their own).
inn_state=$(dpkg-query -W -f='${Status}' inn2 2>/dev/null || true)
if ! echo "$inn_state" | grep -q 'install ok installed'; then
  echo "deps: installing inn2" >&2
  [ $updated -eq 1 ] || $SUDO "${APT[@]}" update -qq
  if ! echo "$inn_state" | grep -q 'install ok'; then
    # Expected to fail on such a machine; its output is shown only if the fix below does not help.
    $SUDO "${APT[@]}" install -y -qq --no-install-recommends -o Dpkg::Options::=--force-confmiss inn2 \
      >/tmp/pivora-deps-inn2.log 2>&1 || true
  fi
  if [ -f /etc/news/inn.conf ]; then
    $SUDO sed -i -e 's/^#\{0,1\}domain:.*/domain:                pivora.test/' \
                 -e 's/^#\{0,1\}pathhost:.*/pathhost:              news.pivora.test/' /etc/news/inn.conf
  fi
  $SUDO dpkg --configure -a
  dpkg-query -W -f='${Status}' inn2 2>/dev/null | grep -q 'install ok installed' \
    || { tail -n 20 /tmp/pivora-deps-inn2.log >&2 || true; echo "deps: inn2 did not install" >&2; exit 1; }
fi
