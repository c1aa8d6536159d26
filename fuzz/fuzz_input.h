// Splits a fuzzer's bytes into the pieces a target needs: texts (up to a NUL
// byte, or to the end), and numbers taken from the bytes that remain.
#ifndef QORA_FUZZ_FUZZ_INPUT_H
#define QORA_FUZZ_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace qora_fuzz {

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  // The next text; `present` false (and an empty text) for a null field,
  // chosen by the byte before it.
  std::string Text(bool* present = nullptr) {
    const bool here = Byte() % 8 != 0;
    if (present) *present = here;
    const void* end = std::memchr(data_, 0, size_);
    const size_t length = end ? static_cast<const uint8_t*>(end) - data_ : size_;
    std::string text(reinterpret_cast<const char*>(data_), length);
    Skip(end ? length + 1 : length);
    return here ? text : std::string();
  }

  uint64_t Number() {
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value = value << 8 | Byte();
    return value;
  }

  uint8_t Byte() {
    if (size_ == 0) return 0;
    const uint8_t byte = *data_;
    Skip(1);
    return byte;
  }

 private:
  void Skip(size_t n) {
    data_ += n;
    size_ -= n;
  }
  const uint8_t* data_;
  size_t size_;
};

}  // namespace qora_fuzz

#endif  // QORA_FUZZ_FUZZ_INPUT_H
