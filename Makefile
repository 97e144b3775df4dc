# make test: install what is missing, configure, build, run every test suite.
# make demo: install, build, and run the launcher against a local development server.
# SANITIZE=1 (or address) builds under ASan+UBSan in build-asan/, SANITIZE=thread under TSan in
# build-tsan/; WERROR=1 makes compiler warnings errors in whichever tree is built.
BUILD ?= build
JOBS ?= $(shell nproc)
PRESET := default
ifneq ($(filter $(SANITIZE),1 address),)
  BUILD := build-asan
  PRESET := asan
else ifeq ($(SANITIZE),thread)
  BUILD := build-tsan
  PRESET := tsan
else ifneq ($(SANITIZE),)
  $(error SANITIZE must be 1, address or thread)
endif
CMAKE_FLAGS :=
ifeq ($(WERROR),1)
  CMAKE_FLAGS += -DLAUNCHER_WERROR=ON
else ifeq ($(WERROR),0)
  CMAKE_FLAGS += -DLAUNCHER_WERROR=OFF
endif

.PHONY: all deps configure build test demo format-check clean

all: build

deps:
	scripts/install-deps

configure: deps
	cmake --preset $(PRESET) -B $(BUILD) $(CMAKE_FLAGS) >/dev/null

build: configure
	cmake --build $(BUILD) -j$(JOBS)

# The test presets carry what a tree needs at run time (the tsan one its suppressions and exclusions).
test: build
	ctest --preset $(PRESET) --test-dir $(BUILD) -j$(JOBS)

demo: build
	scripts/demo $(BUILD)

format-check: deps
	scripts/check-format

clean:
	rm -rf build build-asan build-tsan build-ci
