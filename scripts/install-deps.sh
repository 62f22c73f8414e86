#!/usr/bin/env bash
# Installs the Debian 12 packages that ZEM needs to build, run and test. Run as root.
set -euo pipefail

packages=(
  cmake g++ make pkg-config clang-format
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev
  libx11-dev libxext-dev libxtst-dev libxrandr-dev libxi-dev
  libtomlplusplus-dev libpng-dev
  xvfb x11-utils xauth
  # setxkbmap, for the tests that give the X server other keyboard layouts
  x11-xkb-utils
  # Wayland: the wlroots backend, and the headless sway its tests run on
  libwayland-dev wayland-protocols libxkbcommon-dev qt6-wayland sway xwayland x11-xserver-utils
  # Serial devices: listing and hot-plug
  libudev-dev
  # KDE Plasma (Wayland): KWin's fake input definition, and the headless KWin its tests run on
  plasma-wayland-protocols kwin-wayland dbus
  # Real window managers: the display tests run under them too
  openbox icewm
  # The frame as a layer surface on Wayland compositors: GTK 3 with gtk-layer-shell
  libgtk-3-dev libgtk-layer-shell-dev
  # GNOME and the remote-desktop portal: PipeWire frames, and the headless mutter its tests run on
  libpipewire-0.3-dev mutter pipewire wireplumber xdg-desktop-portal dbus-user-session
)

source "$(dirname "${BASH_SOURCE[0]}")/packages.sh"
install_missing_packages "${packages[@]}"
