/*
 * Registers the shared device environment with GoogleTest during static initialisation.
 */
#include "ui/tests/TextDeviceSupport.h"

namespace {

const ::testing::Environment* const kSharedDevice =
    ::testing::AddGlobalTestEnvironment(new uitest::SharedDeviceEnvironment);

}  // namespace
