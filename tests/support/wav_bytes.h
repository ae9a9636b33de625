// A 44.1 kHz 16-bit stereo PCM WAV file around the given sample bytes: the
// 44-byte header of a RIFF form with its fmt and data chunks.
#pragma once
#include <cstring>
#include <vector>

namespace support {

inline std::vector<unsigned char> wav_bytes(const std::vector<unsigned char> &samples) {
  std::vector<unsigned char> w(44 + samples.size());
  auto put32 = [&w](unsigned at, unsigned v) {
    for (int i = 0; i < 4; i++) w[at + i] = (unsigned char)(v >> (8 * i));
  };
  memcpy(&w[0], "RIFF", 4);
  put32(4, 36 + (unsigned)samples.size());
  const unsigned char fmt[28] = {'W', 'A', 'V',  'E',  'f', 'm', 't',  ' ',  16, 0, 0, 0, 1,  0,
                                 2,   0,   0x44, 0xAC, 0,   0,   0x10, 0xB1, 2,  0, 4, 0, 16, 0};
  memcpy(&w[8], fmt, 28);
  memcpy(&w[36], "data", 4);
  put32(40, (unsigned)samples.size());
  if (!samples.empty()) memcpy(&w[44], samples.data(), samples.size());
  return w;
}

} // namespace support
