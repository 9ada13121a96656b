# Front door: every target first makes sure the Debian packages are there.
MAKEFLAGS += --no-print-directory
PRESET ?= default
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_ARGS ?=
BIN = build/bin
FUZZ_SECONDS ?= 30

PREFIX ?= /usr/local

# Emscripten runs its JavaScript tools with the node on PATH; Debian's
# acorn, which they need, is found there only when that node is Debian's.
WEB_ENV = NODE_PATH=/usr/share/nodejs$${NODE_PATH:+:$$NODE_PATH}
SERVE_PORT ?= 8000

.PHONY: deps build run intro test web web-test serve bench bench-hosts bench-web fuzz install package clean

deps:
	@tools/deps.sh

build: deps
	@cmake --preset $(PRESET) $(CMAKE_ARGS) >/dev/null
	@cmake --build --preset $(PRESET) -j $(JOBS)

run: PRESET = default
run: build
	@if [ -x $(BIN)/drunk ]; then cd $(BIN) && ./drunk; \
	 else echo "drunk is not built yet in this checkout"; fi

intro: PRESET = default
intro: build
	@if [ -x $(BIN)/intro ]; then cd $(BIN) && ./intro; \
	 else echo "intro is not built yet in this checkout"; fi

# The web build's tests (pcrun.js under node, the page in headless
# Chromium) run once, after the native tests of the default preset.
test: build
	@ctest --preset $(PRESET)
	@if [ "$(PRESET)" = default ]; then $(MAKE) web-test; fi

# The page and both programs as WebAssembly in build-web/web, made with
# what the native build generated.
web: PRESET = default
web: build
	@$(WEB_ENV) emcmake cmake --preset web $(CMAKE_ARGS) >/dev/null
	@$(WEB_ENV) cmake --build --preset web -j $(JOBS)

web-test: web
	@ctest --preset web

serve: web
	@echo "Serving build-web/web at http://127.0.0.1:$(SERVE_PORT)/ (Ctrl+C stops)"
	@python3 -m http.server $(SERVE_PORT) --bind 127.0.0.1 --directory build-web/web

bench: PRESET = default
bench: build
	@set -e; found=0; for b in $(BIN)/bench_*; do [ -x "$$b" ] || continue; found=1; echo "== $$b"; "$$b"; done; \
	 [ $$found = 1 ] || echo "no benchmarks built"
	@$(MAKE) bench-hosts
	@$(MAKE) bench-web

# The window and terminal hosts' CPU and memory (the X server's CPU too);
# with BEFORE=DIR (another build's bin folder), the window against that
# build's, run by run.
bench-hosts: build
	@if [ -n "$(BEFORE)" ]; then bench/hosts/compare.sh "$(BEFORE)" $(BIN); else bench/hosts/measure.sh $(BIN); fi

# Sizes, first frame and CPU use of the page in headless Chromium.
bench-web: web
	@/usr/bin/python3 bench/web/measure.py build-web/web
	@/usr/bin/python3 bench/web/studio.py build-web/web

fuzz: deps
	@cmake --preset fuzz $(CMAKE_ARGS) >/dev/null
	@cmake --build --preset fuzz -j $(JOBS)
	@set -e; for f in build-fuzz/bin/fuzz_*; do [ -x "$$f" ] || continue; \
	   echo "== $$f ($(FUZZ_SECONDS) s)"; mkdir -p build-fuzz/corpus/$$(basename $$f); \
	   "$$f" -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=2048 build-fuzz/corpus/$$(basename $$f) 2>&1 | tail -n 3; done

# The programs, drunk.dat, man pages, menu entries, icons and the page
# (share/quaffmeter/web) under PREFIX (DESTDIR is honoured as well).
install: PRESET = default
install: web
	@cmake --install build --prefix "$(PREFIX)"

# A .deb of the same files under /usr, in build/package/.
package: PRESET = default
package: web
	@cd build && cpack -G DEB
	@ls build/package/*.deb

clean:
	rm -rf build build-asan build-fuzz build-web
