#!/usr/bin/env bash
# notices.sh NOTICES MAP...: every piece of a third-party library that the
# linker put into a shipped program, as its link map MAP lists it (the archive
# members it took and the start-up objects it loaded), must have its notice in
# NOTICES (packaging/THIRD-PARTY-NOTICES, or the .txt of it in the zip).
# The table below says which notice covers which piece; a piece that no row
# covers, or whose notice heading is not in NOTICES, fails the check.
set -euo pipefail
notices=$1
shift

# library (file name)  piece (glob of the member; * for a start-up object)  notice heading
table=$(cat <<'TABLE'
libstdc++.a   *                        1. GCC's C++ library and libgcc
libgcc.a      *                        1. GCC's C++ library and libgcc
libgcc_eh.a   *                        1. GCC's C++ library and libgcc
crtbegin.o    *                        1. GCC's C++ library and libgcc
crtend.o      *                        1. GCC's C++ library and libgcc
crtbeginS.o   *                        1. GCC's C++ library and libgcc
crtendS.o     *                        1. GCC's C++ library and libgcc
libmingwex.a  *-gdtoa.o                4. The MinGW-w64 runtime's number conversions (gdtoa)
libmingwex.a  *-dmisc.o                4. The MinGW-w64 runtime's number conversions (gdtoa)
libmingwex.a  *-gmisc.o                4. The MinGW-w64 runtime's number conversions (gdtoa)
libmingwex.a  *-misc.o                 4. The MinGW-w64 runtime's number conversions (gdtoa)
libmingwex.a  *-smisc.o                4. The MinGW-w64 runtime's number conversions (gdtoa)
libmingwex.a  *-sum.o                  4. The MinGW-w64 runtime's number conversions (gdtoa)
libmingwex.a  *-hd_init.o              4. The MinGW-w64 runtime's number conversions (gdtoa)
libmingwex.a  *-gethex.o               4. The MinGW-w64 runtime's number conversions (gdtoa)
libmingwex.a  *-hexnan.o               4. The MinGW-w64 runtime's number conversions (gdtoa)
libmingwex.a  *-strtodg.o              4. The MinGW-w64 runtime's number conversions (gdtoa)
libmingwex.a  *-strtodnrp.o            4. The MinGW-w64 runtime's number conversions (gdtoa)
libmingwex.a  *-strtopx.o              4. The MinGW-w64 runtime's number conversions (gdtoa)
libmingwex.a  *-mingw_pformat.o        5. The MinGW-w64 runtime's printf formatting (mingw_pformat)
libmingwex.a  *-mingw_pformat.o        4. The MinGW-w64 runtime's number conversions (gdtoa)
libmingwex.a  *-mingw_pformatw.o       5. The MinGW-w64 runtime's printf formatting (mingw_pformat)
libmingwex.a  *-mingw_pformatw.o       4. The MinGW-w64 runtime's number conversions (gdtoa)
libmingwex.a  *-mingw_vs*printf*.o     5. The MinGW-w64 runtime's printf formatting (mingw_pformat)
libmingwex.a  *                        2. The MinGW-w64 C runtime
libmingw32.a  *                        2. The MinGW-w64 C runtime
libmsvcrt.a   *                        2. The MinGW-w64 C runtime
libmoldname.a *                        2. The MinGW-w64 C runtime
libkernel32.a *                        2. The MinGW-w64 C runtime
libadvapi32.a *                        2. The MinGW-w64 C runtime
libuser32.a   *                        2. The MinGW-w64 C runtime
libshell32.a  *                        2. The MinGW-w64 C runtime
crt2.o        *                        2. The MinGW-w64 C runtime
libpthread.a  libwinpthread_la-*.o     3. The MinGW-w64 threads library (winpthreads)
Scrt1.o       *                        6. The GNU C library's start-up code and atexit
crti.o        *                        6. The GNU C library's start-up code and atexit
crtn.o        *                        6. The GNU C library's start-up code and atexit
libc_nonshared.a atexit.oS             6. The GNU C library's start-up code and atexit
TABLE
)

# The pieces in a map, one "library member" a line ("object *" for a start-up
# object). The program's own files are named relative to its build folder.
pieces() {
  awk '
    /^Archive member included/ { members = 1; next }
    members && /^(Discarded input sections|Allocating common symbols|Memory Configuration)/ { members = 0 }
    members && /^\// { sub(/[ \t].*/, ""); print; next }
    /^LOAD \/.*\.o$/ { print $2 }
  ' "$1" | sed -E 's|^.*/([^/(]+)\(([^)]+)\)$|\1 \2|; s|^.*/([^/]+\.o)$|\1 *|' | sort -u
}

status=0
for map in "$@"; do
  [ -s "$map" ] || { echo "no link map: $map" >&2; exit 1; }
  count=0 lacking=0
  while read -r library member; do
    count=$((count + 1))
    piece="$library($member)"
    [ "$member" = '*' ] && piece=$library
    headings=$(while read -r lib glob heading; do
      # shellcheck disable=SC2053  # the glob is the table's
      [[ $library == "$lib" && ($member == $glob || $glob == '*') ]] || continue
      echo "$heading"
      # A row for the whole library closes its list.
      if [[ $glob == '*' ]]; then break; fi
    done <<<"$table" || true)
    if [ -z "$headings" ]; then
      echo "$map: $piece is linked in, and no notice is known for it" >&2
      lacking=$((lacking + 1))
      continue
    fi
    while read -r heading; do
      if ! grep -qxF "$heading" <(tr -d '\r' <"$notices"); then
        echo "$map: $piece is linked in, and $notices lacks its notice: $heading" >&2
        lacking=$((lacking + 1))
      fi
    done <<<"$headings"
  done < <(pieces "$map")
  ((count > 0)) || { echo "$map lists nothing linked in: not a link map?" >&2; exit 1; }
  if ((lacking)); then
    status=1
  else
    echo "$map: each of $count third-party pieces has its notice in $notices"
  fi
done
exit $status
