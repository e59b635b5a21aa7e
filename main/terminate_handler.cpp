// What the program does when the C++ runtime gives up (an exception left a noexcept
// function or a destructor during unwinding): say so on standard error and abort.
// The runtime's own handler of this name demangles the exception's type, and so
// links the whole demangler into every node's pages; this one names no type.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <exception>

namespace {

void WriteError(const char* text) {
  [[maybe_unused]] const ssize_t ignored = write(STDERR_FILENO, text, std::strlen(text));
}

}  // namespace

namespace __gnu_cxx {

// Replaces the runtime's default terminate handler, which std::terminate calls.
void __verbose_terminate_handler() {
  static bool entered = false;  // a handler that throws ends here too
  if (!entered) {
    entered = true;
    WriteError("quorlin: terminated");
    if (std::exception_ptr current = std::current_exception()) {
      try {
        std::rethrow_exception(current);
      } catch (const std::exception& failure) {
        WriteError(" by an exception: ");
        WriteError(failure.what());
      } catch (...) {
        WriteError(" by an exception");
      }
    }
    WriteError("\n");
  }
  std::abort();
}

}  // namespace __gnu_cxx
