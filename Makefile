# The two commands: `make demo` and `make test`. Everything builds into build/.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
PREFIX ?= /usr/local

.PHONY: all configure test demo deps clean win32 install package format tidy

all: configure
	cmake --build $(BUILD) -j $(JOBS)

configure: deps
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) -G "Unix Makefiles" $(CMAKE_FLAGS)

deps:
	@bash tools/ensure-deps.sh

test: all
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The layout of every C++ file (.clang-format, clang-format 14); `tools/format.sh --commit`
# makes the formatting a commit of its own, `tools/format.sh --check` only looks.
format:
	@bash tools/format.sh

# .clang-tidy's checks over every translation unit (clang-tidy 14; `make test` checks the units
# changed since they last passed, within a time budget).
tidy: configure
	python3 tools/tidy.py $(BUILD) --all --jobs $(JOBS)

demo: all
	@bash examples/run-demo.sh $(BUILD)

# The program, libhotsync, the conduit, the man page and the bash completion under PREFIX
# (bin/, lib/, share/man/man1/, share/bash-completion/completions/).
install: all
	cmake --install $(BUILD) --prefix $(PREFIX)

# A Debian package of what install installs, under /usr (cmake/packaging.cmake), into
# $(BUILD)/package/.
package: all
	cpack --config $(BUILD)/CPackConfig.cmake -B $(BUILD)/package

# The conduit, libhotsync and the program as 32-bit Windows programs (MinGW-w64 of the posix
# thread model, the toolchain the Windows tests use).
win32:
	@bash tools/ensure-deps.sh --win32
	cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686-posix.cmake -DVORNSYNC_TESTS=OFF -DVORNSYNC_BENCHMARKS=OFF
	cmake --build build-win32 -j $(JOBS)

clean:
	rm -rf $(BUILD) build-win32
