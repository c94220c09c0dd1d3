#include "platform/WaveFileHeader.h"

#include <gtest/gtest.h>

#include <cstring>

// Byte for byte: the layout every reader of our recordings relies on, with an
// extensible device format written as plain PCM.
TEST(WaveFileHeader, LaysOutThePlainPcmHeader)
{
    const PCMWAVEFORMAT format{WAVE_FORMAT_EXTENSIBLE, 2, 48000, 48000 * 6, 6, 24};
    const WaveFileHeader h = MakeWaveFileHeader(format, 0x01020304, 0xA0B0C0D0);
    const unsigned char expected[kWaveFileHeaderBytes] = {
        'R',  'I', 'F', 'F', 0x04, 0x03, 0x02, 0x01, 'W', 'A',  'V',  'E',  'f',  'm',  't',
        ' ',  16,  0,   0,   0,    1,    0,    2,    0,   0x80, 0xBB, 0,    0,    0x00, 0x65,
        0x04, 0,   6,   0,   24,   0,    'd',  'a',  't', 'a',  0xD0, 0xC0, 0xB0, 0xA0};
    EXPECT_EQ(std::memcmp(h.data(), expected, sizeof expected), 0);
}
