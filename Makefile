# Everything a fresh Debian machine needs: `make run` starts the tool on the simulated bench,
# `make test` builds and runs the whole suite headless. Both install what is missing first.

BUILD_DIR ?= build
JOBS ?= 2
BUILD_TYPE ?= RelWithDebInfo

# The reliability checks (see the README): the suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the libFuzzer targets in fuzz/. Both need clang, with its
# sanitizer and libFuzzer runtimes, in build folders of their own.
ASAN_DIR ?= build-asan
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_FINDINGS ?= $(FUZZ_DIR)/findings
CLANG_CXX ?= clang++-14
# float-cast-overflow is named although clang 14's "undefined" holds it: other versions leave it out.
SANITIZE_FLAGS := -fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all -fno-omit-frame-pointer
# Every finding, leaks included, ends the process with a failure. Nothing is suppressed: Qt and
# the system libraries under it report no leaks in the suite.
SANITIZE_ENV := ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1 \
                UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# Debian packages the project builds, tests and runs with (see the README for what each is for).
DEB_PACKAGES := build-essential cmake pkg-config qt6-base-dev qt6-base-dev-tools qt6-serialport-dev \
                qt6-charts-dev qt6-svg-dev libgtest-dev \
                fonts-dejavu-core fonts-comic-neue xvfb xauth clang-format \
                libcli11-dev libqt6sql6-sqlite libqt6sql6-psql postgresql postgresql-common help2man \
                desktop-file-utils appstream dpkg-dev file sigrok-cli
# What `make check-sanitize` and `make fuzz` add: clang and its sanitizer and libFuzzer runtimes.
CLANG_DEB_PACKAGES := clang-14 libclang-rt-14-dev
# What `make tidy` adds: clang-tidy with its parallel runner, run-clang-tidy.
TIDY_DEB_PACKAGES := clang-tidy

.PHONY: all setup setup-clang configure build run test test-quick install package screenshots bench check-sanitize \
        fuzz format format-check tidy clean

all: build

# Installs whichever of the packages named in $(1) are missing.
define install_missing
	@missing=""; \
	for p in $(1); do \
	  dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing Debian packages:$$missing"; \
	  if [ "$$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi; \
	  $$sudo apt-get update -q && DEBIAN_FRONTEND=noninteractive $$sudo apt-get install -y -q $$missing; \
	fi
endef

setup:
	$(call install_missing,$(DEB_PACKAGES))

setup-clang: setup
	$(call install_missing,$(CLANG_DEB_PACKAGES))

configure: setup
	@if [ ! -f $(BUILD_DIR)/CMakeCache.txt ]; then \
	  cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE); \
	fi

build: configure
	cmake --build $(BUILD_DIR) -j$(JOBS)

run: build
	./$(BUILD_DIR)/src/app/kv5510

test: build
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j$(JOBS) --timeout 120

# The edit-build-test loop: every test but the slow whole-system ones, labelled "system": the
# installation and the Debian package, the PostgreSQL log in its own database server, and the
# built programs run as child processes. `make test` and CI run those too.
test-quick: build
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j$(JOBS) --timeout 120 -LE system

# Installs the programs, their help, manual pages, desktop entry, icon and AppStream metadata under
# PREFIX, else the configured prefix (/usr/local unless CMAKE_INSTALL_PREFIX was set); DESTDIR, when
# set, is put in front of every path, as packagers expect. Run through sudo, the list of installed
# files CMake leaves in the build folder is handed back to the build folder's owner.
install: configure
	cmake --build $(BUILD_DIR) -j$(JOBS) --target kv_installed
	cmake --install $(BUILD_DIR) $(if $(PREFIX),--prefix $(PREFIX))
	@if [ -f $(BUILD_DIR)/install_manifest.txt ]; then chown --reference=$(BUILD_DIR) $(BUILD_DIR)/install_manifest.txt; fi

# The Debian package, $(BUILD_DIR)/kv5510_<version>_<arch>.deb: install it with
# `sudo apt install ./$(BUILD_DIR)/kv5510_*.deb`. Like `make install`, it builds only what it packs.
package: configure
	cmake --build $(BUILD_DIR) -j$(JOBS) --target kv_installed
	cd $(BUILD_DIR) && cpack -G DEB

# The AppStream screenshots in data/screenshots/, taken again from the real window.
SCREENSHOT_DEB_PACKAGES := xdotool imagemagick
screenshots: build
	$(call install_missing,$(SCREENSHOT_DEB_PACKAGES))
	data/screenshots/take $(BUILD_DIR)

bench: build
	@for b in $(BUILD_DIR)/bench/bench_*; do if [ -f "$$b" ] && [ -x "$$b" ]; then QT_QPA_PLATFORM=offscreen "$$b" || exit 1; fi; done

# The whole suite (the tests `make test` runs) built with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer; any finding fails its test. Qt itself is not instrumented.
# The suite runs inside one throw-away PostgreSQL cluster (pg_virtualenv -t: a temporary folder,
# even as root), so the production log's PostgreSQL cases run under the sanitizers like the rest;
# KV_REQUIRE_POSTGRESQL makes a case that still skips fail. The `.PostgreSQL` entries, which would
# start a cluster of their own for the same cases, are left out.
check-sanitize: setup-clang
	@if [ ! -f $(ASAN_DIR)/CMakeCache.txt ]; then \
	  cmake -S . -B $(ASAN_DIR) -DCMAKE_BUILD_TYPE=Debug \
	    -DCMAKE_CXX_COMPILER=$(CLANG_CXX) -DCMAKE_CXX_FLAGS="-O1 $(SANITIZE_FLAGS)" \
	    -DCMAKE_EXE_LINKER_FLAGS="$(SANITIZE_FLAGS)" -DKV_BUILD_BENCH=OFF; \
	fi
	$(SANITIZE_ENV) cmake --build $(ASAN_DIR) -j$(JOBS)
	cd $(ASAN_DIR) && $(SANITIZE_ENV) QT_QPA_PLATFORM=offscreen KV_REQUIRE_POSTGRESQL=1 \
	  pg_virtualenv -t ctest --output-on-failure -j$(JOBS) --timeout 300 -E '\.PostgreSQL$$'

# Builds the fuzz targets and runs each for FUZZ_SECONDS from its seed corpus in fuzz/corpus/.
# New corpus entries go to a scratch copy; a crash fails the run and its input stays in
# FUZZ_FINDINGS.
fuzz: setup-clang
	@if [ ! -f $(FUZZ_DIR)/CMakeCache.txt ]; then \
	  cmake -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DCMAKE_CXX_COMPILER=$(CLANG_CXX) -DKV_BUILD_FUZZ=ON -DKV_BUILD_TESTS=OFF -DKV_BUILD_BENCH=OFF; \
	fi
	cmake --build $(FUZZ_DIR) -j$(JOBS) --target kv_fuzz_targets
	@FUZZ_DIR="$(FUZZ_DIR)" FUZZ_SECONDS="$(FUZZ_SECONDS)" FUZZ_FINDINGS="$(FUZZ_FINDINGS)" fuzz/run-fuzzers

format:
	$(call install_missing,clang-format)
	find src tests bench fuzz -name '*.cpp' -o -name '*.h' | xargs clang-format -i

format-check:
	$(call install_missing,clang-format)
	find src tests bench fuzz -name '*.cpp' -o -name '*.h' | xargs clang-format --dry-run --Werror

# clang-tidy with the checks in .clang-tidy over the files the build compiles from src/, tests/ and
# bench/ (fuzz/ as well with BUILD_DIR=build-fuzz), and our headers they include, JOBS at a time.
# It reads the build's compilation database, after the build: the pages include headers that moc
# writes there. Any finding fails.
TIDY_FILES = ^$(CURDIR)/(src|tests|bench|fuzz)/
tidy: build
	$(call install_missing,$(TIDY_DEB_PACKAGES))
	run-clang-tidy -p $(BUILD_DIR) -j $(JOBS) -quiet -clang-tidy-binary clang-tidy \
	  -header-filter '$(TIDY_FILES)' '$(TIDY_FILES)'

clean:
	rm -rf $(BUILD_DIR)
