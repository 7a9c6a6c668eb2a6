# Thin driver over CMake presets; see README.md.
JOBS ?= $(shell nproc)
export ASAN_OPTIONS ?= detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS ?= print_stacktrace=1:halt_on_error=1

.PHONY: setup test build run bench format clean

setup:
	@scripts/setup

test: setup
	cmake --preset test
	cmake --build build/test -j $(JOBS)
	ctest --test-dir build/test --output-on-failure -j $(JOBS)

build: setup
	cmake --preset release
	cmake --build build/release -j $(JOBS)

# The application, on the desktop session this is run from.
run: setup
	cmake --preset release
	cmake --build build/release -j $(JOBS) --target corvessa
	build/release/app/corvessa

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
