#!/usr/bin/env bash
# Prints, one a line, the libraries of this machine that an AppImage takes
# from the desktop it runs on instead of carrying them: glibc, the C++
# runtime that the desktop's GL drivers use too, and the X11, GL and font
# libraries with what they link. The GL drivers and the buffer allocator
# (GBM) are the desktop's, whatever they link in turn. Real paths, sorted.
set -euo pipefail

libdir=/usr/lib/x86_64-linux-gnu
roots=()
for name in libc.so.6 libm.so.6 libdl.so.2 libpthread.so.0 librt.so.1 libresolv.so.2 \
  libutil.so.1 libstdc++.so.6 libgcc_s.so.1 \
  libX11.so.6 libX11-xcb.so.1 libxcb.so.1 libXext.so.6 libXrender.so.1 libXi.so.6 \
  libXfixes.so.3 libXcursor.so.1 libXdamage.so.1 libXcomposite.so.1 libXrandr.so.2 \
  libXinerama.so.1 libxcb-shm.so.0 libxcb-render.so.0 libxshmfence.so.1 \
  libGL.so.1 libGLX.so.0 libGLdispatch.so.0 libEGL.so.1 libGLESv2.so.2 libOpenGL.so.0 \
  libfontconfig.so.1 libfreetype.so.6; do
  if [[ -e $libdir/$name ]]; then roots+=("$libdir/$name"); fi
done
{
  realpath "${roots[@]}" /lib64/ld-linux-x86-64.so.2
  for name in libgbm.so.1 libdrm.so.2; do
    if [[ -e $libdir/$name ]]; then realpath "$libdir/$name"; fi
  done
  for f in "${roots[@]}"; do
    ldd "$f" | awk '$2 == "=>" && $3 ~ /^\// {print $3}' | xargs -r realpath
  done
  # Every library of glibc itself, loaded or not (the NSS modules, say).
  dpkg -L libc6 | grep -E '/lib[^/]*\.so[.0-9]*$' | xargs -r realpath -q || true
} | sort -u
