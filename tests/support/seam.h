// A filled test seam installed for the life of the object, taken away afterwards: fill
// the seam first (TestSeam seam{.diskFullAfter = 10};), then install it, so that the
// platform's threads never see it change.
#pragma once
#include <optional>
#include "platform/base/testseam.h"

class SeamInstalled {
 public:
  explicit SeamInstalled(TestSeam& seam) { InstallTestSeam(&seam); }
  ~SeamInstalled() { InstallTestSeam(nullptr); }
  SeamInstalled(const SeamInstalled&) = delete;
  SeamInstalled& operator=(const SeamInstalled&) = delete;
};
