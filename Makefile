# The two commands of the README. Both install what is missing first.
.PHONY: run test bench build-native build-windows dist clean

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

# Side-by-side benchmarks against their anchors; not part of the tests (bench/README.md).
bench:
	./scripts/install-deps.sh --bench
	cmake --preset bench
	cmake --build --preset bench
	python3 bench/run.py

build-native:
	./scripts/install-deps.sh
	cmake --preset native
	cmake --build --preset native

# The player's archive: dist/Vorbelune-$(VERSION)-win64.zip (VERSION defaults to 1.0.0).
dist:
	./scripts/install-deps.sh --test
	VERSION=$(VERSION) ./scripts/dist.sh

clean:
	rm -rf build dist
