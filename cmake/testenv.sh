#!/bin/bash
# Runs a test program with a fresh, empty test folder of its own for each test
# (taken from the program's --gtest_filter, which ctest passes one test name
# in), so that tests running at once never share settings, special folders or
# named objects, and no test reads what an earlier run left. (XDG_CONFIG_HOME
# stays the user's: with VYX_ROOT set nothing of ours lives there, and
# fontconfig leaks when it is a long path.)
#   testenv.sh <folder of the program's tests> <modules folder> <program> [arguments...]
#
# It runs before every test, so it starts no program but mkdir (and rm when an
# earlier run left the folder): the name and its checksum are worked out by the
# shell itself.
folder=$1
modules=$2
shift 2
name=list
for argument in "$@"; do
  case $argument in --gtest_filter=*) name=${argument#--gtest_filter=} ;; esac
done
# The folder's name: the test name's start and a checksum of the whole name
# (32-bit FNV-1a of its bytes), kept short so that paths the test builds under
# it stay within the Windows path limit.
sum=2166136261
for ((i = 0; i < ${#name}; i++)); do
  printf -v byte '%d' "'${name:i:1}"
  sum=$(( ((sum ^ (byte & 255)) * 16777619) & 0xFFFFFFFF ))
done
short=${name//[^A-Za-z0-9._-]/_}
root=$folder/${short:0:24}-$sum
if [ -e "$root" ]; then
  rm -rf "$root"
fi
mkdir -p -m 700 "$root/run" || exit 1
VYX_MODULE_DIR=$modules VYX_ROOT=$root XDG_RUNTIME_DIR=$root/run \
  VYX_SESSION=process VYX_UNATTENDED=120 exec "$@"
