#!/bin/sh
# Runs a test program in a mount namespace of its own, so that what it mounts goes with it.
# Root in a normal root gets a private mount namespace; a normal user, or root in a chroot whose "/"
# is not a mount point, gets one inside a user namespace of its own (with its own process and
# network namespaces, which proc and sysfs mounts there need). Where neither can be had the test is
# skipped with the reason (exit 77).
# Usage: private-mounts.sh PROGRAM [ARGUMENT...]
if [ "$(id -u)" -eq 0 ] && unshare -m --propagation private true 2>/dev/null; then
  exec unshare -m --propagation private "$@"
fi
if unshare -rmpfn --propagation unchanged true 2>/dev/null; then
  exec unshare -rmpfn --propagation unchanged "$@"
fi
echo "skipped: no private mount namespace can be made here (neither unshare -m as root nor a user namespace)"
exit 77
