#!/bin/sh
# Builds the libraries of the general reader (-a, --password) and of PNG
# output for the Windows cross build, from Debian's source packages: static
# libraries for mingw-w64 (posix threads), which the Windows programs link
# in. zlib is Debian's own mingw-w64 package (libz-mingw-w64-dev); the rest
# are built here:
#   libjpeg-turbo  (libqpdf's DCT decoding)
#   libpng         (PNG output)
#   libdeflate     (PNG output's compression, the faster Flate decoding)
#   libtiff        (CCITT fax images wrapped into TIFF files)
#   jbig2dec       (JBIG2 images)
#   qpdf           (libqpdf with its own crypto, reading any PDF)
#
#   build-mingw-libs.sh     builds what the cache lacks, then writes the
#                           list of the libraries' folders for CMake
#
# The sources come through `apt-get source`, with deb-src lines made from
# the machine's own apt lines (the same archives and suites), kept in a
# private apt state inside the cache: the system's apt setup is left as it
# is, and no root is needed. Every package is built into a folder of its own
# in the cache, named after the package and its Debian version:
#   ${XDG_CACHE_HOME:-$HOME/.cache}/vexlor-mingw/<package>-<version>/
# (VEXLOR_MINGW_CACHE names another cache), with its include/, lib/ and
# its debian/copyright as share/doc/<package>/copyright, for the zip. A
# folder is only used once its build has finished (a file `complete` in
# it, naming the package, its version and this script's checksum), so a second run, or an interrupted one, reuses every finished
# library and builds only the rest. Last, libraries.cmake in the cache
# names the folders of this run's versions; cmake/mingw-w64-x86_64.cmake
# reads it.
#
# Needs: the mingw-w64 compilers, libz-mingw-w64-dev, cmake, make,
# pkg-config and dpkg-dev (install-deps.sh's windows group).
set -e

cache=${VEXLOR_MINGW_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vexlor-mingw}
jobs=${VEXLOR_MINGW_JOBS:-4}
host=x86_64-w64-mingw32
cc=$host-gcc-posix
cxx=$host-g++-posix
sysroot=/usr/$host

for tool in "$cc" "$cxx" "$host-ar" "$host-ranlib" cmake make pkg-config dpkg-source apt-get flock; do
    command -v "$tool" >/dev/null 2>&1 || {
        echo "build-mingw-libs.sh: $tool is missing (scripts/install-deps.sh windows)" >&2
        exit 1
    }
done
[ -f "$sysroot/lib/libz.a" ] || {
    echo "build-mingw-libs.sh: $sysroot/lib/libz.a is missing (libz-mingw-w64-dev)" >&2
    exit 1
}

mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
# One run at a time on a cache (two worktrees' builds, say): a second waits,
# then finds the libraries the first built.
exec 9>"$cache/lock"
flock 9

# ---- Private apt state: the machine's archives and suites, as deb-src -------------
apt_dir=$cache/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/archives/partial"
# shellcheck disable=SC1091  # the machine's own file
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")

# One "deb-src [signed-by=KEY] URI SUITE COMPONENTS" line per enabled binary
# suite of the machine's own lists, one-line and deb822 alike. Only suites of
# this release (the codename, its -updates, -security and the like) are
# taken: another vendor's list has no Debian sources.
derive_sources() {
    for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$list" ] || continue
        sed -e 's/#.*//' "$list" | awk '
            $1 == "deb" {
                options = ""
                i = 2
                if ($2 ~ /^\[/) {
                    while (i <= NF) { options = options " " $i; if ($i ~ /\]$/) { i++; break }; i++ }
                }
                line = "deb-src" options
                for (; i <= NF; i++) line = line " " $i
                print line
            }'
    done
    for list in /etc/apt/sources.list.d/*.sources; do
        [ -f "$list" ] || continue
        awk '
            function flush() {
                if (types ~ /(^| )deb( |$)/ && enabled !~ /^(no|false)$/)
                    for (u = 1; u <= nuris; u++)
                        for (s = 1; s <= nsuites; s++)
                            print "deb-src" (key != "" ? " [signed-by=" key "]" : "") " " uris[u] " " suites[s] " " components
                types = ""; key = ""; components = ""; enabled = ""; nuris = 0; nsuites = 0
            }
            /^[ \t]*#/ { next }
            /^[ \t]*$/ { flush(); next }
            {
                field = tolower($1); sub(/:$/, "", field)
                value = $0; sub(/^[^:]*:[ \t]*/, "", value)
                if (field == "types") types = value
                else if (field == "uris") nuris = split(value, uris, /[ \t]+/)
                else if (field == "suites") nsuites = split(value, suites, /[ \t]+/)
                else if (field == "components") components = value
                else if (field == "signed-by") key = value
                else if (field == "enabled") enabled = tolower(value)
            }
            END { flush() }' "$list"
    done
}
derive_sources | awk -v codename="$codename" '
    { line = $0; sub(/\[[^]]*\][ \t]*/, "", line); split(line, field, /[ \t]+/); suite = field[3] }
    codename == "" || suite == codename || index(suite, codename "-") == 1 || index(suite, codename "/") == 1' \
    > "$apt_dir/sources.list.new"
if ! [ -s "$apt_dir/sources.list.new" ]; then
    echo "build-mingw-libs.sh: no Debian suite of ${codename:-this release} found in /etc/apt" >&2
    exit 1
fi
apt_options="-o Dir::Etc::SourceList=$apt_dir/sources.list -o Dir::Etc::SourceParts=$apt_dir/none
    -o Dir::State::Lists=$apt_dir/lists -o Dir::Cache=$apt_dir -o Dir::Cache::archives=$apt_dir/archives
    -o Debug::NoLocking=1 -q"
# The index of sources is fetched again when the lines change or a day has
# passed, so that a security update's source is built.
fresh=$(find "$apt_dir" -maxdepth 1 -name updated -mtime -1 2>/dev/null)
if ! cmp -s "$apt_dir/sources.list.new" "$apt_dir/sources.list" || [ -z "$fresh" ]; then
    mv "$apt_dir/sources.list.new" "$apt_dir/sources.list"
    # shellcheck disable=SC2086  # the options are words
    apt-get $apt_options update >"$apt_dir/update.log" 2>&1 || {
        cat "$apt_dir/update.log" >&2
        echo "build-mingw-libs.sh: apt-get update of the source index failed" >&2
        exit 1
    }
    touch "$apt_dir/updated"
else
    rm -f "$apt_dir/sources.list.new"
fi

# The newest version of a source package in those suites.
source_version() {
    best=""
    # shellcheck disable=SC2086
    for v in $(apt-cache $apt_options showsrc "$1" 2>/dev/null | awk '$1 == "Version:" { print $2 }'); do
        if [ -z "$best" ] || dpkg --compare-versions "$v" gt "$best"; then best=$v; fi
    done
    echo "$best"
}

# ---- Building -----------------------------------------------------------------------
work=$cache/work
mkdir -p "$work"
# A folder built by another version of this script is built again: the
# script's checksum is its recipe.
recipe=$(cksum < "$0" | cut -d ' ' -f 1)
prefixes=""

# A toolchain file for the libraries' own CMake builds, which finds the
# libraries built before it (the folders given) and the mingw-w64 system.
write_toolchain() {
    {
        echo "set(CMAKE_SYSTEM_NAME Windows)"
        echo "set(CMAKE_SYSTEM_PROCESSOR x86_64)"
        echo "set(CMAKE_C_COMPILER $cc)"
        echo "set(CMAKE_CXX_COMPILER $cxx)"
        echo "set(CMAKE_RC_COMPILER $host-windres)"
        echo "set(CMAKE_FIND_ROOT_PATH $sysroot $*)"
        echo "set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)"
        echo "set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)"
        echo "set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)"
        echo "set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)"
    } > "$1"
}

# pkg-config sees only the cross libraries: the folders given and mingw-w64's
# (else it hands a build the host's zlib and libjpeg).
pkg_config_dirs() {
    dirs=$sysroot/lib/pkgconfig
    for p in "$@"; do dirs=$dirs:$p/lib/pkgconfig; done
    echo "$dirs"
}

# build PACKAGE DEPENDENCY-FOLDERS...: unpacks PACKAGE's source and calls
# build_<package> in it with $prefix set; sets $prefix to the finished folder.
build() {
    package=$1
    shift
    version=$(source_version "$package")
    if [ -z "$version" ]; then
        echo "build-mingw-libs.sh: no source package $package in the archive" >&2
        exit 1
    fi
    # The epoch's colon is kept out of the folder's name.
    prefix=$cache/$package-$(echo "$version" | sed 's/^[0-9]*://')
    if [ -f "$prefix/complete" ] && [ "$(cat "$prefix/complete")" = "$package $version $recipe" ]; then
        echo "build-mingw-libs.sh: $package $version (cached)"
        prefixes="$prefixes $prefix"
        return
    fi
    echo "build-mingw-libs.sh: building $package $version"
    started=$(date +%s)
    rm -rf "${prefix:?}" "${work:?}/${package:?}"
    mkdir -p "$work/$package"
    (
        cd "$work/$package"
        # shellcheck disable=SC2086
        apt-get $apt_options source --download-only "$package=$version" >download.log 2>&1 || {
            cat download.log >&2
            exit 1
        }
        # apt-get checked the files against the archive's signed index.
        dpkg-source --no-check -x ./*.dsc source >unpack.log 2>&1 || {
            cat unpack.log >&2
            exit 1
        }
        cd source
        # The build runs with set -e in force, which a tested command (if,
        # ||) would switch off.
        log=$work/$package/build.log
        set +e
        (
            set -e
            "build_$(echo "$package" | tr -c 'a-z0-9\n' '_')" "$@"
        ) >"$log" 2>&1
        status=$?
        set -e
        if [ "$status" -ne 0 ]; then
            tail -n 40 "$log" >&2
            echo "build-mingw-libs.sh: $package failed; its log is $log" >&2
            exit 1
        fi
        mkdir -p "$prefix/share/doc/$package"
        cp debian/copyright "$prefix/share/doc/$package/copyright"
    )
    echo "$package $version $recipe" > "$prefix/complete"
    rm -rf "${work:?}/${package:?}"
    echo "build-mingw-libs.sh: $package built in $(($(date +%s) - started)) s"
    prefixes="$prefixes $prefix"
}

cmake_build() {
    write_toolchain toolchain.cmake "$@"
    # shellcheck disable=SC2086  # the options and targets are words
    PKG_CONFIG_LIBDIR=$(pkg_config_dirs "$@") PKG_CONFIG_PATH="" \
        cmake -S . -B build -DCMAKE_TOOLCHAIN_FILE="$PWD/toolchain.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DCMAKE_INSTALL_LIBDIR="$prefix/lib" -DCMAKE_INSTALL_INCLUDEDIR="$prefix/include" \
        -DBUILD_SHARED_LIBS=OFF $cmake_options
    # shellcheck disable=SC2086
    cmake --build build -j"$jobs" $cmake_targets
}

build_libjpeg_turbo() {
    # No SIMD: its assembly would need nasm for a Windows object format.
    cmake_options="-DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=0 -DWITH_TURBOJPEG=OFF"
    cmake_targets=""
    cmake_build "$@"
    cmake --install build
}

build_libpng1_6() {
    cmake_options="-DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_EXECUTABLES=OFF -DPNG_TESTS=OFF
        -DZLIB_LIBRARY=$sysroot/lib/libz.a -DZLIB_INCLUDE_DIR=$sysroot/include"
    cmake_targets=""
    cmake_build "$@"
    cmake --install build
}

build_libdeflate() {
    # The library alone, with its own Makefile (a Windows target names its
    # static library libdeflatestatic.lib); installed as libdeflate.a.
    make -j"$jobs" CC="$cc" AR="$host-ar" libdeflatestatic.lib
    mkdir -p "$prefix/include" "$prefix/lib"
    cp libdeflate.h "$prefix/include/"
    cp libdeflatestatic.lib "$prefix/lib/libdeflate.a"
    "$host-ranlib" "$prefix/lib/libdeflate.a"
}

build_tiff() {
    # The library alone, with the codecs of zlib, libdeflate and libjpeg; the
    # others' libraries are not built here.
    cmake_options="-Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF -Dcxx=OFF
        -Dzlib=ON -Dlibdeflate=ON -Djpeg=ON -Djbig=OFF -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF -Dlerc=OFF
        -Dsphinx=OFF -DZLIB_LIBRARY=$sysroot/lib/libz.a -DZLIB_INCLUDE_DIR=$sysroot/include"
    cmake_targets=""
    cmake_build "$@"
    cmake --install build
}

build_jbig2dec() {
    # The library's sources as Makefile.unix lists them; os_types.h takes
    # the Windows settings (config_win32.h) from _WIN32. jbig2.h defines
    # `inline` away where no configure step defined it, which would turn
    # mingw-w64's inline functions of <stdlib.h> into one definition in
    # every object.
    sources=$(sed -n '/^LIB_SRCS :=/,/^[^\t ]/p' Makefile.unix | sed -e 's/LIB_SRCS :=//' -e 's/\\//' | tr -s ' \t\n' ' ')
    objects=""
    for source in $sources; do
        case $source in *.c) ;; *) continue ;; esac
        "$cc" -O2 -Wall -Dinline=__inline__ -c "$source" -o "${source%.c}.o"
        objects="$objects ${source%.c}.o"
    done
    mkdir -p "$prefix/include" "$prefix/lib"
    # shellcheck disable=SC2086
    "$host-ar" rcs "$prefix/lib/libjbig2dec.a" $objects
    cp jbig2.h "$prefix/include/"
}

build_qpdf() {
    # libqpdf alone, static, with its native crypto and no other; one of its
    # headers uses the fixed-width integers without including <cstdint>.
    cmake_options="-DREQUIRE_CRYPTO_NATIVE=1 -DUSE_IMPLICIT_CRYPTO=0 -DREQUIRE_CRYPTO_OPENSSL=0
        -DREQUIRE_CRYPTO_GNUTLS=0 -DBUILD_STATIC_LIBS=ON -DBUILD_DOC=OFF -DINSTALL_EXAMPLES=OFF
        -DINSTALL_MANUAL=OFF"
    cmake_targets="--target libqpdf"
    # Its checks link with "Advapi32", a name the mingw-w64 system has in
    # lower case only.
    mkdir -p winlibs
    ln -sf "$sysroot/lib/libadvapi32.a" winlibs/libAdvapi32.a
    CXXFLAGS="-include cstdint" LDFLAGS="-L$PWD/winlibs" cmake_build "$@"
    # The headers and the library are its "dev" part, its CMake package
    # files no part at all.
    cmake --install build --component dev
    cmake --install build --component Unspecified
}

# Each after the libraries it is built against, which it is given.
build libjpeg-turbo
jpeg=$prefix
build libpng1.6
build libdeflate
deflate=$prefix
build tiff "$jpeg" "$deflate"
build jbig2dec
build qpdf "$jpeg"

# The folders for the Windows build: cmake/mingw-w64-x86_64.cmake adds them
# to its find roots and the zip takes their licences.
{
    echo "# Written by scripts/build-mingw-libs.sh: the folders of the mingw-w64 libraries."
    echo "set(VEXLOR_MINGW_PREFIXES$prefixes)"
} > "$cache/libraries.cmake.new"
mv "$cache/libraries.cmake.new" "$cache/libraries.cmake"
echo "build-mingw-libs.sh: libraries in $cache"
