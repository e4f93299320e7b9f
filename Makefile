# Two commands set everything up on a fresh Debian machine: `make run` and `make test`.
.PHONY: deps ui build test test-native bench run clean

PRESET ?= release
BUILD_DIR := build/$(PRESET)
JOBS ?= $(shell nproc)

deps:
	scripts/install-deps.sh native gui ui

# The pages of ui/ as the program embeds them; the native build runs the UI
# build itself whenever the pages' sources change.
ui: deps
	cd native && cmake --preset $(PRESET) >/dev/null && cmake --build --preset $(PRESET) -j $(JOBS) --target oriel_stored_pages

build: deps ui
	cd native && cmake --preset $(PRESET) >/dev/null && cmake --build --preset $(PRESET) -j $(JOBS)

test-native: build
	cd native && ctest --preset $(PRESET) -j $(JOBS)

test: test-native

bench: PRESET = release
bench: build
	$(BUILD_DIR)/bench/oriel_bench

# Opens the window from the repository root, where the sample firmware is found.
run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "make run: no graphical display (DISPLAY and WAYLAND_DISPLAY are unset); run it in a desktop session, or without one: xvfb-run -a make run" >&2; \
	  exit 1; \
	fi
	$(BUILD_DIR)/src/app/oriel-flint

clean:
	rm -rf build
