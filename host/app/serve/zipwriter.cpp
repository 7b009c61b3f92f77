#include "serve/zipwriter.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>

namespace vorel::app::serve {
namespace {

// CRC-32 as zip defines it (polynomial 0xEDB88320, reflected).
std::uint32_t crc32Of(const std::string& bytes) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> values{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      values[n] = c;
    }
    return values;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char byte : bytes) crc = table[(crc ^ static_cast<unsigned char>(byte)) & 0xFFu] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

void put16(std::string& out, unsigned value) {
  out.push_back(static_cast<char>(value & 0xFFu));
  out.push_back(static_cast<char>((value >> 8) & 0xFFu));
}

void put32(std::string& out, std::uint32_t value) {
  put16(out, value & 0xFFFFu);
  put16(out, value >> 16);
}

}  // namespace

std::string zipArchive(const std::vector<std::pair<std::string, std::string>>& entries, std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  // MS-DOS dates start in 1980 and count seconds in twos.
  const int year = std::max(local.tm_year + 1900, 1980);
  const unsigned dosTime = static_cast<unsigned>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
  const unsigned dosDate = static_cast<unsigned>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  if (entries.size() > 0xFFFFu) throw std::runtime_error("too many files for one zip");

  std::string archive;
  std::string directory;
  for (const auto& [name, bytes] : entries) {
    if (bytes.size() >= 0xFFFFFFFFu || archive.size() >= 0xFFFFFFFFu || name.size() > 0xFFFFu)
      throw std::runtime_error("a download too large for a zip");
    const std::uint32_t crc = crc32Of(bytes);
    const auto offset = static_cast<std::uint32_t>(archive.size());
    const auto size = static_cast<std::uint32_t>(bytes.size());
    // Local header: stored (method 0), UTF-8 names (flag bit 11).
    put32(archive, 0x04034B50u);
    put16(archive, 20);
    put16(archive, 0x0800);
    put16(archive, 0);
    put16(archive, dosTime);
    put16(archive, dosDate);
    put32(archive, crc);
    put32(archive, size);
    put32(archive, size);
    put16(archive, static_cast<unsigned>(name.size()));
    put16(archive, 0);
    archive += name;
    archive += bytes;

    put32(directory, 0x02014B50u);
    put16(directory, 0x0314);  // made by Unix, zip 2.0
    put16(directory, 20);
    put16(directory, 0x0800);
    put16(directory, 0);
    put16(directory, dosTime);
    put16(directory, dosDate);
    put32(directory, crc);
    put32(directory, size);
    put32(directory, size);
    put16(directory, static_cast<unsigned>(name.size()));
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0);
    put32(directory, 0100644u << 16);  // a plain file, rw-r--r--
    put32(directory, offset);
    directory += name;
  }
  const auto directoryOffset = static_cast<std::uint32_t>(archive.size());
  archive += directory;
  put32(archive, 0x06054B50u);
  put16(archive, 0);
  put16(archive, 0);
  put16(archive, static_cast<unsigned>(entries.size()));
  put16(archive, static_cast<unsigned>(entries.size()));
  put32(archive, static_cast<std::uint32_t>(directory.size()));
  put32(archive, directoryOffset);
  put16(archive, 0);
  return archive;
}

}  // namespace vorel::app::serve
