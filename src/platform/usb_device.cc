#include "platform/usb_device.h"

namespace vornsync::platform {

std::string UsbIdText(uint16_t vendorId, uint16_t productId) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const uint16_t value : {vendorId, productId}) {
    if (!text.empty()) text += ':';
    for (int shift = 12; shift >= 0; shift -= 4) text += kDigits[(value >> shift) & 0xF];
  }
  return text;
}

}  // namespace vornsync::platform
