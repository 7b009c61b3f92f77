#include "serve/uploadstore.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <random>
#include <stdexcept>

#include <cpl_vsi.h>

#include "serve/planbody.h"
#include "targets/uploadreading.h"

namespace vorel::app::serve {
namespace {

// The base name in letters, digits, '.', '-' and '_', the rest as '_'.
std::string safeBaseName(const std::string& name) {
  const std::size_t slash = name.find_last_of("/\\");
  std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  for (char& c : base)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') c = '_';
  while (!base.empty() && base.front() == '.') base.erase(base.begin());
  // A long name loses the end of its stem, never its extension, which
  // picks the driver.
  constexpr std::size_t kLongest = 100;
  if (base.size() <= kLongest) return base;
  const std::size_t dot = base.rfind('.');
  if (dot == std::string::npos || base.size() - dot > 16) return base.substr(0, kLongest);
  return base.substr(0, kLongest - (base.size() - dot)) + base.substr(dot);
}

bool endsWithIgnoringCase(const std::string& text, const std::string& end) {
  if (text.size() < end.size()) return false;
  for (std::size_t i = 0; i < end.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[text.size() - end.size() + i])) != end[i]) return false;
  return true;
}

}  // namespace

std::string randomHex(std::size_t bytes) {
  std::random_device source;
  std::string text;
  char digits[3];
  for (std::size_t i = 0; i < bytes; ++i) {
    std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned>(source() & 0xffu));
    text += digits;
  }
  return text;
}

UploadStore::UploadStore(std::size_t capacity)
    : capacity_(capacity), root_("/vsimem/vorel-serve-" + randomHex(8) + "/") {
  readAsUntrusted(root_);
}

UploadStore::~UploadStore() {
  for (const Upload& upload : uploads_) removeFile(upload);
}

UploadStore::Upload UploadStore::add(const std::string& name, const std::string& bytes) {
  const std::string base = safeBaseName(name);
  const std::size_t dot = base.rfind('.');
  if (base.empty() || dot == std::string::npos || dot + 1 == base.size())
    throw RequestError(400, "an upload needs the file's name with its extension (name=meadow.geojson), not '" +
                                name + "'");
  Upload upload;
  upload.name = base;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    upload.id = std::to_string(++count_) + "-" + randomHex(4);
  }
  const std::string file = root_ + upload.id + "/" + base;
  upload.path = endsWithIgnoringCase(base, ".zip") ? "/vsizip/" + file : file;

  // /vsimem/ takes its own copy of the bytes.
  auto* buffer = static_cast<GByte*>(VSIMalloc(bytes.empty() ? 1 : bytes.size()));
  if (buffer == nullptr) throw std::runtime_error("out of memory for an upload of " + std::to_string(bytes.size()) + " bytes");
  std::copy(bytes.begin(), bytes.end(), buffer);
  VSILFILE* handle = VSIFileFromMemBuffer(file.c_str(), buffer, bytes.size(), TRUE);
  if (handle == nullptr) {
    VSIFree(buffer);
    throw std::runtime_error("cannot keep the upload in memory");
  }
  VSIFCloseL(handle);
  try {
    checkUntrustedUpload(upload.path, bytes.size());
  } catch (const std::runtime_error& refused) {
    VSIUnlink(file.c_str());
    throw RequestError(422, std::string("the upload '") + base + "' is refused: " + refused.what());
  }

  std::deque<Upload> removed;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    uploads_.push_back(upload);
    while (uploads_.size() > capacity_) {
      removed.push_back(uploads_.front());
      uploads_.pop_front();
    }
  }
  for (const Upload& old : removed) removeFile(old);
  return upload;
}

std::optional<UploadStore::Upload> UploadStore::find(const std::string& id) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  for (const Upload& upload : uploads_)
    if (upload.id == id) return upload;
  return std::nullopt;
}

void UploadStore::removeFile(const Upload& upload) {
  VSIUnlink((root_ + upload.id + "/" + upload.name).c_str());
}

}  // namespace vorel::app::serve
