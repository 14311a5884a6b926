// SPDX-License-Identifier: GPL-2.0-or-later
// Names parameterised GoogleTest cases after their table row: the row's `name` member, which must
// hold only letters, digits and underscores.
//
//   INSTANTIATE_TEST_SUITE_P(Rows, SomeTest, ::testing::ValuesIn(kRows), testing_support::CaseName());
//
// Header-only (GoogleTest alone), so the natively built tests use it too.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace testing_support {

struct CaseName {
  template <class Row>
  std::string operator()(const ::testing::TestParamInfo<Row> &info) const
  {
    return std::string(info.param.name);
  }
};

} // namespace testing_support
