#!/bin/sh
# Runs a test program with a fresh, empty test folder of its own for each test
# (taken from the program's --gtest_filter, which ctest passes one test name
# in), so that tests running at once never share settings, special folders or
# named objects, and no test reads what an earlier run left. (XDG_CONFIG_HOME
# stays the user's: with VYX_ROOT set nothing of ours lives there, and
# fontconfig leaks when it is a long path.)
#   testenv.sh <folder of the program's tests> <modules folder> <program> [arguments...]
folder=$1
modules=$2
shift 2
name=list
for argument in "$@"; do
  case $argument in --gtest_filter=*) name=${argument#--gtest_filter=} ;; esac
done
# The folder's name: the test name's start and its checksum, kept short so
# that paths the test builds under it stay within the Windows path limit.
sum=$(printf '%s' "$name" | cksum | cut -d' ' -f1)
name=$(printf '%s' "$name" | tr -c 'A-Za-z0-9._-' '_' | cut -c1-24)
root=$folder/$name-$sum
rm -rf "$root"
mkdir -p "$root/run" || exit 1
chmod 700 "$root/run"
VYX_MODULE_DIR=$modules VYX_ROOT=$root XDG_RUNTIME_DIR=$root/run \
  VYX_SESSION=process VYX_UNATTENDED=120 exec "$@"
