#!/usr/bin/env bash
# Installs the simulated scanner where the drivers look for it:
#   install.sh <build dir> [<model> [driver|driverext]]
# copies <build dir>/modules/scannerlib.so to
# <system folder>/varnu/wmq_t6100/lib/<driver|driverext>.dll and, when a model
# is named, writes "model = <model>" into scanner.cfg beside it (an existing
# scanner.cfg is kept otherwise). The system folder is $VYX_ROOT/windows/system32
# ($VYX_ROOT defaults to ${XDG_DATA_HOME:-~/.local/share}/vyxscan, as the
# Win32 stand-in maps it).
set -euo pipefail
build=${1:?usage: install.sh <build dir> [<model> [driver|driverext]]}
model=${2:-}
name=${3:-driver}
case "$name" in driver|driverext) ;; *) echo "install.sh: the library is driver or driverext" >&2; exit 2 ;; esac
root=${VYX_ROOT:-${XDG_DATA_HOME:-$HOME/.local/share}/vyxscan}
lib="$root/windows/system32/varnu/wmq_t6100/lib"
mkdir -p "$lib"
cp "$build/modules/scannerlib.so" "$lib/$name.dll.new"
mv -f "$lib/$name.dll.new" "$lib/$name.dll"
if [ -n "$model" ]; then
  printf 'model = %s\n' "$model" > "$lib/scanner.cfg"
fi
echo "$lib/$name.dll"
