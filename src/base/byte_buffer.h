#pragma once
// A byte vector whose growth leaves the new bytes uninitialized: the buffer
// for bytes that are written in full right after it is sized, such as a
// decoder's output, without first writing zeros over all of it.
//
//   ByteBuffer out(size);   // `size` bytes, not zeroed
//   decode(in, out.data(), out.size());
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace vessmark {

template <typename T>
struct UninitializedAllocator : std::allocator<T> {
  UninitializedAllocator() = default;
  template <typename U>
  UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}

  // Default-initializes (for bytes: leaves alone) instead of value-initializing.
  template <typename U>
  void construct(U* place) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(place)) U;
  }
  template <typename U, typename... Args>
  void construct(U* place, Args&&... args) {
    ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
  }
};

using ByteBuffer = std::vector<std::uint8_t, UninitializedAllocator<std::uint8_t>>;

}  // namespace vessmark
