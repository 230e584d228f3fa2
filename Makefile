# The two commands of the README:
#   make run   installs what is missing, builds and starts Sorbelin on this desktop
#   make test  installs what is missing, builds with sanitizers and runs every test on a
#              private headless desktop
JOBS ?= $(shell nproc)
BUILD_RUN ?= build/release
BUILD_TEST ?= build/test
BUILD_BENCH ?= build/bench

.PHONY: deps build run test test-build bench clean

deps:
	@scripts/install-deps

build: deps
	cmake -S . -B $(BUILD_RUN) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORBELIN_TESTS=OFF -DSORBELIN_BENCH=OFF
	cmake --build $(BUILD_RUN) -j $(JOBS)

run: build
	$(BUILD_RUN)/src/sorbelin

test-build: deps
	cmake -S . -B $(BUILD_TEST) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSORBELIN_SANITIZE=ON -DSORBELIN_BENCH=OFF
	cmake --build $(BUILD_TEST) -j $(JOBS)

test: test-build
	scripts/test-desktop -- ctest --test-dir $(BUILD_TEST) --output-on-failure -j $(JOBS)

bench: deps
	cmake -S . -B $(BUILD_BENCH) -G Ninja -DCMAKE_BUILD_TYPE=Release -DSORBELIN_TESTS=OFF -DSORBELIN_BENCH=ON
	cmake --build $(BUILD_BENCH) -j $(JOBS) --target benchmarks sorbelin
	scripts/test-desktop -- scripts/run-benchmarks $(BUILD_BENCH)

clean:
	rm -rf build
