// A secret text (a password): kept in memory only, wiped when it goes. It cannot be
// copied, so no stray copy outlives it; it is never logged, written, shown or put in
// the environment or a command line by the code that holds one.
#pragma once
#include <string.h>
#include <string>
#include <string_view>

class Secret {
 public:
  Secret() = default;
  explicit Secret(std::string_view text) : text_(text) {}
  ~Secret() { Wipe(); }
  Secret(Secret&& other) noexcept : text_(std::move(other.text_)) { other.Wipe(); }
  Secret& operator=(Secret&& other) noexcept {
    if (this != &other) {
      Wipe();
      text_ = std::move(other.text_);
      other.Wipe();
    }
    return *this;
  }
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;

  std::string_view View() const { return text_; }
  const char* CStr() const { return text_.c_str(); }
  bool Empty() const { return text_.empty(); }
  // Overwrites the text and its whole buffer, then empties it.
  void Wipe() {
    if (text_.capacity()) explicit_bzero(text_.data(), text_.capacity());
    text_.clear();
  }

 private:
  std::string text_;
};
