// Table rows for the tests of the core's input checks: a call that must be refused and the
// whole text of the library exception it must throw.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "imagelib/image3d.h"

struct CheckCase {
    const char* name;
    std::function<void()> call;
    const char* message;
};

class InputCheck : public ::testing::TestWithParam<CheckCase> {};

inline std::string CheckCaseName(const ::testing::TestParamInfo<CheckCase>& info) {
    return info.param.name;
}

inline void ExpectRefusal(const CheckCase& c) {
    try {
        c.call();
        FAIL() << "no exception";
    } catch (const tesk::LibException& e) {
        EXPECT_EQ(std::string(e.what()), c.message);
    }
}
