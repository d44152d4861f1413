# Tank Battle: the two commands are `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: deps configure build run test bench clean demo sanitize web-deps web serve-web test-web-nav

deps:
	@bash scripts/install-deps.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

configure: $(BUILD)/build.ninja

build: deps configure
	cmake --build $(BUILD) -j $(JOBS)

# With a display: the game in a window. Without one: the game plays itself offscreen
# and writes screenshots (see README).
run: build
	@bash scripts/run.sh $(BUILD)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

bench: build
	@bash scripts/bench.sh $(BUILD)

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer, in its own folder.
# Undefined behaviour fails the test; the two fuzz tests build their own sanitized binaries.
sanitize: deps
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTANK_SANITIZE=address,undefined
	cmake --build build-asan -j $(JOBS)
	cd build-asan && UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS) --timeout 280 -E "net_fuzz|shell.scene_fuzz"

# The browser build's toolchain and wasm libraries, built once into $(TB_WEB_CACHE)
# (default ~/.cache/tankbattle-web) and reused by every clone on the machine.
web-deps:
	@bash scripts/web-deps.sh

# The game in the browser: build-web/ holds the page (index.html), tankbattle.js, .wasm and
# .data (the packed assets). serve-web serves it on 127.0.0.1 (PORT= to choose).
WEB_BUILD ?= build-web
export NODE_PATH ?= /usr/share/nodejs

$(WEB_BUILD)/build.ninja:
	emcmake cmake -S . -B $(WEB_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release

web: web-deps $(WEB_BUILD)/build.ninja
	cmake --build $(WEB_BUILD) -j $(JOBS)

serve-web:
	@bash scripts/serve-web.sh $(WEB_BUILD)

# The navigation and physics tests built for the browser, and the browser build's C++
# library stand-ins, under node.
test-web-nav: web-deps $(WEB_BUILD)/build.ninja
	cmake --build $(WEB_BUILD) -j $(JOBS) --target navigation_test_web physics_test_web compat_test_web random_test_web
	cd $(WEB_BUILD) && ctest --output-on-failure --timeout 300 -R '_test_web$$'

clean:
	rm -rf $(BUILD)

# The web build in headless Chromium (tests/web/): the driver on a stand-in page, the demo
# script, touch on a phone, saves across a reload; then the engine's tests built for the
# browser, under node (test-web-nav). Each scenario keeps its console and screenshots in
# out/web-test/.
.PHONY: test-web
test-web: web
	node --experimental-websocket --disable-warning=ExperimentalWarning tests/web/run.mjs --root $(WEB_BUILD)
	$(MAKE) test-web-nav
