# The two commands of the README. Both install what is missing first.
.PHONY: run test bench build-native build-windows sanitizers fuzz soak dist clean

run: build-native
	./build/native/vorbelune

test:
	./scripts/install-deps.sh --test
	cmake --preset native
	cmake --build --preset native
	cmake --preset windows
	cmake --build --preset windows
	# Windows first: under Wine the launcher binds the fixed port without address
	# reuse, which the native tests' closed connections would hold for a minute.
	ctest --preset windows
	ctest --preset native
	$(MAKE) sanitizers
	$(MAKE) fuzz

# The native tests again, built under AddressSanitizer with UndefinedBehaviorSanitizer
# and under ThreadSanitizer (the page's tests in Chromium excepted: label "slow").
sanitizers:
	cmake --preset asan
	cmake --build --preset asan
	ctest --preset asan
	cmake --preset tsan
	cmake --build --preset tsan
	ctest --preset tsan

# Each libFuzzer target for a short while (20 s; FUZZ_SECONDS=n for longer).
FUZZ_SECONDS ?= 20
fuzz:
	cmake --preset fuzz -DVORBELUNE_FUZZ_SECONDS=$(FUZZ_SECONDS)
	cmake --build --preset fuzz
	ctest --preset fuzz

# Side-by-side benchmarks against their anchors; not part of the tests (bench/README.md).
bench:
	./scripts/install-deps.sh --bench
	cmake --preset bench
	cmake --build --preset bench
	python3 bench/run.py

# A minute of load on the real program: idle connections, pings and 1 MiB
# saves, then a quit (bench/README.md has the figures).
soak: build-native
	./build/native/bench/soak

build-native:
	./scripts/install-deps.sh
	cmake --preset native
	cmake --build --preset native

# The player's archive and setup program: dist/Vorbelune-$(VERSION)-win64.zip and
# dist/Vorbelune-$(VERSION)-setup.exe (VERSION defaults to 1.0.0).
dist:
	./scripts/install-deps.sh --test
	VERSION=$(VERSION) ./scripts/dist.sh

clean:
	rm -rf build dist
