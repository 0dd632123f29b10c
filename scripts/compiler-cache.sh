# Sourced by the build drivers after they set $root. Compiles go through ccache, keyed on paths
# relative to the clone, so a clone in another folder (CI's fresh clone, a second work tree)
# reuses what this one compiled. The cache lives outside the clone (ccache's own default folder).
if command -v ccache >/dev/null 2>&1; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
  export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-10G}"
fi
