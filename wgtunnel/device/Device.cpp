#include "device/Device.h"

namespace wg {

class Device::Impl {
public:
    explicit Impl(Options o) : options(std::move(o)) {}
    Options options;
};

Device::Device() : Device(Options {}) {}
Device::Device(Options options) : impl_(std::make_shared<Impl>(std::move(options))) {}
Device::~Device() { close(); }

std::optional<std::string> Device::ipcSet(std::string_view) { return std::string("not implemented"); }
std::optional<std::string> Device::ipcGet(std::string& text) const
{
    text.clear();
    return std::nullopt;
}
std::optional<std::string> Device::up() { return std::string("not implemented"); }
void Device::down() {}
void Device::close() {}
bool Device::isUp() const { return false; }
std::optional<std::string> Device::bindUpdate() { return std::string("not implemented"); }
std::uint16_t Device::listenPort() const { return 0; }
int Device::mtu() const { return impl_->options.mtu; }
void Device::setInboundHandler(InboundHandler) {}
Device::SendResult Device::send(std::span<const std::uint8_t>) { return SendResult::Down; }

} // namespace wg
