// The CRC-16 that closes every serial link packet: polynomial 0x1021, initial value 0, bits
// taken most significant first and no final inversion. The check value of the nine bytes
// "123456789" is 0x31C3.
#ifndef HOTSYNC_SERIAL_CRC16_H_
#define HOTSYNC_SERIAL_CRC16_H_

#include <cstddef>
#include <cstdint>

namespace hotsync::serial {

// The CRC of size bytes at data, carried on from crc (the CRC of the bytes before them), so
// that a CRC can be taken piece by piece.
uint16_t Crc16(const uint8_t* data, size_t size, uint16_t crc = 0);

}  // namespace hotsync::serial

#endif  // HOTSYNC_SERIAL_CRC16_H_
