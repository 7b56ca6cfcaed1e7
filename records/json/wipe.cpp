#include "records/json/wipe.hpp"

#include <cstring>

namespace records::json {

void secure_wipe(void* data, std::size_t size) {
  if (data == nullptr || size == 0) return;
  // Writes through a volatile pointer are kept; the barrier keeps the
  // compiler from assuming the memory is dead afterwards.
  auto* p = static_cast<volatile unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) p[i] = 0;
  __asm__ __volatile__("" : : "r"(data) : "memory");
}

void secure_wipe(std::string& text) {
  text.resize(text.capacity());
  secure_wipe(text.data(), text.size());
  text.clear();
}

void secure_wipe(std::vector<char>& bytes) {
  bytes.resize(bytes.capacity());
  secure_wipe(bytes.data(), bytes.size());
  bytes.clear();
}

void secure_wipe(std::vector<unsigned char>& bytes) {
  bytes.resize(bytes.capacity());
  secure_wipe(bytes.data(), bytes.size());
  bytes.clear();
}

}  // namespace records::json
