#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need. Idempotent.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache git
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libxcb-cursor0 libxcb1-dev qt6-multimedia-dev
  libsqlite3-dev sqlite3
  libmariadb-dev mariadb-server mariadb-client
  unixodbc-dev tdsodbc libsqliteodbc
  libssl-dev openssl zlib1g-dev libpcre2-dev libexpat1-dev libicu-dev
  libcompfaceg1-dev libjpeg-dev libhunspell-dev hunspell-en-us
  compface unrtf uudeview sharutils
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-format
  python3 python3-sabyenc python3-yenc python3-sqlglot
  poppler-utils
  dante-server
  xvfb xauth
  dbus-daemon
  inn2
  lld
  tzdata
  libxml2-utils
  desktop-file-utils xdg-utils shared-mime-info libglib2.0-bin
  # xdg-open with no desktop environment finds a file's type with mimetype;
  # without it, file(1) calls an NZB text/xml and the program is not asked.
  libfile-mimeinfo-perl
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  # Services installed here (MariaDB, dante) are started by the test script on
  # private ports, never by the package scripts.
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' | $SUDO tee /usr/sbin/policy-rc.d >/dev/null
    $SUDO chmod +x /usr/sbin/policy-rc.d
    trap '$SUDO rm -f /usr/sbin/policy-rc.d' EXIT
  fi
  $SUDO apt-get update -qq
  # inn2's post-install script stops while inn.conf names no domain and the
  # host name has none (as on a build machine): inn.conf, from inn2-inews,
  # gets one first. The tests run a private server (scripts/inn-test-server.sh).
  if [[ " ${missing[*]} " == *" inn2 "* ]]; then
    $SUDO apt-get install -y -qq --no-install-recommends inn2-inews
    if ! grep -Eq '^[[:space:]]*domain:[[:space:]]*[^[:space:]]' /etc/news/inn.conf; then
      echo "domain: localdomain" | $SUDO tee -a /etc/news/inn.conf >/dev/null
    fi
  fi
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
