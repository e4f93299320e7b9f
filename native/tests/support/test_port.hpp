#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace oriel::testing {

// A port name that belongs to the running test alone: every job locks its
// port across processes, and CTest runs the suite's tests side by side.
inline std::string test_port(std::string_view suffix = {}) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string("/dev/ttyTEST.") + test->test_suite_name() + "." + test->name() + std::string(suffix);
}

}  // namespace oriel::testing
