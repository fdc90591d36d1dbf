#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need, only those missing.
# Safe to run again: with everything present it does nothing.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git
  # libraries
  libsdl2-dev libzstd-dev libxxhash-dev libfmt-dev nlohmann-json3-dev libabsl-dev
  libsqlite3-dev libcurl4-openssl-dev libfreetype-dev libpng-dev libimgui-dev librcheevos-dev
  libegl-dev libgl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri libsecret-1-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  gcc-powerpc-linux-gnu binutils-powerpc-linux-gnu qemu-user
  glslang-tools xvfb dolphin-emu xxhash imagemagick fonts-dejavu-core x11-utils sqlite3 gnome-keyring python3
  strace
  # the online services' loopback TLS server: its certificate and its library
  openssl libssl-dev
  # the WebGPU reference runs (npm webgpu under node)
  nodejs
  # fuzzing (libFuzzer comes with clang's runtime libraries)
  clang libclang-rt-14-dev
)

# Debian's nodejs comes without npm; NodeSource's carries its own and
# conflicts with Debian's npm package, so ask for it only when it is absent.
if ! command -v npm >/dev/null 2>&1; then
  packages+=(npm)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

if [[ $(id -u) -ne 0 ]]; then
  echo "These Debian packages are missing; install them as root:" >&2
  echo "  apt-get install ${missing[*]}" >&2
  exit 1
fi

echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
