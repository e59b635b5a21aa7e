// A program that reads a file through std::ifstream, as door code must not: the
// stream check is shown to fail on it.
#include <fstream>
#include <string>

int main(int, char** argv) {
  std::ifstream file(argv[0]);
  std::string word;
  file >> word;
  return word.empty() ? 1 : 0;
}
