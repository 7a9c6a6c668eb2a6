# Thin driver over CMake presets; see README.md.
JOBS ?= $(shell nproc)
export ASAN_OPTIONS ?= detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS ?= print_stacktrace=1:halt_on_error=1

.PHONY: setup test build package run demo bench format clean

setup:
	@scripts/setup

test: setup
	cmake --preset test
	cmake --build build/test -j $(JOBS)
	ctest --test-dir build/test --output-on-failure -j $(JOBS)
	$(MAKE) package
	packaging/check_package.sh build/package

build: setup
	cmake --preset release
	cmake --build build/release -j $(JOBS)

# The Debian package, from an optimised build of its own without tests.
CCACHE := $(shell command -v ccache)
package: setup
	cmake -S . -B build/package -DCMAKE_BUILD_TYPE=Release -DCORVESSA_TESTS=OFF \
	  -DCORVESSA_PACKAGE_KIND=deb $(if $(CCACHE),-DCMAKE_CXX_COMPILER_LAUNCHER=$(CCACHE))
	cmake --build build/package -j $(JOBS)
	cd build/package && cpack -G DEB

# The application, on the desktop session this is run from.
run: setup
	cmake --preset release
	cmake --build build/release -j $(JOBS) --target corvessa
	build/release/app/corvessa

# The application against an archive on this machine with a demo account.
demo: setup
	cmake --preset demo
	cmake --build build/demo -j $(JOBS) --target corvessa corvessa_demo_archive
	scripts/demo build/demo

bench: setup
	cmake --preset bench
	cmake --build build/bench -j $(JOBS)
	@for b in build/bench/libs/*/*_bench; do echo "== $$b"; $$b || exit 1; done
	@echo "== build/bench/app/app_bench"
	xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- build/bench/app/app_bench

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build
