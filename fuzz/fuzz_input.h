#pragma once
// Reads a fuzzer's input as a sequence of choices: bytes, numbers and chunks.
// Past the end every read gives zero or an empty chunk.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quorlin::fuzz {

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(reinterpret_cast<const char*>(data), size) {}

  bool Empty() const { return at_ >= data_.size(); }
  uint8_t Byte() { return Empty() ? 0 : uint8_t(data_[at_++]); }
  uint32_t Word() {
    uint32_t value = 0;
    for (int shift = 0; shift < 32; shift += 8) value |= uint32_t(Byte()) << shift;
    return value;
  }
  // A chunk of up to maximum bytes, its length chosen by the next byte.
  std::string_view Chunk(size_t maximum = 255) {
    const size_t wanted = Byte() % (maximum + 1);
    return Take(wanted);
  }
  std::string_view Rest() { return Take(data_.size()); }

 private:
  std::string_view Take(size_t wanted) {
    const size_t start = at_ < data_.size() ? at_ : data_.size();
    const std::string_view chunk = data_.substr(start, wanted);
    at_ = start + chunk.size();
    return chunk;
  }

  std::string_view data_;
  size_t at_ = 0;
};

}  // namespace quorlin::fuzz
