// Basic types shared by the platform services and the program above them.
#pragma once
#include <atomic>
#include <cstdint>

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using i16 = std::int16_t;
using i32 = std::int32_t;
using i64 = std::int64_t;

// A single word that threads share without a lock: a flag, counter or position that
// one thread writes and others read. Each read and write is whole; none of them orders
// other memory (relaxed), so nothing else may be handed over through such a word.
template <typename T>
class RelaxedAtomic {
 public:
  constexpr RelaxedAtomic(T value = T{}) noexcept : value_(value) {}
  RelaxedAtomic(const RelaxedAtomic&) = delete;
  RelaxedAtomic& operator=(const RelaxedAtomic&) = delete;
  operator T() const noexcept { return value_.load(std::memory_order_relaxed); }
  RelaxedAtomic& operator=(T value) noexcept {
    value_.store(value, std::memory_order_relaxed);
    return *this;
  }
  T Exchange(T value) noexcept { return value_.exchange(value, std::memory_order_relaxed); }
  // Lowers the value by one unless it is 0 already; a write by another thread in
  // between is never lost.
  void LowerToZero() noexcept {
    T current = value_.load(std::memory_order_relaxed);
    while (current > 0 &&
           !value_.compare_exchange_weak(current, T(current - 1), std::memory_order_relaxed)) {
    }
  }

 private:
  std::atomic<T> value_;
};

// Every platform call returns one of the original platform's error codes; 0 is success.
using ApiRet = u16;

constexpr ApiRet NO_ERROR = 0;
constexpr ApiRet ERROR_FILE_NOT_FOUND = 2;
constexpr ApiRet ERROR_PATH_NOT_FOUND = 3;
constexpr ApiRet ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr ApiRet ERROR_ACCESS_DENIED = 5;
constexpr ApiRet ERROR_INVALID_HANDLE = 6;
constexpr ApiRet ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr ApiRet ERROR_INVALID_ACCESS = 12;
constexpr ApiRet ERROR_INVALID_DRIVE = 15;
constexpr ApiRet ERROR_CURRENT_DIRECTORY = 16;
constexpr ApiRet ERROR_NOT_SAME_DEVICE = 17;
constexpr ApiRet ERROR_NO_MORE_FILES = 18;
constexpr ApiRet ERROR_WRITE_PROTECT = 19;
constexpr ApiRet ERROR_NOT_READY = 21;
constexpr ApiRet ERROR_READ_FAULT = 30;
constexpr ApiRet ERROR_GEN_FAILURE = 31;
constexpr ApiRet ERROR_SHARING_VIOLATION = 32;
constexpr ApiRet ERROR_NOT_SUPPORTED = 50;
constexpr ApiRet ERROR_BAD_NETPATH = 53;
constexpr ApiRet ERROR_NETWORK_ACCESS_DENIED = 65;
constexpr ApiRet ERROR_BAD_NET_NAME = 67;
constexpr ApiRet ERROR_FILE_EXISTS = 80;
constexpr ApiRet ERROR_CANNOT_MAKE = 82;
constexpr ApiRet ERROR_INVALID_PARAMETER = 87;
constexpr ApiRet ERROR_NOT_FROZEN = 90;  // a thread that could not be suspended
constexpr ApiRet ERROR_INTERRUPT = 95;
constexpr ApiRet ERROR_OPEN_FAILED = 110;
constexpr ApiRet ERROR_BUFFER_OVERFLOW = 111;
constexpr ApiRet ERROR_DISK_FULL = 112;
constexpr ApiRet ERROR_INVALID_NAME = 123;
constexpr ApiRet ERROR_NO_VOLUME_LABEL = 125;
constexpr ApiRet ERROR_DIR_NOT_EMPTY = 145;
constexpr ApiRet ERROR_FILENAME_EXCED_RANGE = 206;
constexpr ApiRet ERROR_EAS_NOT_SUPPORTED = 282;
constexpr ApiRet ERROR_MOUSE_NO_DEVICE = 385;
// Beyond the original platform: an attribute, time or EA change asked of a symbolic
// link. Such a change never follows the link, and a link keeps none of its own.
constexpr ApiRet ERROR_LINK_NOT_FOLLOWED = 1920;
