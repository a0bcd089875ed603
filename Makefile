# Thin wrapper over CMake; see README.md.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all setup configure build run test demo bench frontend clean

all: build

setup:
	./scripts/setup

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS)

configure: $(BUILD_DIR)/build.ninja

frontend:
	@if [ -f frontend/package.json ]; then \
	  cd frontend && { [ node_modules/.package-lock.json -nt package-lock.json ] || npm ci --no-audit --no-fund; } && npm run build; \
	fi

build: setup frontend configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# A window when a display is present, otherwise the bridge address is printed.
run: build
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then ./$(BUILD_DIR)/ozmirimport; \
	else ./$(BUILD_DIR)/ozmirimport --headless; fi

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 600
	@if [ -f frontend/package.json ]; then cd frontend && npm test; fi

demo: build
	BUILD_DIR=$(abspath $(BUILD_DIR)) ./scripts/demo

bench: build
	./bench/run

clean:
	rm -rf $(BUILD_DIR)
