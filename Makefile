# make demo: set up, build and render the demo scene into demo/
# make test: set up, build and run every test
BUILD_DIR ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 4)

.PHONY: all setup configure build demo test clean

all: build

setup:
	@sh scripts/setup.sh

configure: setup
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The command and the image library module it opens for the PNGs, not the
# tests and benchmarks.
demo: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target sorvel sorvelImageLibrary
	$(BUILD_DIR)/sorvel demo demo

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD_DIR)
