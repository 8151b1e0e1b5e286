#pragma once
// A test that runs the padlark program makes the runs meet services of their
// own, never the user's folder or the fixed ports, since tests run beside
// other tests: a folder of this test in the build tree (kept, so that no test
// removes it under a server still on its way out), free ports, and no linger
// once the last run has ended. Set in this process's environment, which the
// runs inherit. Call it inside the test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

inline void isolate_machine_services() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string folder =
        std::string(PADLARK_BINARY_DIR) + "/test-services/" + test->test_suite_name() + "." + test->name();
    ::setenv("PADLARK_SERVICES_DATADIR", folder.c_str(), 1);
    ::setenv("PADLARK_SERVICES_BACKENDPORT", "0", 1);
    ::setenv("PADLARK_SERVICES_ROOMSPORT", "0", 1);
    ::setenv("PADLARK_SERVICES_LINGERSECONDS", "0", 1);
}
