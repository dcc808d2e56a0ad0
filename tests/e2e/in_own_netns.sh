#!/usr/bin/env bash
# in_own_netns.sh COMMAND...: runs COMMAND in a network namespace of its own, loopback up,
# so that another program on the machine holding a fixed port (the game slots 7851..7860)
# cannot fail it, and so that such tests can run side by side. Where the machine gives no
# namespace (unshare or ip missing, or no right to make one) COMMAND runs as it is; CTest
# then holds the "game_slots" lock for these tests (see tests/CMakeLists.txt).
# As root the namespace is a plain one; otherwise it is made inside a user namespace
# where the caller is mapped to root.
set -u
if [ "${CROWNS_NO_NETNS:-0}" != 1 ] && command -v unshare >/dev/null && command -v ip >/dev/null; then
  inner='ip link set lo up && exec "$@"'
  if [ "$(id -u)" = 0 ] && unshare -n ip link set lo up 2>/dev/null; then
    exec unshare -n sh -c "$inner" sh "$@"
  elif unshare -rn ip link set lo up 2>/dev/null; then
    exec unshare -rn sh -c "$inner" sh "$@"
  fi
fi
exec "$@"
