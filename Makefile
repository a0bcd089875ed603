# Thin wrapper over CMake; see README.md.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
WINDOWS_BUILD_DIR ?= build-windows
WINDOWS_CMAKE_FLAGS ?=
# "none": the installer carries no rclone.exe (scripts/windows-rclone builds it).
WINDOWS_RCLONE ?= build
# The same for the Windows demo layout (build-windows/demo/rclone-real.exe),
# which the Windows program's tests under wine need.
WINDOWS_DEMO_RCLONE ?= build

.PHONY: all setup configure build run test demo bench frontend clean windows windows-build windows-test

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

# Every phase is timed, and the times are printed at the end. The installer
# the tests check is built without rclone.exe (packing it takes a while);
# the demo layout the program's tests under wine use has it. It is built once
# per machine from source (minutes on a fresh machine) and kept in ~/.cache.
PHASES = $(BUILD_DIR)/phases.tsv
PHASE = ./scripts/phase $(PHASES)
test:
	@mkdir -p $(BUILD_DIR) && rm -f $(PHASES)
	@$(PHASE) "packages" $(MAKE) --no-print-directory setup
	@$(PHASE) "front-end" $(MAKE) --no-print-directory frontend
	@$(PHASE) "Linux build" sh -c '$(MAKE) --no-print-directory configure && cmake --build $(BUILD_DIR) -j $(JOBS)'
	@$(PHASE) "Windows libraries" sh -c './scripts/windows-deps >/dev/null'
	@$(PHASE) "Windows rclone" sh -c './scripts/windows-rclone >/dev/null'
	@$(PHASE) "Windows build" $(MAKE) --no-print-directory windows-build WINDOWS_RCLONE=none
	@$(PHASE) "Linux tests" sh -c 'cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 600'
	@$(PHASE) "Vitest" sh -c 'if [ -f frontend/package.json ]; then cd frontend && npm test; fi'
	@$(PHASE) "wine tests" ./scripts/windows-test $(WINDOWS_BUILD_DIR)
	@$(PHASE) --report

# The Windows program, its tests and its installer, cross-built with mingw-w64
# against libraries built once from Debian's sources (scripts/windows-deps).
windows: setup frontend
	@$(MAKE) --no-print-directory windows-build

# The same without the packages and the front-end, once they are in place.
windows-build:
	@deps="$$(./scripts/windows-deps | tail -n 1)" && \
	rclone="$${OZ_WINDOWS_RCLONE:-}" && \
	if [ -z "$$rclone" ] && [ "$(WINDOWS_RCLONE)" != none ]; then rclone="$$(./scripts/windows-rclone | tail -n 1)"; fi && \
	demo_rclone="$${OZ_WINDOWS_DEMO_RCLONE:-$$rclone}" && \
	if [ -z "$$demo_rclone" ] && [ "$(WINDOWS_DEMO_RCLONE)" != none ]; then demo_rclone="$$(./scripts/windows-rclone | tail -n 1)"; fi && \
	if [ ! -f $(WINDOWS_BUILD_DIR)/build.ninja ]; then \
	  cmake -S . -B $(WINDOWS_BUILD_DIR) -G Ninja \
	    -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake -DOZ_WINDOWS_DEPS="$$deps" \
	    -DOZ_WINDOWS_RCLONE="$$rclone" -DOZ_WINDOWS_DEMO_RCLONE="$$demo_rclone" -DOZ_LINUX_DEMO_PLATFORM=$(abspath $(BUILD_DIR))/ozmir-demo-platform \
	    -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O1 -g0" "-DCMAKE_C_FLAGS_RELEASE=-O1 -g0" \
	    -DOZ_BUILD_BENCH=OFF $(WINDOWS_CMAKE_FLAGS); \
	else cmake $(WINDOWS_BUILD_DIR) -DOZ_WINDOWS_DEPS="$$deps" -DOZ_WINDOWS_RCLONE="$$rclone" -DOZ_WINDOWS_DEMO_RCLONE="$$demo_rclone" \
	  -DOZ_LINUX_DEMO_PLATFORM=$(abspath $(BUILD_DIR))/ozmir-demo-platform $(WINDOWS_CMAKE_FLAGS) >/dev/null; fi
	cmake --build $(WINDOWS_BUILD_DIR) -j $(JOBS)
	@sed -n 's/^OZ_SIGNING_STATE:INTERNAL=/Windows build: /p' $(WINDOWS_BUILD_DIR)/CMakeCache.txt
	@./scripts/rclone-report "$$(sed -n 's/^OZ_WINDOWS_RCLONE:[A-Z]*=//p' $(WINDOWS_BUILD_DIR)/CMakeCache.txt)" | \
	  sed 's/^/Windows installer: /'

windows-test: windows
	./scripts/windows-test $(WINDOWS_BUILD_DIR)

demo: build
	BUILD_DIR=$(abspath $(BUILD_DIR)) ./scripts/demo

bench: build
	./bench/run

clean:
	rm -rf $(BUILD_DIR) $(WINDOWS_BUILD_DIR)
