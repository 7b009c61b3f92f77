#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need, only when one
# is missing (pkg-config finds cairo and GeographicLib for CMake; help2man
# writes the man page), npm when there is none, and the node packages of the
# plan view's page (web/package-lock.json) and of the mission tests
# (tests/app/mavlink) when they are missing or older than their lock files.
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

# Debian's nodejs ships node alone and only suggests npm. The node packages
# serve the plan view's page and the mission tests; the command-line planner
# builds without them, so an offline machine still gets it.
without_node_packages() {
  echo "make deps: $1; the command-line planner builds without the node packages, but the plan view's page (vorel-host serve) and the test suite need them: run make deps again once npm can reach its registry" >&2
  exit 0
}
if ! command -v npm >/dev/null 2>&1; then
  echo "Installing the Debian 12 package npm"
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends npm ||
    without_node_packages "cannot install npm with apt-get"
fi
web="$(dirname "$0")/../web"
installed="$web/node_modules/.package-lock.json"
if [ ! -f "$installed" ] || [ "$web/package-lock.json" -nt "$installed" ]; then
  echo "Installing the plan view's node packages (web/package-lock.json)"
  npm ci --prefix "$web" --no-audit --no-fund --loglevel=error ||
    without_node_packages "npm ci could not install web/package-lock.json's packages"
fi
# MAVLink's own definitions, by which the mission tests name every item.
mavlink="$(dirname "$0")/../tests/app/mavlink"
installed="$mavlink/node_modules/.package-lock.json"
if [ ! -f "$installed" ] || [ "$mavlink/package-lock.json" -nt "$installed" ]; then
  echo "Installing the mission tests' node packages (tests/app/mavlink/package-lock.json)"
  npm ci --prefix "$mavlink" --no-audit --no-fund --loglevel=error ||
    without_node_packages "npm ci could not install tests/app/mavlink/package-lock.json's packages"
fi
