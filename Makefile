# Pellan: one entry point for set-up, build, tests and benchmarks on Debian 12.
SHELL := /bin/bash
JOBS ?= $(shell nproc)

# Debian packages the build needs (installed by `make deps` when missing).
PACKAGES := cmake ninja-build g++ pkg-config ccache \
  googletest libgtest-dev libgmock-dev libbenchmark-dev \
  libeigen3-dev libspdlog-dev libfmt-dev nlohmann-json3-dev libpcre2-dev liblapack-dev \
  libsundials-dev \
  libglfw3-dev libfreetype-dev libstb-dev libgl1-mesa-dev libglu1-mesa-dev xvfb \
  xauth x11-xserver-utils xdotool fonts-dejavu-core \
  python3 python3-matplotlib python3-numpy

# Debian packages only the benchmarks' peers use (installed by `make bench`;
# a peer whose package is missing is reported as missing, never fatal).
BENCH_PACKAGES := python3-networkx python3-scipy python3-numpy libcminpack-dev

CMAKE_COMMON := -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON

.PHONY: deps build run test test-tsan e2e bench clean

deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  SUDO=""; [ "$$(id -u)" -ne 0 ] && SUDO=sudo; \
	  $$SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq $$missing; \
	fi

build: deps
	cmake -S . -B build/release $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELLAN_TESTS=none
	cmake --build build/release -j $(JOBS)

# The program opens a window: without a display the build is done and the
# command that starts it on a virtual display is named.
run: build
	@if [ -z "$$DISPLAY" ]; then \
	  echo "make run: built build/release/bin/pellan, but there is no display (DISPLAY is not set)."; \
	  echo "Start it from a desktop session, or on a virtual display: xvfb-run -a make run"; exit 1; \
	fi
	build/release/bin/pellan

# The concurrency tests under ThreadSanitizer, then every test under
# AddressSanitizer and UndefinedBehaviorSanitizer; the window and GL tests
# (label gl) on a virtual display with Mesa's software renderer.
test: deps test-tsan
	cmake -S . -B build/asan $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug -DPELLAN_SANITIZE=address
	cmake --build build/asan -j $(JOBS)
	ctest --test-dir build/asan --output-on-failure -j $(JOBS) -LE gl
	LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
	  ctest --test-dir build/asan --output-on-failure -j $(JOBS) -L gl

test-tsan: deps
	cmake -S . -B build/tsan $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug -DPELLAN_SANITIZE=thread -DPELLAN_TESTS=concurrency
	cmake --build build/tsan -j $(JOBS)
	ctest --test-dir build/tsan --output-on-failure -j $(JOBS) --no-tests=ignore

# The automatic test run (-t) and the several-fitters run of the program on
# the fixture projects, each under a virtual display. The program is the one
# `make test` built, under AddressSanitizer and UndefinedBehaviorSanitizer, so
# CI builds no third tree. As in the window tests, the leak check stays off:
# its tracer can crash while the software renderer's threads stop at exit.
e2e: deps
	cmake -S . -B build/asan $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug -DPELLAN_SANITIZE=address
	cmake --build build/asan -j $(JOBS) --target pellan pellan-project
	ASAN_OPTIONS=detect_leaks=0 tests/e2e/run_autotest_e2e.sh build/asan

bench: deps
	@missing=""; for p in $(BENCH_PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  SUDO=""; [ "$$(id -u)" -ne 0 ] && SUDO=sudo; \
	  { $$SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq $$missing; } \
	    || echo "Benchmark peers will report themselves missing:$$missing"; \
	fi
	cmake -S . -B build/bench $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release -DPELLAN_BENCH=ON -DPELLAN_TESTS=none
	cmake --build build/bench -j $(JOBS)
	@for b in build/bench/bench/bench_*; do [ -x "$$b" ] && { echo "== $$b"; "$$b" || exit 1; }; done; true

clean:
	rm -rf build
