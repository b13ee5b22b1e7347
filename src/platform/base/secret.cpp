// The pages of secrets and the process's dumpability while any is held.
#include "platform/base/secret.h"

#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <mutex>

namespace {

// How many secrets hold a text, and the dumpability the process had before the first.
struct Holders {
  std::mutex mutex;
  std::size_t count = 0;
  int before = 1;
};

Holders& SecretHolders() {
  static Holders holders;
  return holders;
}

void Held() {
  Holders& h = SecretHolders();
  std::lock_guard lock(h.mutex);
  if (h.count++ == 0) {
    const int was = prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
    h.before = was < 0 ? 1 : was;
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  }
}

void Released() {
  Holders& h = SecretHolders();
  std::lock_guard lock(h.mutex);
  if (h.count > 0 && --h.count == 0 && h.before != 0) prctl(PR_SET_DUMPABLE, h.before, 0, 0, 0);
}

}  // namespace

Secret::Secret(std::string_view text) {
  if (text.empty()) return;
  const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
  const std::size_t length = (text.size() + 1 + page - 1) / page * page;
  // The process is made not dumpable before the text exists anywhere of its own.
  Held();
  void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) {
    Released();
    return;  // no room for it: an empty secret (as no password)
  }
  madvise(p, length, MADV_DONTDUMP);
  mlock(p, length);  // where the limit of locked memory allows it
  data_ = static_cast<char*>(p);
  mapped_ = length;
  size_ = text.size();
  memcpy(data_, text.data(), size_);
  data_[size_] = '\0';
}

void Secret::Wipe() {
  if (!data_) return;
  explicit_bzero(data_, mapped_);
  munlock(data_, mapped_);
  munmap(data_, mapped_);
  data_ = nullptr;
  size_ = mapped_ = 0;
  Released();
}

int ProcessDumpable() { return prctl(PR_GET_DUMPABLE, 0, 0, 0, 0); }
