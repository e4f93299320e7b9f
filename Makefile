# Two commands set everything up on a fresh Debian machine: `make run` and `make test`.
.PHONY: deps ui build test test-native test-ui test-board board bench run clean windows test-windows package test-package fuzz fuzz-regression test-asan lint

PRESET ?= release
BUILD_DIR := build/$(PRESET)
JOBS ?= $(shell nproc)
# native/lint/tidy.sh runs as many clang-tidy processes as JOBS says.
export JOBS

deps:
	scripts/install-deps.sh native gui ui package

# The pages of ui/ as the program embeds them; the native build runs the UI
# build itself whenever the pages' sources change.
ui: deps
	cd native && cmake --preset $(PRESET) >/dev/null && cmake --build --preset $(PRESET) -j $(JOBS) --target oriel_stored_pages

build: deps ui
	cd native && cmake --preset $(PRESET) >/dev/null && cmake --build --preset $(PRESET) -j $(JOBS)

test-native: build board-proof-deps
	cd native && ctest --preset $(PRESET) -j $(JOBS)

# Page logic in Vitest and the pages in Debian's Chromium.
test-ui: deps
	cd ui && npm test

test: test-native test-ui test-e2e test-package test-board

# The simulated ESP32 boards (board_sim/): their own tests, then Espressif's
# esptool-js writing a package to each simulated chip over TCP.
test-board: board-proof-deps
	/usr/bin/python3 -m unittest discover -s board_sim/tests -t board_sim
	cd board_sim/proof && npm test

# esptool-js for the proof and the flasher benchmark, and the flasher stubs the
# simulated boards recognise (every suite that starts them needs it); no
# install scripts run.
.PHONY: board-proof-deps
board-proof-deps:
	scripts/install-deps.sh native
	@if [ ! -f board_sim/proof/node_modules/.package-lock.json ] || [ board_sim/proof/package-lock.json -nt board_sim/proof/node_modules/.package-lock.json ]; then \
	  cd board_sim/proof && npm ci --ignore-scripts --no-audit --no-fund; \
	fi

# The built-in flasher against the simulated boards' time model at 921600 baud
# (board_sim/bench/): one board, esptool-js's bytes, 16 boards, memory per job.
# About a minute and a half; part of `make bench`.
.PHONY: bench-flasher
bench-flasher: PRESET = release
bench-flasher: build board-proof-deps
	/usr/bin/python3 board_sim/bench/flasher_bench.py $(BUILD_DIR)

# One simulated ESP32 by hand: prints the path of its port, then "ready";
# Ctrl-C ends it. BOARD=esp32s3:fault=silent and the like pick another.
BOARD ?= esp32
board:
	/usr/bin/python3 board_sim/board_sim.py --dir build/board --board $(BOARD)

# A simulated board and the window's test build listing only its port.
.PHONY: try-board
try-board: build
	scripts/try-board.sh $(BUILD_DIR) $(BOARD)

# The real program in its window under Xvfb, driven through WebKitWebDriver, against
# the stand-in tool built with the tests. npm packages are installed without their
# install scripts: nothing downloads a browser or a driver.
.PHONY: test-e2e
test-e2e: build board-proof-deps
	@if [ ! -f e2e/node_modules/.package-lock.json ] || [ e2e/package-lock.json -nt e2e/node_modules/.package-lock.json ]; then \
	  cd e2e && npm ci --ignore-scripts --no-audit --no-fund; \
	fi
	cd e2e && ORIEL_BUILD_DIR=$(CURDIR)/$(BUILD_DIR) npm test

# The Debian package: build/oriel-flint_0.1.0_amd64.deb. A copy of espflash goes
# into it with ESPFLASH=/path/to/espflash.
ESPFLASH ?=
DEB := build/oriel-flint_0.1.0_amd64.deb
package: build
	cd native && cmake --preset $(PRESET) -DORIEL_BUNDLED_ESPFLASH="$(ESPFLASH)" >/dev/null
	cd $(BUILD_DIR) && cpack -B $(CURDIR)/build
	@echo "package: $(DEB)"

# Installs the package into this machine, runs it and removes it again (as
# root only; it says so and skips otherwise).
test-package: package
	xvfb-run -a -s "-screen 0 1280x800x24 -noreset" linux/check-package.sh $(DEB) build/package-window.png

# Figures for the README: native benchmarks, the stored-page request, the
# stripped program's size, start-up and memory against a bare web view, and the
# background animation's script time per frame.
bench: PRESET = release
bench: build
	$(BUILD_DIR)/bench/oriel_bench
	$(BUILD_DIR)/src/shell/oriel_shell_bench
	strip -o $(BUILD_DIR)/oriel-flint.stripped $(BUILD_DIR)/src/app/oriel-flint
	@echo "stripped program: $$(stat -c %s $(BUILD_DIR)/oriel-flint.stripped) bytes"
	xvfb-run -a -s "-screen 0 1280x800x24 -noreset" native/bench/shell_startup.sh $(BUILD_DIR)
	native/bench/batch_overhead.sh $(BUILD_DIR)
	cd ui && npm run bench
	$(MAKE) bench-flasher

# The native suites again under AddressSanitizer and UndefinedBehaviorSanitizer:
# any report ends the test that made it. Leaks inside the GUI libraries are
# suppressed (native/sanitizers/lsan.supp), ours are not.
test-asan: deps board-proof-deps
	cd native && cmake --preset asan >/dev/null && cmake --build --preset asan -j $(JOBS)
	cd native && ctest --preset asan -j $(JOBS)

# libFuzzer programs (native/fuzz/) under ASan and UBSan, built with clang 19.
# `make fuzz` runs each for FUZZ_SECONDS and keeps what it finds in
# build/fuzz/corpus; `make fuzz-regression`, which CI runs, starts each from
# its committed seeds for FUZZ_REGRESSION_SECONDS.
FUZZ_SECONDS ?= 300
FUZZ_REGRESSION_SECONDS ?= 30
FUZZ_BUILD := build/fuzz

.PHONY: fuzz-build
fuzz-build: deps-check
	cd native && cmake --preset fuzz >/dev/null
	cd native && cmake --build --preset fuzz -j $(JOBS) --target $$(sed 's/^/fuzz_/' ../$(FUZZ_BUILD)/fuzz/targets.txt)

.PHONY: deps-check
deps-check:
	scripts/install-deps.sh native gui ui check

fuzz: fuzz-build
	native/fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) grow

fuzz-regression: fuzz-build
	native/fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_REGRESSION_SECONDS) regress

# Style and static checks of our own sources: clang-format (.clang-format) and
# clang-tidy (.clang-tidy) over the compile database of the ci build.
LINT_SOURCES = $(shell git ls-files 'native/src/*.cpp' 'native/src/*.hpp' 'native/tests/*.cpp' 'native/tests/*.hpp' 'native/fuzz/*.cpp' 'native/fuzz/*.hpp' 'native/bench/*.cpp' 'native/bench/*.hpp')
lint: deps-check
	cd native && cmake --preset ci >/dev/null
	@clang-format-19 --dry-run -Werror $(LINT_SOURCES) && echo "clang-format: $(words $(LINT_SOURCES)) files as .clang-format writes them"
	native/lint/tidy.sh build/ci

# Opens the window from the repository root, where the sample firmware is found.
run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "make run: no graphical display (DISPLAY and WAYLAND_DISPLAY are unset); run it in a desktop session, or without one: xvfb-run -a make run" >&2; \
	  exit 1; \
	fi
	$(BUILD_DIR)/src/app/oriel-flint

clean:
	rm -rf build

# Windows: cross-built with MinGW-w64; tests run under wine.
WIN_DIR := build/windows
WEBVIEW2_VERSION := 1.0.2903.40
WEBVIEW2_PACKAGE := $(CURDIR)/build/nuget/microsoft.web.webview2/$(WEBVIEW2_VERSION)
WIN_JOBS ?= 2
MINGW_STRIP := x86_64-w64-mingw32-strip
# Put espflash.exe into the installer: make windows ESPFLASH_EXE=/path/to/espflash.exe
ESPFLASH_EXE ?=
# wine turns Windows file names into Unix ones through the locale: the tests'
# Chinese folder names need a UTF-8 one whatever the caller's is.
WINE_ENV := WINEPREFIX=$(CURDIR)/build/wine/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8

$(WEBVIEW2_PACKAGE)/build/native/include/WebView2.h: windows/webview2/webview2-sdk.csproj
	mkdir -p build/webview2-sdk
	cp windows/webview2/webview2-sdk.csproj build/webview2-sdk/
	dotnet restore build/webview2-sdk/webview2-sdk.csproj --packages $(CURDIR)/build/nuget >/dev/null
	touch $@

windows: $(WEBVIEW2_PACKAGE)/build/native/include/WebView2.h
	scripts/install-deps.sh native ui windows
	cd native && cmake --preset windows -DORIEL_WEBVIEW2_PACKAGE=$(WEBVIEW2_PACKAGE) >/dev/null
	cmake --build $(WIN_DIR) -j $(WIN_JOBS) --target oriel-flint oriel-flint-cli
	@# Shipped stripped: the symbols serve a debugger, not the user.
	$(MINGW_STRIP) -o $(WIN_DIR)/oriel-flint.exe $(WIN_DIR)/src/app/oriel-flint.exe
	$(MINGW_STRIP) -o $(WIN_DIR)/oriel-flint-cli.exe $(WIN_DIR)/src/cli/oriel-flint-cli.exe
	cp $(WEBVIEW2_PACKAGE)/runtimes/win-x64/native/WebView2Loader.dll $(WIN_DIR)/
	@echo "oriel-flint.exe: $$(stat -c %s $(WIN_DIR)/oriel-flint.exe) bytes"
	rm -rf $(WIN_DIR)/stage && mkdir -p $(WIN_DIR)/stage/resources/firmware
	cp $(WIN_DIR)/oriel-flint.exe $(WIN_DIR)/WebView2Loader.dll $(WIN_DIR)/stage/
	cp native/flasher_stub/NOTICE $(WIN_DIR)/stage/NOTICE.txt
	cp -r native/resources/firmware/. $(WIN_DIR)/stage/resources/firmware/
	if [ -n "$(ESPFLASH_EXE)" ]; then mkdir -p $(WIN_DIR)/stage/resources/bin && cp "$(ESPFLASH_EXE)" $(WIN_DIR)/stage/resources/bin/espflash.exe; fi
	makensis -V2 -DSTAGE=$(CURDIR)/$(WIN_DIR)/stage -DOUTFILE=$(CURDIR)/$(WIN_DIR)/oriel-flint_0.1.0_x64-setup.exe windows/installer.nsi

test-windows: windows board-proof-deps
	cmake --build $(WIN_DIR) -j $(WIN_JOBS)
	@# wine makes the prefix but not the folders above it; the registry files
	@# appear once its server has finished, which `wineserver -w` waits for.
	mkdir -p build/wine
	test -f build/wine/prefix/system.reg || { $(WINE_ENV) wineboot -i >build/wine/boot.log 2>&1 && $(WINE_ENV) wineserver -w; }
	@# No retry: a test that fails under wine fails the run. The window test
	@# runs the real program against a stand-in WebView2 runtime under Xvfb.
	cd $(WIN_DIR) && $(WINE_ENV) ctest --output-on-failure
	$(WINE_ENV) windows/check-build.sh $(WIN_DIR)
	@# The built-in flasher through the Windows serial code, on a COM port that
	@# wine links to a simulated board's pseudo-terminal.
	$(WINE_ENV) windows/check-com-port.sh $(WIN_DIR)
