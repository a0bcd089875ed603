/*
 * Gives each status test its own Service on the catalogue, and one provider to work with.
 */
#pragma once
#include <gtest/gtest.h>

#include "catalogue_fixture.h"
#include "core/logger.h"
#include "status/service.h"

namespace ozmir::status {

struct StatusTest : ::testing::Test, test::Catalogue {
  Service svc{repo};
  const Cancel none = Cancel::none();
  int64_t pid = addProvider();
};

}  // namespace ozmir::status
