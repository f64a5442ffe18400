# Cross build for 64-bit Arm Linux with Debian's cross compiler
# (g++-aarch64-linux-gnu). The target's own libraries come from the
# compiler's /usr/aarch64-linux-gnu and from GRANTSMITH_CROSS_ROOT, where
# `scripts/install-deps.sh cross` unpacks the arm64 ICU and builds GoogleTest.
# Programs built here run on this machine through qemu-aarch64, which is how
# CTest starts them.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

if(NOT GRANTSMITH_CROSS_ROOT)
  get_filename_component(GRANTSMITH_CROSS_ROOT "${CMAKE_CURRENT_LIST_DIR}/../build/arm64-root" ABSOLUTE)
endif()
set(CMAKE_FIND_ROOT_PATH "${GRANTSMITH_CROSS_ROOT}" /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The dynamically linked test programs find the target's C and C++
# libraries under -L.
find_program(GRANTSMITH_QEMU_AARCH64 qemu-aarch64)
if(GRANTSMITH_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${GRANTSMITH_QEMU_AARCH64};-L;/usr/aarch64-linux-gnu")
endif()
