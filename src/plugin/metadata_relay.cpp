#include "plugin/metadata_relay.h"

namespace radio {

void MetadataRelay::start(const Settings &settings, std::function<uint64_t()> current_connection)
{
  stop();
  settings_ = settings;
  current_connection_ = std::move(current_connection);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    status_ = "接続準備中";
  }
  stop_requested = false;
}

void MetadataRelay::stop() noexcept
{
  stop_requested = true;
  std::lock_guard<std::mutex> lock(mutex_);
  status_ = "OFF";
}

std::string MetadataRelay::status_text() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return status_;
}

MetadataRelay::StatusView MetadataRelay::status_view() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return StatusView{status_, std::string(), std::string()};
}

} // namespace radio
