// A secret text (a password): kept in memory only, wiped when it goes. It cannot be
// copied, so no stray copy outlives it; it is never logged, written, shown or put in
// the environment or a command line by the code that holds one.
//
// Its text lives in pages of its own that are left out of core dumps and locked in
// memory where the system allows it (never swapped out). While any secret holds a
// text the process is not dumpable: no core file is written and no other process of
// the same user may trace it or read its memory; the last one to go gives the process
// back the dumpability it had.
#pragma once
#include <cstddef>
#include <string_view>

class Secret {
 public:
  Secret() = default;
  explicit Secret(std::string_view text);
  ~Secret() { Wipe(); }
  Secret(Secret&& other) noexcept : data_(other.data_), size_(other.size_), mapped_(other.mapped_) {
    other.data_ = nullptr;
    other.size_ = other.mapped_ = 0;
  }
  Secret& operator=(Secret&& other) noexcept {
    if (this != &other) {
      Wipe();
      data_ = other.data_;
      size_ = other.size_;
      mapped_ = other.mapped_;
      other.data_ = nullptr;
      other.size_ = other.mapped_ = 0;
    }
    return *this;
  }
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;

  std::string_view View() const { return {data_ ? data_ : "", size_}; }
  // NUL-terminated.
  const char* CStr() const { return data_ ? data_ : ""; }
  bool Empty() const { return size_ == 0; }
  // Overwrites the text and gives its pages back.
  void Wipe();

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t mapped_ = 0;  // the bytes of its pages
};

// Whether the process is dumpable now (for tests: 0 while a secret is held).
int ProcessDumpable();
