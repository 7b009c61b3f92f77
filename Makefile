# What a user types. Each target installs what is missing, then builds.
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
MAKEFLAGS += --no-print-directory

.PHONY: all deps build demo test check asan tsan bench fuzz install clean

all: build

deps:
	@scripts/deps.sh

build: deps
	cmake --preset default
	cmake --build --preset default -j $(JOBS)

demo: build
	@scripts/demo.sh build/default

test: build
	ctest --preset default -j $(JOBS)

asan: deps
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

tsan: deps
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS)

check: test asan tsan

bench: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	@scripts/bench.sh build/release
	@bench/e2e.sh build/release
	@bench/output.sh build/release

# An optimised build, installed under PREFIX (its bin/ holds vorel-host).
install: deps
	cmake --preset install
	cmake --build --preset install -j $(JOBS)
	cmake --install build/install --prefix $(PREFIX)

fuzz:
	@scripts/deps.sh clang libclang-rt-14-dev
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	@scripts/fuzz.sh build/fuzz

clean:
	rm -rf build
