#!/usr/bin/env bash
# Installs every system package the build, the product and the tests need.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

PACKAGES=(
  # toolchain
  cmake ninja-build g++ ccache pkg-config git
  # Qt 6.4
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-websockets-dev qt6-multimedia-dev
  libqt6sql6-sqlite libqt6svg6
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-templates qml6-module-qtquick-window qml6-module-qtquick-dialogs
  qml6-module-qtqml qml6-module-qtqml-workerscript qml6-module-qtcore qml6-module-qttest qml6-module-qt-labs-platform
  qml6-module-qtqml-models qml6-module-qtquick-shapes
  # the non-native file dialog (no file-chooser portal) lists folders with FolderListModel;
  # Qt's own texts (dialog buttons, labels) in the user's language
  qml6-module-qt-labs-folderlistmodel qt6-translations-l10n
  # coroutines, secure store
  qcoro-qt6-dev qtkeychain-qt6-dev gnome-keyring libsecret-tools dbus dbus-x11
  # audio: FFmpeg for encoding; QtMultimedia's GStreamer backend plays AAC in M4A with playbin
  # and typefind (base), the M4A demuxer, AAC parser and PulseAudio sink (good) and the AAC decoder
  # avdec_aac (libav); a PulseAudio server gives the tests (and a machine without a microphone) a
  # virtual input: a null sink whose monitor is the default source, fed by paplay
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav pulseaudio pulseaudio-utils
  # virtual display, fonts
  xvfb xauth fonts-noto-cjk fonts-noto-color-emoji fonts-material-design-icons-iconfont
  # the real-window suite: the accessibility bus and its Python binding (reads the screen), X input
  # (keys and clicks), the clipboard (an image pasted from another program) and a picture of the
  # screen at each failure
  at-spi2-core python3-pyatspi xdotool xclip imagemagick
  # misc tools used by the scripts
  openssl curl ca-certificates procps
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ! command -v node >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "[setup] installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" != "0" ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
else
  echo "[setup] system packages present"
fi
