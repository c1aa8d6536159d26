// The build's frame-stamp module, for tests whose players load it.
//
// libvlc reads its module folders once, when the process's first instance is
// created, and the sanitizer build keeps an instance of its own from static
// initialisation on: including this header makes the folder known before
// that. Include it only where players load the module, and in one source
// file of the test executable.
#ifndef QORA_TESTS_SUPPORT_STAMP_MODULE_H
#define QORA_TESTS_SUPPORT_STAMP_MODULE_H

#include <stdlib.h>

// Only the test executables receive QORA_TEST_BINARY_DIR.
#ifdef QORA_TEST_BINARY_DIR
namespace qora_test {

constexpr char kStampModuleFolder[] = QORA_TEST_BINARY_DIR "/../qora_sdk/plugins";

__attribute__((constructor(101))) static void KnowStampModuleFolderEarly() {
  setenv("VLC_PLUGIN_PATH", kStampModuleFolder, 1);
}

}  // namespace qora_test
#endif

#endif  // QORA_TESTS_SUPPORT_STAMP_MODULE_H
