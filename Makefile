# make run    sets up, builds and boots the demo disc (in a window where there is a display)
# make test   sets up, builds and runs every test, then the sanitizer build's
# make build  builds only

BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: deps build run test test-main test-asan test-tsan bench clean

deps:
	@bash scripts/install-deps.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# The demo in a window with sound; headless (EGL, no window) where there is
# no display. Its reports go to the log.
run: build
	J5_LOG_STDERR=1 $(if $(DISPLAY)$(WAYLAND_DISPLAY),,J5_HEADLESS=1) ./$(BUILD)/src/app/quorvane --disc $(BUILD)/guest/demo/demo.iso

# The window tests under an Xvfb of their own (label xvfb) run after the
# others, one at a time, once each. Then every test binary but the window
# tests' runs once more whole, each test twice in a shuffled order: a test
# that needs a fresh process or a fixed order fails there.
test-main: build
	ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure --timeout 300 -LE xvfb
	ctest --test-dir $(BUILD) -j 1 --output-on-failure --timeout 300 -L xvfb
	python3 scripts/repeat-tests.py --build $(BUILD) --labels unit,guest,fiber,gpu,slow --jobs $(JOBS)

$(ASAN_BUILD)/build.ninja:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DQV_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug $(CMAKE_FLAGS)

# The sanitizer build runs the unit, guest and fiber tests (the fiber
# switches tell AddressSanitizer which stack runs), the demo boots among
# them; not the slow ones.
test-asan: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:handle_segv=0:allow_user_segv_handler=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(ASAN_BUILD) -j $(JOBS) --output-on-failure --timeout 300 -L 'unit|guest|fiber' -LE slow

# ThreadSanitizer over zezedo's tests alone (the FIFO worker and its
# producer), from a small project of their own.
$(TSAN_BUILD)/build.ninja:
	cmake -S tests/extern/zezedo/tsan -B $(TSAN_BUILD) -G Ninja

test-tsan: deps $(TSAN_BUILD)/build.ninja
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ctest --test-dir $(TSAN_BUILD) -j $(JOBS) --output-on-failure --timeout 300

test: test-main test-asan test-tsan

bench: deps
	cmake -S . -B $(BUILD) -G Ninja -DQV_BENCH=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD)
