#pragma once
// A caller's line that opens, takes every byte and never loses carrier, with no
// descriptor of its own. Tests derive from it and override only the operations
// their case is about.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/line/line.h"

namespace quorlin::testing {

class QuietLine : public Line {
 public:
  bool Open(std::string&) override { return true; }
  void Close() override {}
  bool ReadAvailable(std::string&) override { return true; }
  bool Write(std::string_view) override { return true; }
  bool WriteAvailable(std::string_view bytes, size_t& taken) override {
    taken = bytes.size();
    return true;
  }
  bool OutputWaiting() const override { return false; }
  int WriteWaitDescriptor() const override { return -1; }
  void Drain() override {}
  bool CarrierPresent() override { return true; }
  int WaitDescriptor() const override { return -1; }
  ChildHandover HandToChild() override { return ChildHandover(-1, -1); }
};

}  // namespace quorlin::testing
