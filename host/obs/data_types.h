// SPDX-License-Identifier: GPL-2.0-or-later
// The stand-in's settings data and data arrays, shared by data.cpp and hotkey.cpp.
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <string>

struct obs_data {
  std::atomic<long> refs{1};
  nlohmann::ordered_json values = nlohmann::ordered_json::object();
  std::string string_result;
};

// An array of settings-data objects, kept as JSON objects.
struct obs_data_array {
  std::atomic<long> refs{1};
  nlohmann::ordered_json items = nlohmann::ordered_json::array();
};
