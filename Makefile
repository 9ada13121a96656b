# Front door: every target first makes sure the Debian packages are there.
MAKEFLAGS += --no-print-directory
PRESET ?= default
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_ARGS ?=
BIN = build/bin
FUZZ_SECONDS ?= 30

PREFIX ?= /usr/local

.PHONY: deps build run intro test bench fuzz install package clean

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

test: build
	@ctest --preset $(PRESET)

bench: PRESET = default
bench: build
	@set -e; found=0; for b in $(BIN)/bench_*; do [ -x "$$b" ] || continue; found=1; echo "== $$b"; "$$b"; done; \
	 [ $$found = 1 ] || echo "no benchmarks built"

fuzz: deps
	@cmake --preset fuzz $(CMAKE_ARGS) >/dev/null
	@cmake --build --preset fuzz -j $(JOBS)
	@set -e; for f in build-fuzz/bin/fuzz_*; do [ -x "$$f" ] || continue; \
	   echo "== $$f ($(FUZZ_SECONDS) s)"; mkdir -p build-fuzz/corpus/$$(basename $$f); \
	   "$$f" -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=2048 build-fuzz/corpus/$$(basename $$f) 2>&1 | tail -n 3; done

# The programs, drunk.dat, man pages, menu entries and icons under PREFIX
# (DESTDIR is honoured as well).
install: PRESET = default
install: build
	@cmake --install build --prefix "$(PREFIX)"

# A .deb of the same files under /usr, in build/package/.
package: PRESET = default
package: build
	@cd build && cpack -G DEB
	@ls build/package/*.deb

clean:
	rm -rf build build-asan build-fuzz
