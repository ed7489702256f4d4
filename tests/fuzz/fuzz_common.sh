# Shared by the fuzz tests (sourced, not run): where the fuzz tree lies and what it needs. The
# fuzz tree is <build>/fuzz, a clang build with -DVORNSYNC_FUZZERS=ON whose targets lie in
# <build>/fuzz/fuzzers.
#   fuzz_init BUILD_DIR SOURCE_DIR   sets build_dir, source_dir, out
#   fuzz_need_clang                  exits 77 (skipped) without clang and its libFuzzer
fuzz_compiler=${VORNSYNC_FUZZ_CXX:-clang++}

fuzz_init() {
  build_dir=$(cd "$1" && pwd) || exit 1
  source_dir=$(cd "$2" && pwd) || exit 1
  out="$build_dir/fuzz"
}

fuzz_need_clang() {
  if ! command -v "$fuzz_compiler" >/dev/null 2>&1; then
    echo "skipped: $fuzz_compiler is not installed (packages clang and libclang-rt-dev)"
    exit 77
  fi
  # libFuzzer and the sanitizers' run-time libraries come in a package of their own.
  local probe
  probe=$(mktemp -d) || exit 1
  printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' \
    >"$probe/probe.cc"
  if ! "$fuzz_compiler" -fsanitize=fuzzer,address,undefined "$probe/probe.cc" -o "$probe/probe" \
       >/dev/null 2>&1; then
    rm -rf "$probe"
    echo "skipped: $fuzz_compiler cannot link libFuzzer with the sanitizers" \
      "(package libclang-rt-dev)"
    exit 77
  fi
  rm -rf "$probe"
}
