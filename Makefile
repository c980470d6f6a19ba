# The README's commands. Each installs what it is missing first.
#   make run                  Vorbelune, built in build/native and started
#   make test                 every test, natively and under Wine, sanitizers, fuzzing
#   make dist                 dist/Vorbelune-<version>-win64.zip and -setup.exe
# Another game, from its settings file (docs/page-api.md, "Ship your game"):
#   make game GAME=examples/paires/game.ini     its launcher and page in build/<name>
#   make run  GAME=examples/paires/game.ini     the same, then started
#   make dist GAME=examples/paires/game.ini     dist/<name>-<version>-win64.zip and -setup.exe
.PHONY: run game launcher test bench build-native build-windows sanitizers fuzz soak dist clean

ifdef GAME
ifeq ($(wildcard $(GAME)),)
$(error GAME=$(GAME): no such settings file)
endif
game_file := $(abspath $(GAME))
game_name := $(shell sed -n 's/^[[:space:]]*name[[:space:]]*=[[:space:]]*\([^[:space:]]*\).*/\1/p' '$(GAME)' 2>/dev/null)
ifeq ($(game_name),)
$(error $(GAME) names no game: it needs a line "name = <Name>" (docs/page-api.md))
endif
ifneq ($(filter $(game_name),native windows asan tsan fuzz bench dist graph),)
$(error the game's name "$(game_name)" is a build folder of the launcher's own: pick another)
endif
build_dir := build/$(game_name)
program := $(build_dir)/$(shell printf '%s' '$(game_name)' | tr A-Z a-z)
# A folder of the game's own, with only the launcher and the page: no tests.
configure := cmake -S . -B $(build_dir) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORBELUNE_TESTS=OFF \
             -DVORBELUNE_GAME=$(game_file)
deps := --game
else
build_dir := build/native
program := build/native/vorbelune
configure := cmake --preset native
deps :=
endif

# Only what the launcher and its page need, not the tests and benchmarks.
launcher:
	./scripts/install-deps.sh $(deps)
	$(configure)
	cmake --build $(build_dir) --target vorbelune game_page

run: launcher
	./scripts/run.sh $(program)

ifneq ($(filter game,$(MAKECMDGOALS)),)
ifndef GAME
$(error make game needs GAME=path/to/settings; plain make run builds Vorbelune)
endif
endif
game: launcher
	@echo "$(program) is built; make run GAME=$(GAME) starts it."

# Every suite runs, even after one fails; the run fails at the end if any did.
test:
	./scripts/install-deps.sh --test
	cmake --preset native
	cmake --build --preset native
	cmake --preset windows
	cmake --build --preset windows
	# Windows first: under Wine the launcher binds the fixed port without address
	# reuse, which the native tests' closed connections would hold for a minute.
	@failed=""; \
	ctest --preset windows || failed="$$failed windows"; \
	ctest --preset native || failed="$$failed native"; \
	$(MAKE) sanitizers || failed="$$failed sanitizers"; \
	$(MAKE) fuzz || failed="$$failed fuzz"; \
	if [ -n "$$failed" ]; then echo "make test: failed:$$failed" >&2; exit 1; fi; \
	echo "make test: every suite passed"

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

# The player's archive and setup program, reproducibly: Vorbelune's
# (VERSION=1.2.0 names the release; 1.0.0 by default), or GAME's, whose
# settings name its release.
dist:
	./scripts/install-deps.sh --dist $(deps)
	VERSION=$(VERSION) GAME=$(game_file) ./scripts/dist.sh

clean:
	rm -rf build dist
