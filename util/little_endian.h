#pragma once

#include <cstdint>
#include <cstring>

namespace levelray {

// Little-endian fields of level files and archives, read byte by byte, so a
// field may sit at any alignment; callers make sure its bytes lie inside
// the buffer.

inline uint32_t readUint32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline int32_t readInt32(const uint8_t* p) {
    uint32_t bits = readUint32(p);
    int32_t value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}
inline uint16_t readUint16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline int16_t readInt16(const uint8_t* p) {
    uint16_t bits = readUint16(p);
    int16_t value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}
inline float readFloat32(const uint8_t* p) {
    uint32_t bits = readUint32(p);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace levelray
