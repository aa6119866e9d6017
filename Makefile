# The README's two commands: `make demo` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps build test sanitize-test unsigned-char-test test-arm64 demo demo-companion demo-companion-touch bench format clean

all: build

deps:
	@bash scripts/install-deps.sh

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

test: build sanitize-test unsigned-char-test
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) test-arm64

# x86-64 with char unsigned, as on ARM: a char sign fault fails here, without the emulator.
unsigned-char-test: deps
	cmake --preset unsigned-char
	cmake --build --preset unsigned-char -j $(JOBS)
	ctest --preset unsigned-char -j $(JOBS)

# The 64-bit ARM build (build-arm64/) under the emulator, label arm64: the native tests, the short
# crash and random-timeline batches, and the demos compared with those of $(BUILD), built first.
test-arm64: build
	cmake --preset arm64 -DQ2_REFERENCE_BUILD=$(abspath $(BUILD))
	cmake --build --preset arm64 -j $(JOBS)
	ctest --preset arm64 -j $(JOBS)

# The native layer and the stand-in host under ASan+UBSan (CMakePresets.json, build-asan/).
sanitize-test: deps
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

demo: build
	@bash scripts/demo.sh $(BUILD)

# The companion's four views of one run, one picture each, in $(BUILD)/demo-companion/views/.
demo-companion: build
	@bash scripts/demo-companion.sh $(BUILD)

# The companion driven by taps and a drag on its display, a picture per step, in
# $(BUILD)/demo-companion-touch/steps/.
demo-companion-touch: build
	@bash scripts/demo-companion-touch.sh $(BUILD)

# Benchmarks print ratios against baselines measured in the same run; they never run as tests.
bench: deps
	@bash scripts/bench.sh $(BUILD)

format:
	node_modules/.bin/stylua mods tests/lua examples host/scripts bench native/gen
	find native host cli tests bench fuzz -name '*.[ch]pp' | xargs -r clang-format -i

clean:
	rm -rf $(BUILD) build-asan build-uchar build-arm64
