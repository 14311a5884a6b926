// SPDX-License-Identifier: GPL-2.0-or-later
// A settings-data array of the host (obs_data_array_t), released on every path. Used on the
// thread that holds the array, like the host's own calls on it.
#pragma once

#include <obs-data.h>

namespace radio {

class HostArray {
public:
  explicit HostArray(obs_data_array_t *array) : array_(array) {}
  ~HostArray()
  {
    if (array_)
      obs_data_array_release(array_);
  }
  HostArray(const HostArray &) = delete;
  HostArray &operator=(const HostArray &) = delete;

  obs_data_array_t *get() const { return array_; }

private:
  obs_data_array_t *array_;
};

} // namespace radio
