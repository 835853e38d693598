#!/usr/bin/env bash
# Installs the Debian packages the project builds, tests and previews with (sourced by the other scripts).
# As root it installs what is missing with apt-get; as any other user it names what is missing and stops.

# Building the plug-ins and texhost (what scripts/preview and scripts/serve need).
TEXTURE_PACKAGES=(
  build-essential cmake ninja-build pkg-config binutils
  libpng-dev libopenexr-dev libcli11-dev libmicrohttpd-dev   # texhost: image files, command line, web server,
  nlohmann-json3-dev                                          # and JSON
  libzip-dev                                                  # the live page's material download
  help2man                                                    # texhost's manual page, from its --help
)

# Testing, fuzzing and benchmarking them (scripts/test, scripts/fuzz, bench/run).
TEXTURE_TEST_PACKAGES=(
  libcpp-httplib-dev                                          # the server tests' HTTP client
  libgtest-dev libbenchmark-dev libnoise-dev valgrind         # tests and benchmarks (libnoise: the peer noise)
  clang libclang-rt-14-dev                                    # fuzzing and sanitizers with clang
  g++-aarch64-linux-gnu libc6-dev-arm64-cross qemu-user       # the aarch64 cross build and its emulator
  g++-mingw-w64-x86-64-posix wine wine64                      # the Windows cross build and its emulator
)

texture_install_test_deps() {
  texture_install_deps "${TEXTURE_TEST_PACKAGES[@]}" "$@"
}

# The browser tests of texhost's live preview page (the last stage of scripts/test) alone need a browser; nothing
# else installs it. Node.js and npm come from Debian only where no npm is on the PATH (a Node.js from elsewhere
# brings its own npm, and Debian's npm package would conflict with it).
TEXTURE_BROWSER_PACKAGES=(chromium)

texture_install_browser_deps() {
  local node=()
  command -v npm >/dev/null 2>&1 || node=(nodejs npm)
  texture_install_deps "${TEXTURE_BROWSER_PACKAGES[@]}" "${node[@]}"
}

texture_install_deps() {
  local missing=()
  local pkg
  for pkg in "${TEXTURE_PACKAGES[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing Debian packages: ${missing[*]}" >&2
    echo "Install them with: sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
