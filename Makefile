# Thin driver over CMake presets; see README.md.
JOBS ?= $(shell nproc)
# Twice the cores: many tests spend their time waiting on a server, a display
# or a timer.
TEST_JOBS ?= $(shell echo $$(( 2 * $(JOBS) )))
export ASAN_OPTIONS ?= detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS ?= print_stacktrace=1:halt_on_error=1

.PHONY: setup test build package run demo bench format clean

# The throwaway key `make test` packages with, made once per build folder:
# the self-update check signs its new release with it.
TEST_SIGNING_KEY = $(CURDIR)/build/test-signing.key

setup:
	@scripts/setup

test: setup
	cmake --preset test
	cmake --build build/test -j $(JOBS)
	ctest --test-dir build/test --output-on-failure -j $(TEST_JOBS)
	@[ -f $(TEST_SIGNING_KEY) ] || minisign -G -W -f -p $(TEST_SIGNING_KEY).pub -s $(TEST_SIGNING_KEY) >/dev/null
	$(MAKE) package CORVESSA_SIGNING_KEY=$(TEST_SIGNING_KEY)
	packaging/check_package.sh build/package
	packaging/check_appimage.sh build/package
	packaging/check_self_update.sh build/package $(TEST_SIGNING_KEY)

build: setup
	cmake --preset release
	cmake --build build/release -j $(JOBS)

# The Debian package and the AppImage, from one optimised build without
# tests at the optimisation level Debian builds its packages with; signed
# update artefacts too with CORVESSA_SIGNING_KEY (README.md).
package: setup
	cmake -S . -B build/package -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCORVESSA_TESTS=OFF -DCORVESSA_PACKAGE_KIND=deb \
	  -DCORVESSA_SIGNING_KEY="$(CORVESSA_SIGNING_KEY)"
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

# The packages first: the AppImage's start is timed against the .deb's.
bench: setup package
	cmake --preset bench
	cmake --build build/bench -j $(JOBS)
	@for b in build/bench/libs/*/*_bench; do echo "== $$b"; $$b || exit 1; done
	@echo "== build/bench/app/app_bench"
	CORVESSA_PACKAGE=$(CURDIR)/build/package xvfb-run -a -s "-screen 0 1280x1024x24" \
		dbus-run-session -- libs/service/testing/keyring_session.sh build/bench/app/app_bench
	@echo "== the web UI's time budgets"
	cd web && CORVESSA_WEB_DIST=$(CURDIR)/build/bench/app/web/dist CORVESSA_WEB_BUDGETS=1 \
	  npx --no-install vitest run --config vitest.browser.config.ts performance panel trash selection_tree

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build
