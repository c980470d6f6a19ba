# The two commands of the README. Both install what is missing first.
.PHONY: run test build-native build-windows sanitizers fuzz soak clean

run: build-native
	./build/native/vorbelune

test:
	./scripts/install-deps.sh --test
	cmake --preset native
	cmake --build --preset native
	cmake --preset windows
	cmake --build --preset windows
	ctest --preset native
	ctest --preset windows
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

# A minute of load on the real program: idle connections, pings and 1 MiB
# saves, then a quit (bench/README.md has the figures).
soak: build-native
	./build/native/bench/soak

build-native:
	./scripts/install-deps.sh
	cmake --preset native
	cmake --build --preset native

clean:
	rm -rf build dist
