# Two commands set everything up on a fresh Debian machine: `make run` and `make test`.
.PHONY: deps build test test-native bench run clean

PRESET ?= release
BUILD_DIR := build/$(PRESET)
JOBS ?= $(shell nproc)

deps:
	scripts/install-deps.sh native gui ui

build: deps
	cd native && cmake --preset $(PRESET) >/dev/null && cmake --build --preset $(PRESET) -j $(JOBS)

test-native: build
	cd native && ctest --preset $(PRESET) -j $(JOBS)

test: test-native

bench: PRESET = release
bench: build
	$(BUILD_DIR)/bench/oriel_bench

clean:
	rm -rf build
