// Test support: where a test binary finds the project's files and its own build tree. Both are found
// from the binary's location at run time, so that no absolute path is compiled into a test object
// and ccache shares those objects between checkouts. Every test source sees this header (the test
// targets include it first), so VELMO_SOURCE_DIR, VELMO_BINARY_DIR and VELMO_TEST_PKI_DIR read as
// texts: write
// std::string(VELMO_SOURCE_DIR) + "/path", not a literal joined to the macro.
#pragma once

#include <string>

namespace testsupport {

// The project's root folder, without a trailing slash.
const std::string& SourceDir();
// The top of the build tree the running binary belongs to.
const std::string& BinaryDir();
// The tests' certificates, made once per build tree.
const std::string& PkiDir();

} // namespace testsupport

#define VELMO_SOURCE_DIR (::testsupport::SourceDir().c_str())
#define VELMO_BINARY_DIR (::testsupport::BinaryDir().c_str())
#define VELMO_TEST_PKI_DIR (::testsupport::PkiDir().c_str())
