#pragma once
// The open files that stand for the caller's line in this process, remembered while
// the line is open, so that they can be let go of before the door's last work: each
// descriptor that still refers to its file then gets /dev/null in its place, and
// the caller's connection ends unless another process (the board) holds it.
#include <sys/types.h>

#include <vector>

namespace quorlin {

class HeldFiles {
 public:
  // The descriptor, and every standard descriptor that is the same open file.
  void Remember(int descriptor);
  bool Holds(int descriptor) const;
  void LetGo();

 private:
  struct Held {
    int descriptor;
    dev_t device;
    ino_t inode;
  };
  std::vector<Held> held_;
};

}  // namespace quorlin
