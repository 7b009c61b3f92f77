#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need, only when one
# is missing (pkg-config finds cairo and GeographicLib for CMake; help2man
# writes the man page), and the plan view page's node packages
# (web/package-lock.json) when they are missing or older than the lock file.
set -euo pipefail

packages=(cmake g++ make binutils pkg-config help2man libgdal-dev libsqlite3-dev libgtest-dev libgmock-dev libbenchmark-dev libcairo2-dev abigail-tools libgeographiclib-dev libgeos-dev python3-jsonschema libproj-dev proj-data proj-bin gdal-bin time libcpp-httplib-dev chromium nodejs libzip-dev libxml2-utils unzip "$@")
if ! command -v dpkg >/dev/null || ! command -v apt-get >/dev/null; then
  echo "make deps installs Debian 12 packages with apt-get; on this system install their equivalents: ${packages[*]}" >&2
  exit 1
fi
missing=()
for package in "${packages[@]}"; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
if [ ${#missing[@]} -ne 0 ]; then
  echo "Installing the Debian 12 packages ${missing[*]}"
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

command -v npm >/dev/null 2>&1 || { echo "make deps: npm is missing (it comes with the nodejs package)" >&2; exit 1; }
web="$(dirname "$0")/../web"
installed="$web/node_modules/.package-lock.json"
if [ ! -f "$installed" ] || [ "$web/package-lock.json" -nt "$installed" ]; then
  echo "Installing the plan view's node packages (web/package-lock.json)"
  npm ci --prefix "$web" --no-audit --no-fund --loglevel=error
fi
# MAVLink's own definitions, by which the mission tests name every item.
mavlink="$(dirname "$0")/../tests/app/mavlink"
installed="$mavlink/node_modules/.package-lock.json"
if [ ! -f "$installed" ] || [ "$mavlink/package-lock.json" -nt "$installed" ]; then
  echo "Installing the mission tests' node packages (tests/app/mavlink/package-lock.json)"
  npm ci --prefix "$mavlink" --no-audit --no-fund --loglevel=error
fi
