// Where the tests find the tree and its build, DRAVO_SOURCE_DIR and DRAVO_BINARY_DIR: read from a
// source that the build writes (tests/CMakeLists.txt), this header included before every test's
// own, so that no other object depends on the folder the tree is in and a compiler cache serves
// every clone of it.
#pragma once

const char* dravo_test_source_dir();
const char* dravo_test_binary_dir();
#define DRAVO_SOURCE_DIR dravo_test_source_dir()
#define DRAVO_BINARY_DIR dravo_test_binary_dir()
